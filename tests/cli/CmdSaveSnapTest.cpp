// A begin point on a frame whose main data lies in the cut frames, saved as
// it is and with --snap, and what a real decoder makes of each.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Quoted;
using test::RunCli;
using test::Shell;
using test::TRun;

// LAME, 64 kbit/s mono: one second encoded without the bit reservoir (every
// frame borrows nothing), then 1.5 s encoded with it: 99 frames. Frame 57 (1.48 s)
// borrows from 2 frames; frame 40, the first of the second part, borrows
// nothing and is the nearest clean cut before it.
const std::string Fixture =
    std::string(MIVELO_TEST_DATA) + "/clean-then-borrowing-lame-64k-mono.mp3";

// Frames (1152 samples) at the start of the decode that hold nothing but
// zeros: the gap a decoder leaves where the main data is missing.
int LeadingSilentFrames(const std::string& path) {
    const TRun pcm = Shell("mpg123 -q --no-gapless -s " + Quoted(path), false);
    const size_t samples = pcm.Out.size() / 2;
    int frames = 0;
    for (size_t start = 0; start + 1152 <= samples; start += 1152, ++frames) {
        for (size_t i = start; i < start + 1152; ++i) {
            int16_t s;
            std::memcpy(&s, pcm.Out.data() + 2 * i, 2);
            if (s != 0) return frames;
        }
    }
    return frames;
}

// The notes and warnings as an English reader gets them.
TRun RunEnglish(const std::string& arguments, bool withErrors = false) {
    return test::RunCliIn("en_US.UTF-8", arguments, withErrors);
}

bool DecoderComplains(const std::string& path) {
    const TRun run = Shell("mpg123 -vv --no-gapless -t " + Quoted(path));
    return run.Out.find("bit reservoir") != std::string::npos ||
           run.Out.find("main data") != std::string::npos;
}

TEST(CmdSaveSnap, BorrowingBeginWarnsAndSnapMovesItToACleanFrame) {
    test::TTempDir dir;
    const std::string in = dir.Write("in.mp3", test::ReadFileBytes(Fixture));
    const std::string hand = (dir.Path() / "hand.mp3").string();
    const std::string snapped = (dir.Path() / "snapped.mp3").string();

    const TRun cut =
        RunEnglish("save " + Quoted(in) + " -o " + Quoted(hand) + " --cut-begin 57", true);
    ASSERT_EQ(cut.Status, 0) << cut.Out;
    EXPECT_NE(cut.Out.find("warning: the first kept frame borrows from 2 cut frames (--snap "
                           "moves the begin to frame 40 (1.04s))"),
              std::string::npos)
        << cut.Out;

    const TRun snap =
        RunEnglish("save " + Quoted(in) + " -o " + Quoted(snapped) + " --cut-begin 57 --snap");
    ASSERT_EQ(snap.Status, 0) << snap.Out;
    EXPECT_NE(snap.Out.find("snap: the first kept frame borrows from 2 cut frames; begin moved "
                            "from frame 57 (1.48s) to frame 40 (1.04s), where nothing borrows "
                            "from the cut"),
              std::string::npos)
        << snap.Out;
    EXPECT_NE(snap.Out.find("snapped.mp3: " + std::to_string(99 - 40) + " frames"),
              std::string::npos)
        << snap.Out;

    // A clean begin stays where it is.
    const TRun clean =
        RunEnglish("save " + Quoted(in) + " -o " + Quoted((dir.Path() / "clean.mp3").string()) +
                   " --cut-begin 40 --snap");
    EXPECT_NE(clean.Out.find("snap: the first kept frame borrows nothing, begin stays at frame "
                             "40 (1.04s)"),
              std::string::npos)
        << clean.Out;

    if (!test::HaveTool("mpg123")) GTEST_SKIP() << "mpg123 is not installed";
    // mpg123 zeroes a frame whose reservoir is missing; at the start of a
    // stream it does so without its "missing bytes in bit reservoir" note,
    // so the gap itself is the evidence.
    EXPECT_GE(LeadingSilentFrames(hand), 2) << "the borrowing frames decode as a gap";
    EXPECT_EQ(LeadingSilentFrames(snapped), 0);
    EXPECT_FALSE(DecoderComplains(snapped));
}

TEST(CmdSaveSnap, InfoGivesTheReachAtAPosition) {
    struct TCase {
        const char* At;
        const char* Expected;
    };
    const std::vector<TCase> cases = {
        // The frame a cut there keeps first: the boundary at or after the time.
        {"1.5",
         "\"at\": {\"time_ms\": 1500, \"frame\": 58, \"frame_time_ms\": 1515, "
         "\"reservoir_frames\": 2, \"snap_frame\": 40, \"snap_time_ms\": 1044, "
         "\"snap_kind\": \"clean\", \"main_data_begin\": 285, \"begins_before_file\": false}"},
        {"0:01.04", "\"frame\": 40, \"frame_time_ms\": 1044, \"reservoir_frames\": 0, "
                    "\"snap_frame\": 40"},
        {"1.489", "\"frame\": 58, "},
        {"1.488", "\"frame\": 57, \"frame_time_ms\": 1488, \"reservoir_frames\": 2, "},
        {"0", "\"frame\": 0, \"frame_time_ms\": 0, \"reservoir_frames\": 0"},
    };
    for (const TCase& c : cases) {
        const TRun run = RunCli(std::string("info --json --at ") + c.At + " " + Quoted(Fixture));
        EXPECT_EQ(run.Status, 0) << c.At << run.Out;
        EXPECT_NE(run.Out.find(c.Expected), std::string::npos) << c.At << "\n" << run.Out;
    }
    const TRun text = RunCli("info --at 1.5 " + Quoted(Fixture));
    EXPECT_NE(text.Out.find("frame 58 borrows from 2 earlier frames; snap to frame 40 (1.04s, "
                            "clean)\n"),
              std::string::npos)
        << text.Out;
    const TRun beyond = RunCli("info --json --at 3 " + Quoted(Fixture));
    EXPECT_EQ(beyond.Status, 1);
    EXPECT_NE(beyond.Out.find("\"error\": \"" +
                              test::BuiltIn(TText::AtBeyondEnd, {"3.00s", "2.58s"}) + "\""),
              std::string::npos)
        << beyond.Out;
    for (const char* bad : {"1.2345", "x", "1:75", "-1"})
        EXPECT_EQ(RunCli(std::string("info --at ") + bad + " " + Quoted(Fixture)).Status, 2) << bad;
}

TEST(CmdSaveSnap, CueSplitWarnsAboutABorrowingTrackStartAndKeepsIt) {
    test::TTempDir dir;
    const std::string in = dir.Write("album.mp3", test::ReadFileBytes(Fixture));
    std::ofstream(dir.Path() / "album.cue")
        << "FILE \"album.mp3\" MP3\r\nTRACK 01 AUDIO\r\nTITLE \"One\"\r\nINDEX 01 00:00:00\r\n"
           "TRACK 02 AUDIO\r\nTITLE \"Two\"\r\nINDEX 01 00:01:50\r\n";
    const TRun split = RunCli("--language English cue-split " + Quoted(in), true);
    ASSERT_EQ(split.Status, 0) << split.Out;
    EXPECT_NE(split.Out.find("\n02 at 0:01.48: the first kept frame borrows from 2 cut frames; "
                             "a clean start is at 0:01.04 (frame 40)"),
              std::string::npos)
        << split.Out;
    EXPECT_EQ(split.Out.find("\n01 at"), std::string::npos) << "track 1 starts cleanly";
    const TRun info =
        RunCli("info --json " + Quoted((dir.Path() / "album" / "02 Two.mp3").string()));
    EXPECT_NE(info.Out.find("\"frames\": 42,"), std::string::npos)
        << "the sheet's start is kept: 99 - 57 frames\n"
        << info.Out;
}

} // namespace
} // namespace mivelo
