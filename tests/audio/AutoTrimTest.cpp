#include "audio/AutoTrim.h"

#include <gtest/gtest.h>

#include "audio/EndingLoudness.h"
#include "session/OpenFile.h"
#include "settings/SettingsModel.h"
#include "support/FrameBuilder.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

struct TTrimCase {
    const char* Name;
    uint8_t Layer;
    bool Mp3PRO;
    bool DisableBeginningMp3PRO;
    int32_t LeadingSilent;  // frames 0 .. LeadingSilent-1
    int32_t TrailingSilent; // the last TrailingSilent frames
    uint8_t Reservoir;      // ReservoirFrames of the first audible frame
    TTrimCounts Expected;
};

TScanResult Frames(const TTrimCase& c, int32_t n) {
    TScanResult m;
    m.FirstHeader = test::DecodeFields({.Layer = c.Layer});
    m.IsMp3PRO = c.Mp3PRO;
    m.FrameCount = n;
    m.Frames.resize(n + 2);
    for (int32_t j = 0; j < n; ++j)
        m.Frames[j].Silent = j < c.LeadingSilent || j >= n - c.TrailingSilent;
    if (c.LeadingSilent < n) m.Frames[c.LeadingSilent].ReservoirFrames = c.Reservoir;
    return m;
}

TEST(ProposeSilenceTrim, SilentRunsBecomeTheTrimCounts) {
    const TTrimCase cases[] = {
        {"reservoir step-back", Layer3, false, true, 40, 25, 3, {37, 25}},
        {"mp3PRO keeps its beginning", Layer3, true, true, 40, 25, 3, {0, 25}},
        {"mp3PRO lead-in of 8 frames", Layer3, true, false, 40, 25, 3, {29, 25}},
        {"mp3PRO lead-in never negative", Layer3, true, false, 5, 0, 0, {0, 0}},
        {"reservoir never below 0", Layer3, false, true, 2, 0, 7, {0, 0}},
        {"Layer II has no reservoir", Layer2, false, true, 40, 1, 3, {40, 1}},
        {"nothing silent", Layer3, false, true, 0, 0, 0, {0, 0}},
        {"everything silent", Layer3, false, true, 100, 0, 0, {100, 0}},
        {"everything silent, mp3PRO", Layer3, true, false, 100, 0, 0, {92, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ProposeSilenceTrim(Frames(c, 100), c.DisableBeginningMp3PRO), c.Expected);
    }
    TScanResult empty;
    empty.Frames.resize(2);
    EXPECT_EQ(ProposeSilenceTrim(empty, true), (TTrimCounts{0, 0}));
}

// The silence of this fixture is dithered, as sox makes it by default: the
// encoder spends bits on it, so no frame has all part2_3_length fields 0 and
// only the decoded energies of the very aggressive level find it, at the end.
TEST(ProposeSilenceTrim, VeryAggressiveTrimsTheTrailingSilenceOfAnEncodedFile) {
    // 0.3 s of digital silence (about 11 frames) before and after a tone;
    // nine copies one after another make the 510 frames the refinement needs.
    const auto tone =
        test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/tone-1k-m9db-44k-mono.mp3");
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 9; ++i) bytes.insert(bytes.end(), tone.begin(), tone.end());
    test::TTempDir dir;
    const std::string path = dir.Write("nine.mp3", bytes);

    TAnalysisOptions options;
    options.TrimAggressivity = 2;
    const TFileModel m = OpenFile(path, options, QuietCaller());
    ASSERT_GE(m.FrameCount, 510);
    const TTrimCounts t = ProposeSilenceTrim(m, true);
    EXPECT_GE(t.End, 10);
    EXPECT_LE(t.End, 13);
    for (int32_t j = m.FrameCount - t.End; j < m.FrameCount; ++j)
        EXPECT_LT(m.Frames[j].Energy, EndingQuietEnergy) << j;
    EXPECT_GT(m.Frames[m.FrameCount - t.End - 1].Energy, 1000);
    EXPECT_FALSE(m.EndingAbrupt);

    // The precise level keeps the decoded silence.
    EXPECT_LT(ProposeSilenceTrim(OpenFile(path, {}, QuietCaller()), true).End, 10);
}

// Digital silence from real encoders: half a second (19 frames of 1152
// samples) before and after half a second of tone.
TEST(ProposeSilenceTrim, DigitalSilenceOfEncodedFilesAtBothEnds) {
    for (const char* name :
         {"silence-tone-silence-lame-64k-mono.mp3", "silence-tone-silence-ffmpeg-vbr-mono.mp3"}) {
        SCOPED_TRACE(name);
        const TFileModel m =
            OpenFile(std::string(MIVELO_TEST_DATA) + "/" + name, {}, QuietCaller());
        ASSERT_EQ(m.FrameCount, 59);
        const TTrimCounts t = ProposeSilenceTrim(m, true);
        int32_t firstAudible = 0;
        while (m.Frames[firstAudible].Silent) ++firstAudible;
        EXPECT_GE(firstAudible, 18);
        EXPECT_LE(firstAudible, 20);
        // The start steps back over the frames the first audible one borrows from.
        EXPECT_EQ(t.Begin, firstAudible - m.Frames[firstAudible].ReservoirFrames);
        EXPECT_GE(t.End, 18);
        EXPECT_LE(t.End, 20);
        for (int32_t j = 20; j < 38; ++j) EXPECT_FALSE(m.Frames[j].Silent) << j;
    }
}

} // namespace
} // namespace mivelo
