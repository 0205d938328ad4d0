// mivelo-cli cue-write and cue-split run as programs.
#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::RunCli;
using test::TRun;

// Three program runs share one folder: the first writes tone.cue, the test then replaces it with a
// sheet of two tracks, and the last run finds none.
TEST(CueCommands, WriteASheetThenSplitByIt) {
    test::TTempDir dir;
    const auto tone =
        test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/tone-1k-m9db-44k-mono.mp3");
    const std::string source = dir.Write("tone.mp3", tone);
    const TRun written = RunCli("cue-write '" + source + "'");
    EXPECT_EQ(written.Status, 0);
    // Too short for a track: a sheet with the FILE line only.
    const auto sheet = test::ReadFileBytes((dir.Path() / "tone.cue").string());
    EXPECT_EQ(std::string(sheet.begin(), sheet.end()), "FILE \"tone.mp3\" MP3\r\n");

    // The TITLE before FILE names the album and those after it name tracks. There are no TRACK
    // lines, so the numbers come from the order of the INDEX lines.
    const std::string text = "TITLE \"Tone\"\r\nFILE x\r\nTITLE \"a\"\r\nINDEX 01 00:00:00\r\n"
                             "TITLE \"b\"\r\nINDEX 01 00:01:00\r\n";
    dir.Write("tone.cue", std::vector<uint8_t>(text.begin(), text.end()));
    const TRun split = RunCli("cue-split '" + source + "'");
    EXPECT_EQ(split.Status, 0);
    // Tracks begin on whole frames. One second at 44.1 kHz is 38.28 frames, so the first track
    // gets 38 of them and lasts 0.99 s.
    const auto folder = dir.Path() / "Tone";
    // Each track: its file, length and tags.
    EXPECT_EQ(split.Out, (folder / "01 a.mp3").string() +
                             "\t0:00.99\ttitle \"a\", album \"Tone\", track 1/2\n" +
                             (folder / "02 b.mp3").string() +
                             "\t0:00.65\ttitle \"b\", album \"Tone\", track 2/2\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "02 b.mp3"));

    // Without a sheet the command must report failure in its exit status.
    std::filesystem::remove(dir.Path() / "tone.cue");
    EXPECT_EQ(RunCli("cue-split '" + source + "'").Status, 1);
}

} // namespace
} // namespace mivelo
