#include "cue/CueWriter.h"

#include <gtest/gtest.h>

#include "cue/CueSheet.h"
#include "settings/SettingsModel.h"
#include "support/FrameBuilder.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

// Frames of 44.1 kHz MPEG-1 Layer III with an energy of 10000 except in the
// silences given (first frame, length), where it is 0.
TScanResult Energies(int32_t n, std::initializer_list<std::pair<int32_t, int32_t>> silences) {
    TScanResult m;
    m.FirstHeader = test::DecodeFields({});
    m.FrameCount = n;
    m.Frames.resize(n + 2);
    for (int32_t j = 0; j < n; ++j) m.Frames[j].Energy = 10000 + j % 7;
    for (auto [from, length] : silences)
        for (int32_t j = from; j < from + length; ++j) m.Frames[j].Energy = 0;
    return m;
}

using TStarts = std::vector<int32_t>;

TEST(MinTrackFrames, FromTheSetting) {
    const TFrameHeader h = test::DecodeFields({});
    EXPECT_EQ(MinTrackFrames(h, 60), 2297);
    EXPECT_EQ(MinTrackFrames(h, 1), 39);
    EXPECT_EQ(MinTrackFrames(h, 0), 10);
    EXPECT_EQ(MinTrackFrames(h, -5), 10);
    EXPECT_GT(MinTrackFrames(h, 2147483647), 0);
}

TEST(FindCueTrackStarts, BoundariesInTheLongestQuietRuns) {
    const struct {
        const char* Name;
        TScanResult Model;
        int32_t MinFrames;
        TStarts Expected;
    } cases[] = {
        {"two silences", Energies(10000, {{3000, 100}, {6000, 30}}), 2297, {0, 3050, 6015}},
        {"a run of 19 frames is too short",
         Energies(10000, {{3000, 100}, {6000, 19}}),
         2297,
         {0, 3050}},
        {"listed in order of time",
         Energies(10000, {{3000, 30}, {6000, 100}}),
         2297,
         {0, 3015, 6050}},
        {"centred too near the start", Energies(10000, {{2200, 60}, {6000, 30}}), 2297, {0, 6015}},
        {"centred too near the end", Energies(10000, {{7690, 30}}), 2297, {0}},
        {"second run starts in the blocked zone",
         Energies(10000, {{3000, 100}, {4000, 50}}),
         2297,
         {0, 3050}},
        {"last boundary within 200 frames of the end", Energies(1000, {{835, 30}}), 39, {0}},
        {"last boundary 250 frames from the end", Energies(1000, {{735, 30}}), 39, {0, 750}},
        {"a file of 200 frames has no tracks", Energies(200, {}), 10, {}},
        // A run much longer than the blocked zone is chosen once, not again and again.
        {"a long run is chosen once", Energies(10000, {{3000, 400}}), 39, {0, 3200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FindCueTrackStarts(c.Model, c.MinFrames), c.Expected);
    }
}

TEST(FindCueTrackStarts, OnlyFramesOfNearlyNoEnergyAreQuiet) {
    // The quietest sixteenth reaches into the loud frames' bin: still only
    // energies below that bin's end + 1 count.
    TScanResult m = Energies(1000, {});
    for (int32_t j = 0; j < 1000; ++j) m.Frames[j].Energy = j < 500 ? 100 : 300;
    EXPECT_EQ(QuietLimit(m), 1);
    m.Frames[0].Energy = 0;
    EXPECT_EQ(FindCueTrackStarts(m, 10), TStarts{0});
}

TEST(WriteCueSheet, WritesTheSheetBesideTheFile) {
    test::TTempDir dir;
    const std::string source = (dir.Path() / "album.mp3").string();
    TSettings settings;
    settings.SpinEditMinimumCueTrackLength = 60;
    const TScanResult m = Energies(10000, {{3000, 100}, {6000, 30}});
    EXPECT_EQ(WriteCueSheet(source, m, settings), (dir.Path() / "album.cue").string());
    const auto bytes = test::ReadFileBytes((dir.Path() / "album.cue").string());
    const std::string text(bytes.begin(), bytes.end());
    // The audio named as other programs find it from the sheet's folder.
    EXPECT_EQ(text, "FILE \"album.mp3\" MP3\r\n"
                    "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                    "  TRACK 02 AUDIO\r\n    INDEX 01 01:19:68\r\n"
                    "  TRACK 03 AUDIO\r\n    INDEX 01 02:37:13\r\n");
    // The reader gets the starts back exactly: the times are rounded up to
    // hundredths, so truncating them again lands on the same frames.
    const TCueSheet sheet = ParseCueSheet(text, m.FirstHeader, m.FrameCount, false);
    ASSERT_EQ(sheet.Tracks.size(), 3u);
    EXPECT_EQ(sheet.Tracks[1].StartFrame, 3050);
    EXPECT_EQ(sheet.Tracks[2].StartFrame, 6015);

    EXPECT_THROW(WriteCueSheet((dir.Path() / "no-such-folder" / "x.mp3").string(), m, settings),
                 TUserError);
}

} // namespace
} // namespace mivelo
