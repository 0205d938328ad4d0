// The session's CUE commands as the window and the command line call them.
#include "session/EditSession.h"

#include <gtest/gtest.h>

#include "session/OpenFile.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

// Runs of the tone fixture's frames, in their order again and again, and of
// silent frames of the same format (MPEG-1 Layer III, 32 kbit/s, 44.1 kHz,
// mono): {tone, silence, tone, ...}.
std::vector<uint8_t> Runs(std::initializer_list<int> runs) {
    const TFileModel tone =
        OpenFile(std::string(MIVELO_TEST_DATA) + "/tone-1k-m9db-44k-mono.mp3", {}, QuietCaller());
    const auto bytes = test::ReadFileBytes(tone.Path);
    const std::vector<uint8_t> quiet = test::QuietFrame({.BitrateIndex = 1, .Mode = ModeMono});
    std::vector<uint8_t> out;
    bool loud = true;
    for (const int n : runs) {
        for (int i = 0; i < n; ++i) {
            const TFrameInfo& f = tone.Frames[static_cast<size_t>(i % tone.FrameCount)];
            if (loud)
                out.insert(out.end(), bytes.begin() + f.Offset, bytes.begin() + f.Offset + f.Size);
            else
                out.insert(out.end(), quiet.begin(), quiet.end());
        }
        loud = !loud;
    }
    return out;
}

std::string Read(const std::string& path) {
    const auto bytes = test::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// The sheet is made from every frame's level, whatever range the trim
// controls hold when it is asked for (after a split: the last track's).
TEST(CueSession, TheSheetDoesNotDependOnTheTrimRange) {
    test::TTempDir dir;
    const std::string path = dir.Write("album.mp3", Runs({300, 60, 300, 60, 300}));
    TSettings settings = TEditSession::DefaultSettings();
    settings.SpinEditMinimumCueTrackLength = 6;
    std::string untrimmed;
    for (const int32_t begin : {0, 700}) {
        SCOPED_TRACE(begin);
        TEditSession session(QuietCaller(), settings);
        session.Open(path);
        session.SetBeginFrames(begin);
        const TEditSession::TCueSheetWritten written = session.WriteCueSheet();
        EXPECT_EQ(written.Tracks, 3u);
        if (begin == 0)
            untrimmed = Read(written.Path);
        else
            EXPECT_EQ(Read(written.Path), untrimmed);
    }
}

} // namespace
} // namespace mivelo
