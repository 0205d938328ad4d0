#include "edit/CutPoints.h"

#include <gtest/gtest.h>

#include "mpeg/ScanFrames.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

// MPEG-1 Layer III 128 kbit/s, 44100 Hz: 381 bytes of main data per frame,
// 26 ms per frame, so the silent snap reaches 3 frames back.
constexpr uint32_t MainBytes = 381;

struct TFrameShape {
    bool Loud;
    uint32_t MainDataBegin; // 9 bits
};

TScanResult Scan(const std::vector<TFrameShape>& shapes) {
    std::vector<std::vector<uint8_t>> frames;
    for (const TFrameShape& shape : shapes) {
        auto frame = shape.Loud ? test::LoudFrame() : test::QuietFrame();
        frame[4] = static_cast<uint8_t>(shape.MainDataBegin >> 1);
        frame[5] = static_cast<uint8_t>((frame[5] & 0x7F) | ((shape.MainDataBegin & 1) << 7));
        frames.push_back(std::move(frame));
    }
    const auto bytes = test::ConcatAll(frames);
    TScanResult scan;
    ScanFrames(scan, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, {}, QuietCaller());
    return scan;
}

constexpr TFrameShape L0{true, 0};             // loud, borrows nothing
constexpr TFrameShape L1{true, 300};           // loud, borrows from one frame
constexpr TFrameShape L2{true, MainBytes + 1}; // loud, from two
constexpr TFrameShape Q0{false, 0};
constexpr TFrameShape Q1{false, 300}; // silent, borrows from one frame

struct TCase {
    const char* Name;
    std::vector<TFrameShape> Frames;
    int32_t Cut;
    int32_t Borrowed;
    int32_t Target;
    TSnapKind Kind;
};

TEST(CutPoints, BorrowedFramesAndSnapTargets) {
    const std::vector<TCase> cases = {
        {"nothing cut", {L0, L1, L1}, 0, 0, 0, TSnapKind::Clean},
        {"clean cut stays", {L0, L1, L0, L1}, 2, 0, 2, TSnapKind::Clean},
        {"back over a chain to the clean frame",
         {L0, L1, L0, L1, L2, L1},
         5,
         1,
         2,
         TSnapKind::Clean},
        {"a two-frame reach", {L0, L1, L0, L1, L2, L1}, 4, 2, 2, TSnapKind::Clean},
        {"no clean frame: the first one", {L0, L1, L1, L1, L1}, 3, 1, 0, TSnapKind::Clean},
        {"silent frame within 100 ms", {L0, L1, L1, Q1, L1, L1}, 5, 1, 3, TSnapKind::Silent},
        {"silent frame itself", {L0, L1, L1, Q1, L1, L0}, 3, 1, 3, TSnapKind::Silent},
        {"silent frame too far back", {L0, L1, L1, Q1, L1, L1, L1, L1}, 7, 1, 0, TSnapKind::Clean},
        {"silent frame whose successor borrows past it",
         {L0, L1, L1, Q1, L2, L1},
         5,
         1,
         0,
         TSnapKind::Clean},
        {"a clean frame nearer than a silent one", {L0, L1, Q1, L0, L1}, 4, 1, 3, TSnapKind::Clean},
        {"silent frames that borrow nothing", {L0, L1, Q0, Q0, L1, L0}, 4, 1, 3, TSnapKind::Clean},
    };
    for (const TCase& c : cases) {
        // (A loud last frame after a silent one is silent for the scanner; the
        // cases end on a loud frame after a loud one.)
        const TScanResult scan = Scan(c.Frames);
        ASSERT_EQ(scan.FrameCount, static_cast<int32_t>(c.Frames.size())) << c.Name;
        EXPECT_EQ(BorrowedCutFrames(scan, c.Cut), c.Borrowed) << c.Name;
        const TSnapTarget target = SnapTarget(scan, c.Cut);
        EXPECT_EQ(target.Frame, c.Target) << c.Name;
        EXPECT_EQ(target.Kind, c.Kind) << c.Name;
        EXPECT_LE(target.Frame, c.Cut) << c.Name << ": a snap never cuts more";
    }
}

// The flags the waveform view marks clean boundaries with agree with the
// snap: a flagged boundary is its own clean target, an unflagged one is not.
TEST(CutPoints, CleanCutFlagsAgreeWithTheSnap) {
    const std::vector<std::pair<std::vector<TFrameShape>, std::vector<uint8_t>>> cases = {
        {{L0, L1, L0, L1}, {1, 0, 1, 0}},
        {{L0, L1, L0, L1, L2, L1}, {1, 0, 1, 0, 0, 0}},
        {{L0, L0, L1, L1, L0, L0}, {1, 1, 0, 0, 1, 1}},
    };
    for (const auto& [shapes, expected] : cases) {
        const TScanResult scan = Scan(shapes);
        const std::vector<uint8_t> clean = CleanCutFlags(scan);
        EXPECT_EQ(clean, expected);
        for (int32_t j = 1; j < scan.FrameCount; ++j)
            EXPECT_EQ(clean[static_cast<size_t>(j)] == 1,
                      SnapTarget(scan, j).Frame == j && BorrowedCutFrames(scan, j) == 0)
                << j;
    }
    EXPECT_TRUE(CleanCutFlags(TScanResult{}).empty());
}

// The frames the waveform view marks are those `info --at` reports: they
// borrow from earlier frames, or their data begins before the file (the
// first frames of a stream another program cut on a borrowing frame).
TEST(CutPoints, BorrowingFramesAreTheOnesInfoReports) {
    const std::vector<std::pair<std::vector<TFrameShape>, std::vector<uint8_t>>> cases = {
        {{L0, L1, L0, L1}, {0, 1, 0, 1}},
        {{L1, L1, L0, L1}, {1, 1, 0, 1}},
        {{L2, L1, L0}, {1, 1, 0}},
        {{Q1, L0, L0}, {1, 0, 0}},
    };
    for (const auto& [shapes, expected] : cases) {
        const TScanResult scan = Scan(shapes);
        ASSERT_EQ(scan.FrameCount, static_cast<int32_t>(shapes.size()));
        const std::vector<uint8_t> borrowing = BorrowingFrames(scan);
        EXPECT_EQ(borrowing, expected);
        for (int32_t j = 0; j < scan.FrameCount; ++j)
            EXPECT_EQ(borrowing[static_cast<size_t>(j)] == 1,
                      ReservoirReach(scan, j) > 0 || BorrowsBeforeFile(scan, j))
                << j;
    }
    EXPECT_TRUE(BorrowingFrames(TScanResult{}).empty());
}

TEST(CutPoints, OutsideTheStream) {
    const TScanResult scan = Scan({L0, L1, L1});
    for (int32_t cut : {-1, 3, 1000}) {
        EXPECT_EQ(BorrowedCutFrames(scan, cut), 0) << cut;
        EXPECT_EQ(ReservoirReach(scan, cut), 0) << cut;
    }
    EXPECT_EQ(SnapTarget(scan, 3).Frame, 3) << "everything cut: nothing to snap";
    EXPECT_EQ(BorrowWarningText(1), "the first kept frame borrows from 1 cut frame");
    EXPECT_EQ(BorrowWarningText(3), "the first kept frame borrows from 3 cut frames");
}

} // namespace
} // namespace mivelo
