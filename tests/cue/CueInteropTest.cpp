// Split tracks and written sheets beside the tools people use: mp3splt splits
// the same sheet at the same frames and splits by a sheet this program wrote,
// ffprobe and mutagen read the tracks' tags. Each tool is skipped when it is
// not installed.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

#include "session/OpenFile.h"
#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::RunCli;
using test::Shell;

// Three pieces of six seconds with two seconds of digital silence between
// them, encoded at 128 kbit/s: an album of three tracks.
class CueInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the tests can
        // count on all three tools.
        for (const char* tool : {"sox", "lame", "mp3splt"})
            if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        const std::string d = Quoted(dir_.Path().string());
        // The album lasts 6 + 2 + 6 + 2 + 6 = 22 seconds, with silence from 6 to 8 and from 14 to
        // 16. The && chain stops at the first failing command, so status 0 means that each step
        // worked.
        ASSERT_EQ(Shell("cd " + d +
                        " && sox -n -r 44100 -c 1 a.wav synth 6 sine 440 &&"
                        " sox -n -r 44100 -c 1 s.wav trim 0 2 &&"
                        " sox -n -r 44100 -c 1 b.wav synth 6 sine 660 &&"
                        " sox -n -r 44100 -c 1 c.wav synth 6 sine 550 &&"
                        " sox a.wav s.wav b.wav s.wav c.wav album.wav &&"
                        " lame --quiet -b 128 album.wav album.mp3")
                      .Status,
                  0);
        album_ = (dir_.Path() / "album.mp3").string();
    }
    // Binary mode keeps the line ends as given. The stream is a temporary that closes at the end
    // of the statement, so the sheet is complete on disk before a tool reads it.
    void WriteSheet(const std::string& text) const {
        std::ofstream((dir_.Path() / "album.cue").string(), std::ios::binary) << text;
    }
    // The audio frames of each file in folder, by name.
    static std::map<std::string, int32_t> FrameCounts(const fs::path& folder) {
        // A directory is listed in no fixed order. The map sorts by file name, and since the names
        // begin with the track number, the counts come out in track order.
        std::map<std::string, int32_t> counts;
        for (const auto& entry : fs::directory_iterator(folder))
            counts[entry.path().filename().string()] =
                OpenFile(entry.path().string(), {}, QuietCaller()).FrameCount;
        return counts;
    }
    std::vector<int32_t> Mp3spltCounts() const {
        const fs::path out = dir_.Path() / "mp3splt";
        // Tracks left from an earlier call would be counted again, so the folder is emptied first.
        fs::remove_all(out);
        EXPECT_EQ(Shell("mp3splt -q -c " + Quoted((dir_.Path() / "album.cue").string()) + " -d " +
                        Quoted(out.string()) + " -o @n " + Quoted(album_))
                      .Status,
                  0);
        std::vector<int32_t> counts;
        for (const auto& [name, count] : FrameCounts(out)) counts.push_back(count);
        return counts;
    }
    // The caller has to name the folder the program will choose from the sheet, as the tracks are
    // looked for there. The folder is removed after counting, so that a second split in the same
    // test starts afresh.
    std::vector<int32_t> MiveloCounts(const std::string& options, const fs::path& folder) const {
        const test::TRun run = RunCli("cue-split " + options + " " + Quoted(album_));
        EXPECT_EQ(run.Status, 0) << run.Out;
        std::vector<int32_t> counts;
        for (const auto& [name, count] : FrameCounts(folder)) counts.push_back(count);
        fs::remove_all(folder);
        return counts;
    }
    static void ExpectSameWithinAFrame(const std::vector<int32_t>& a,
                                       const std::vector<int32_t>& b) {
        // ASSERT_EQ leaves just this helper and not the calling test, but it keeps the loop from
        // reading past the shorter list.
        ASSERT_EQ(a.size(), b.size());
        // One frame of difference is allowed because the two programs may turn the same time into
        // a frame with different rounding.
        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1) << "track " << i + 1;
    }

    test::TTempDir dir_;
    std::string album_;
};

// Only the second track names its own performer, which therefore appears in its file name and as
// its artist, while the album's performer names the folder. The index times fall inside the two
// silences in either unit.
const char* const Sheet = "REM GENRE \"Rock\"\r\nREM DATE 1999\r\nPERFORMER \"Ann Äng\"\r\n"
                          "TITLE \"Live\"\r\nFILE \"album.mp3\" MP3\r\n"
                          "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                          "  TRACK 02 AUDIO\r\n    TITLE \"Twö\"\r\n    PERFORMER \"Bob\"\r\n"
                          "    INDEX 01 00:07:37\r\n"
                          "  TRACK 03 AUDIO\r\n    TITLE \"Three\"\r\n    INDEX 01 00:15:62\r\n";

TEST_F(CueInterop, Mp3spltSplitsTheSameSheetAtTheSameFrames) {
    WriteSheet(Sheet);
    const std::vector<int32_t> theirs = Mp3spltCounts();
    ASSERT_EQ(theirs.size(), 3u);
    const fs::path folder = dir_.Path() / "Ann Äng - Live";
    // mp3splt counts the third field in CD frames.
    ExpectSameWithinAFrame(MiveloCounts("--cue-frames 75 --no-track-tags", folder), theirs);
    // Read as hundredths, 37 of them are 0.12 s less than 37 CD frames: the
    // first track ends four or five frames early.
    const std::vector<int32_t> hundredths = MiveloCounts("--no-track-tags", folder);
    ASSERT_EQ(hundredths.size(), 3u);
    // The second index is 7.493 s in CD frames and 7.37 s in hundredths. The 0.123 s between them,
    // at 38.28 frames a second, is 4.7 frames, hence four or five once both are whole frames.
    EXPECT_GE(theirs[0] - hundredths[0], 4);
    EXPECT_LE(theirs[0] - hundredths[0], 5);
}

TEST_F(CueInterop, ToolsReadTheTracksTags) {
    WriteSheet(Sheet);
    const test::TRun run = RunCli("cue-split " + Quoted(album_));
    ASSERT_EQ(run.Status, 0) << run.Out;
    const fs::path two = dir_.Path() / "Ann Äng - Live" / "02 Bob - Twö.mp3";
    ASSERT_TRUE(fs::exists(two));
    // The program's own report is checked first, so a wrong text in the tag can be told from one
    // that another reader sees differently.
    EXPECT_NE(run.Out.find("title \"Twö\", performer \"Bob\", album \"Live\", track 2/3, year "
                           "1999, genre Rock"),
              std::string::npos)
        << run.Out;
    // Remembers whether at least one reader was there. One is enough; the test counts as skipped
    // only when both are absent.
    bool ran = false;
    if (test::HaveTool("ffprobe")) {
        ran = true;
        const test::TRun probe =
            Shell("ffprobe -v error -show_entries format_tags=title,artist,album,album_artist,"
                  "track,date,genre -of default=noprint_wrappers=1 " +
                  Quoted(two.string()));
        ASSERT_EQ(probe.Status, 0) << probe.Out;
        // Each line is looked for by itself, as the order in which ffprobe prints the tags does
        // not matter here.
        for (const char* line :
             {"TAG:title=Twö", "TAG:artist=Bob", "TAG:album=Live", "TAG:album_artist=Ann Äng",
              "TAG:track=2/3", "TAG:date=1999", "TAG:genre=Rock"})
            EXPECT_NE(probe.Out.find(line), std::string::npos) << line << "\n" << probe.Out;
    }
    // The system's Python, which the Debian package of mutagen serves.
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (Shell(std::string(python) + " -c 'import mutagen' 2>/dev/null", false).Status != 0)
            continue;
        ran = true;
        const test::TRun read = Shell(std::string(python) +
                                      " -c 'import sys, mutagen.id3 as m; t = m.ID3(sys.argv[1]);"
                                      " print(t.version); print(t[\"TIT2\"], t[\"TPE1\"],"
                                      " t[\"TALB\"], t[\"TRCK\"], t[\"TCON\"], sep=\"|\")' " +
                                      Quoted(two.string()));
        // The first printed line is the tag's version, ID3v2.3, and the second holds the five
        // texts joined by bars.
        EXPECT_EQ(read.Out, "(2, 3, 0)\nTwö|Bob|Live|2/3|Rock\n");
        // One Python with mutagen is enough; the second name is just another way to find one.
        break;
    }
    if (!ran) GTEST_SKIP() << "neither ffprobe nor mutagen is installed";
}

TEST_F(CueInterop, Mp3spltSplitsBySheetsThisProgramWrote) {
    // The pieces last about seven or eight seconds, so a minimum of 3 lets each of them count as a
    // track.
    std::ofstream((dir_.Path() / "short.ini").string())
        << "[Mivelo]\nSpinEditMinimumCueTrackLength=3\n";
    const std::string settings = "--settings " + Quoted((dir_.Path() / "short.ini").string());
    // The same unit goes to cue-write and to cue-split below, for the third field means nothing
    // without it.
    for (const char* frames : {"75", "100"}) {
        SCOPED_TRACE(frames);
        const test::TRun written =
            RunCli("cue-write " + settings + " --cue-frames " + frames + " " + Quoted(album_));
        ASSERT_EQ(written.Status, 0) << written.Out;
        EXPECT_NE(written.Out.find("3 tracks"), std::string::npos) << written.Out;
        const std::vector<int32_t> theirs = Mp3spltCounts();
        ASSERT_EQ(theirs.size(), 3u);
        // The written sheet has no album title, so the folder takes its name from the file:
        // album.mp3 gives "album".
        const std::vector<int32_t> ours = MiveloCounts(
            std::string("--no-track-tags --cue-frames ") + frames, dir_.Path() / "album");
        // In CD frames mp3splt reads what was meant; in hundredths it is off
        // by up to a quarter of the third field.
        if (std::string(frames) == "75") ExpectSameWithinAFrame(ours, theirs);
        // The sum shows that the tracks together hold the whole album, with no frame lost or
        // written twice at a boundary.
        int32_t total = 0;
        for (const int32_t n : ours) total += n;
        EXPECT_EQ(total, OpenFile(album_, {}, QuietCaller()).FrameCount);
    }
}

} // namespace
} // namespace mivelo
