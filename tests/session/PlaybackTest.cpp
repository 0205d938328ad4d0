/*
 * Checks which frames are played from a given start, which bytes are handed to the player, and how
 * the position follows the device's clock. StretchesFrom is tested alone with plain numbers. The
 * other tests open a real file in a TEditSession: one compares the bytes of WritePlayPart with
 * those of a save, the other drives TPlayback through a fake output whose played time and end
 * notices the test sets by hand.
 */
#include "session/Playback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/FakeAudioOutput.h"
#include "support/RecordingCaller.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using TStretch = TPlayback::TStretch;

// Answers yes to every question.
using TQuietCaller = test::TRecordingCaller;

// Begin and End are counts of frames cut at the two ends, not positions: with 100 frames, 10 and
// 20 keep frames 10 to 79. A stretch's End is exclusive, so playing from frame 4 gives 4 to 10 as
// cut and 10 to 80 as kept. Counts of -1 act like 0, and a start beyond the file is drawn back to
// the last frame, 99.
TEST(Playback, WhatIsPlayedFromAFrame) {
    struct TCase {
        const char* Name;
        int32_t Frame, Begin, End;
        std::vector<TStretch> Expected;
    };
    // 100 frames.
    const std::vector<TCase> cases = {
        {"inside the kept range: to its end", 30, 10, 20, {{30, 80, true}}},
        {"at the begin point", 10, 10, 20, {{10, 80, true}}},
        {"in the part cut at the start: through it", 4, 10, 20, {{4, 10, false}, {10, 80, true}}},
        {"in the part cut at the end: to the file's end", 85, 10, 20, {{85, 100, false}}},
        {"at the end point", 80, 10, 20, {{80, 100, false}}},
        {"nothing kept", 5, 50, 50, {{5, 50, false}}},
        {"counts not set", 0, -1, -1, {{0, 100, true}}},
        {"past the end", 500, 0, 0, {{99, 100, true}}},
    };
    for (const TCase& c : cases) {
        const auto got = TPlayback::StretchesFrom(c.Frame, c.Begin, c.End, 100);
        ASSERT_EQ(got.size(), c.Expected.size()) << c.Name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].First, c.Expected[i].First) << c.Name;
            EXPECT_EQ(got[i].End, c.Expected[i].End) << c.Name;
            EXPECT_EQ(got[i].Kept, c.Expected[i].Kept) << c.Name;
        }
    }
    // A file without frames has no last frame to fall back on, so the list is empty.
    EXPECT_TRUE(TPlayback::StretchesFrom(0, 0, 0, 0).empty());
}

class PlaybackSession : public ::testing::Test {
protected:
    test::TTempDir dir;
    TQuietCaller caller;
    static TSettings Settings() {
        TSettings s = TEditSession::DefaultSettings();
        // Keeps the file open after SaveAs; the test below still writes play parts from the same
        // session once it has saved.
        s.CheckBoxCloseAfterSave = false;
        return s;
    }
};

// The parts the player writes, one after the other, are the bytes a save
// writes: the gains of the fades at their places in the whole output, the
// added silence at the two ends.
TEST_F(PlaybackSession, ThePartsPlayedAreTheBytesSaved) {
    TEditSession session(caller, Settings());
    session.Open(std::string(MIVELO_TEST_DATA) + "/edit-vbr-32k-mono.mp3");
    session.SetTrim(20, 30);
    session.SetAmplification(3);
    session.SetFadeIn(11);
    session.SetFadeOut(9);
    session.SetSilenceItems(2, 3);
    const TSizeEstimate estimate = session.Estimate();
    // Without these checks the comparison could pass on an output that has no gains or no added
    // silence in it.
    ASSERT_TRUE(estimate.Valid);
    ASSERT_TRUE(estimate.Plan.GainsApply);
    ASSERT_GT(estimate.SilenceFramesBegin, 0);
    ASSERT_GT(estimate.SilenceFramesEnd, 0);
    const std::string out = (dir.Path() / "saved.mp3").string();
    session.SaveAs(out);
    const std::vector<uint8_t> saved = test::ReadFileBytes(out);
    const TOutputPlan& plan = estimate.Plan;
    // HeadLength already includes the silence added at the start, so taking that silence off gives
    // the offset of the first silent frame, behind whatever else the head holds. The end is moved
    // out past the silence added there. Widening to 64 bits comes before the multiplication, so
    // the product cannot overflow 32 bits.
    const uint64_t from = plan.HeadLength - uint64_t(plan.SilenceBegin) * plan.SilentSize;
    const uint64_t to = plan.FramesEnd() + uint64_t(plan.SilenceEnd) * plan.SilentSize;
    ASSERT_LE(to, saved.size());
    const std::vector<uint8_t> expected(saved.begin() + static_cast<long>(from),
                                        saved.begin() + static_cast<long>(to));

    // The size of the parts must not show in the bytes. Size 1 puts a boundary after each frame; 7
    // and 64 leave a shorter last part unless the kept count divides evenly.
    for (int32_t partFrames : {1, 7, 64, 1000}) {
        std::vector<uint8_t> played;
        const int32_t b = session.BeginTrim(), e = session.Model().FrameCount - session.EndTrim();
        for (int32_t first = b; first < e; first += partFrames) {
            TEditSession::TPlayPart part;
            part.First = first;
            part.Count = std::min(partFrames, e - first);
            part.Kept = true;
            // The silence belongs to the outer parts alone. If one part covers the whole kept
            // range, both conditions hold and it carries the silence of both ends.
            if (first == b) part.SilenceBefore = estimate.SilenceFramesBegin;
            if (first + part.Count == e) part.SilenceAfter = estimate.SilenceFramesEnd;
            const std::vector<uint8_t> bytes = session.WritePlayPart(part);
            played.insert(played.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(played, expected) << partFrames << " frames a part";
    }
}

TEST_F(PlaybackSession, ThePositionFollowsThePlayedTimeToTheEnd) {
    TEditSession session(caller, Settings());
    session.Open(std::string(MIVELO_TEST_DATA) + "/edit-vbr-32k-mono.mp3");
    const int32_t n = session.Model().FrameCount;
    session.SetTrim(10, 15);
    session.SetSilenceItems(0, 2);
    // The added silence is played too, so it counts in the samples handed on, although it has no
    // frame number of its own.
    const int32_t silenceEnd = session.Estimate().SilenceFramesEnd;
    ASSERT_GT(silenceEnd, 0);
    TFakeAudioOutput output;
    TPlayback playback(session, caller, output);
    int ended = 0;
    playback.Ended = [&] { ++ended; };
    // Before the first start there is no position, which -1 tells.
    EXPECT_EQ(playback.PositionFrame(), -1);

    ASSERT_TRUE(playback.Start(40));
    EXPECT_TRUE(playback.Playing());
    playback.Pump();
    // 32 kHz MPEG-1: 1152 samples, 36 ms a frame; the whole rest is handed on.
    size_t samples = 0;
    for (const TPcmClip& clip : output.Played) samples += clip.Samples.size();
    EXPECT_EQ(samples, size_t(n - 15 - 40 + silenceEnd) * 1152);
    EXPECT_GT(output.Played.size(), 1u) << "in parts";
    // The position is the start frame plus the whole frames played: 1000000 / 36000 is 27.8, so
    // frame 67. It stops at n - 16, the last kept frame with 15 cut at the end, however long the
    // silence behind it plays.
    for (const auto& [us, frame] : std::vector<std::pair<uint64_t, int32_t>>{
             {0, 40}, {35999, 40}, {36000, 41}, {1000000, 40 + 27}, {100000000, n - 16}}) {
        output.PlayedUsValue = us;
        EXPECT_EQ(playback.PositionFrame(), frame) << us;
    }
    output.FinishClip();
    output.DeliverDone();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(playback.Playing());
    EXPECT_EQ(playback.PositionFrame(), n - 16) << "the last frame played";

    // Stopped, it stays where it was; a stale notice of the stopped clip does
    // not end the next one.
    ASSERT_TRUE(playback.Start(20));
    // Five frames of 36 ms after frame 20, so Stop must leave the position at 25.
    output.PlayedUsValue = 36000 * 5;
    playback.Stop();
    EXPECT_EQ(playback.PositionFrame(), 25);
    ASSERT_TRUE(playback.Start(30));
    // Delivers the notice left from the stopped clip while the new one is playing; Ended must not
    // be called a second time.
    output.DeliverDone();
    EXPECT_TRUE(playback.Playing());
    EXPECT_EQ(ended, 1);
    output.Refuse = true;
    EXPECT_FALSE(playback.Start(30)) << "a device that cannot play";
}

} // namespace
} // namespace mivelo
