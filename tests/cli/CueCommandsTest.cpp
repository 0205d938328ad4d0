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

    const std::string text = "TITLE \"Tone\"\r\nFILE x\r\nTITLE \"a\"\r\nINDEX 01 00:00:00\r\n"
                             "TITLE \"b\"\r\nINDEX 01 00:01:00\r\n";
    dir.Write("tone.cue", std::vector<uint8_t>(text.begin(), text.end()));
    const TRun split = RunCli("cue-split '" + source + "'");
    EXPECT_EQ(split.Status, 0);
    const auto folder = dir.Path() / "Tone";
    // Each track: its file, length and tags.
    EXPECT_EQ(split.Out, (folder / "01 a.mp3").string() +
                             "\t0:00.99\ttitle \"a\", album \"Tone\", track 1/2\n" +
                             (folder / "02 b.mp3").string() +
                             "\t0:00.65\ttitle \"b\", album \"Tone\", track 2/2\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "02 b.mp3"));

    std::filesystem::remove(dir.Path() / "tone.cue");
    EXPECT_EQ(RunCli("cue-split '" + source + "'").Status, 1);
}

// The split's options: the third field's unit, the tags, the silence; their
// mistakes as usage errors; a ripper's sheet read as hundredths warns.
TEST(CueCommands, SplitOptions) {
    test::TTempDir dir;
    const auto tone =
        test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/tone-1k-m9db-44k-mono.mp3");
    const std::string source = dir.Write("tone.mp3", tone);
    const std::string sheet = "REM COMMENT \"ExactAudioCopy v1.6\"\r\nFILE \"tone.mp3\" MP3\r\n"
                              "TITLE \"a\"\r\nINDEX 01 00:00:00\r\nINDEX 01 00:01:20\r\n";
    dir.Write("tone.cue", std::vector<uint8_t>(sheet.begin(), sheet.end()));
    const std::string file = " '" + source + "'";
    const auto folder = dir.Path() / "tone";
    const struct {
        const char* Options;
        int Status;
        const char* Output; // found in what the command prints, errors included
    } cases[] = {
        {"", 0, "01 a.mp3\t0:01.17\ttitle \"a\", track 1/2"},
        {"", 0, "--cue-frames 75"},
        {"--cue-frames 75", 0, "01 a.mp3\t0:01.25\ttitle \"a\", track 1/2"},
        {"--cue-frames=75", 0, "0:01.25"},
        {"--cue-frames 100 --no-track-tags", 0, "01 a.mp3\t0:01.17\tno tags"},
        {"--cue-frames 50", 2, "--cue-frames takes 75 or 100, not 50"},
        // The value follows the option: here the file.
        {"--cue-frames", 2, "--cue-frames takes 75 or 100, not /"},
        {"--no-track-tags --no-track-tags", 2, "--no-track-tags given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Options);
        const TRun run = RunCli(std::string("cue-split ") + c.Options + file, true);
        EXPECT_EQ(run.Status, c.Status) << run.Out;
        EXPECT_NE(run.Out.find(c.Output), std::string::npos) << run.Out;
        std::filesystem::remove_all(folder);
    }
    // Read as CD frames, as the ripper wrote it: no warning.
    EXPECT_EQ(RunCli("cue-split --cue-frames 75" + file, true).Out.find("--cue-frames"),
              std::string::npos);
    EXPECT_EQ(RunCli("cue-write --cue-frames 60" + file, true).Status, 2);
}

} // namespace
} // namespace mivelo
