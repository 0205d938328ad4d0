// Saves keep every valid frame of real files: streams joined at another
// sample rate or bitrate come out whole, as ffprobe counts their packets.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::CliCommand;
using test::Quoted;
using test::Shell;
using test::TRun;

// ffprobe's packet count: every frame it would decode.
int Packets(const std::string& path) {
    const TRun probe = Shell("ffprobe -v error -count_packets -show_entries "
                             "stream=nb_read_packets -of csv=p=0 " +
                                 Quoted(path),
                             false);
    return std::atoi(probe.Out.c_str());
}

struct TJoinCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int packets;            // ffprobe's count of the source
    const char* changeText; // what the warning names
};

// Two LAME files joined with cat (1 s at 44.1 kHz, then 0.5 s at 48 kHz,
// 32 kbit/s mono: ffprobe reads 62 packets), and a 128 kbit/s stream of
// 1150 frames followed by 7 of 192 kbit/s, which the advanced CBR
// detection would otherwise treat as damage.
std::vector<TJoinCase> JoinCases() {
    test::THeaderFields at192;
    at192.BitrateIndex = 11;
    return {
        {"44.1 then 48 kHz",
         test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/join-44k-48k-lame-32k-mono.mp3"), 62,
         "(frame 40): MPEG 1 layer III 48000Hz - single-channel 32 kbit/s"},
        {"128 then 192 kbit/s", test::Concat({test::LoudStream(1150), test::LoudStream(7, at192)}),
         1157, "(frame 1150): MPEG 1 layer III 44100Hz - joint-stereo 192 kbit/s"},
    };
}

TEST(KeepEveryFrame, JoinedStreamsAreSavedWhole) {
    if (!test::HaveTool("ffprobe")) GTEST_SKIP() << "no ffprobe";
    test::TTempDir dir;
    int n = 0;
    for (const TJoinCase& c : JoinCases()) {
        const std::string name = std::to_string(++n);
        const std::string in = dir.Write("in" + name + ".mp3", c.bytes);
        const std::string out = (dir.Path() / ("out" + name + ".mp3")).string();
        EXPECT_EQ(Packets(in), c.packets) << c.name;
        const TRun save = Shell("{ " + CliCommand("save " + Quoted(in) + " -o " + Quoted(out)) +
                                " 2>&1 >/dev/null; }");
        EXPECT_EQ(save.Status, 0) << c.name << save.Out;
        EXPECT_NE(save.Out.find(c.changeText), std::string::npos) << c.name << save.Out;
        EXPECT_EQ(save.Out.find("缺少帧头部"), std::string::npos) << c.name << save.Out;
        EXPECT_EQ(Packets(out), c.packets) << c.name;
        const TRun verify = Shell(CliCommand("verify " + Quoted(in) + " " + Quoted(out)));
        EXPECT_EQ(verify.Status, 0) << c.name << verify.Out;
        const TRun info = Shell(CliCommand("info " + Quoted(in)));
        EXPECT_NE(info.Out.find("Stream changes:"), std::string::npos) << c.name << info.Out;
        if (test::HaveTool("mpg123")) {
            const TRun decode = Shell("mpg123 -q -t " + Quoted(out));
            EXPECT_EQ(decode.Status, 0) << c.name;
        }
    }
}

// Frames of another layer inside the stream cannot be kept; the warning
// says how many seconds of audio the save leaves out.
TEST(KeepEveryFrame, TheWarningSaysWhatASaveLeavesOut) {
    test::THeaderFields layer2;
    layer2.Layer = Layer2;
    layer2.Mode = ModeStereo;
    test::TTempDir dir;
    const std::string in = dir.Write(
        "in.mp3",
        test::Concat({test::LoudStream(200), test::LoudStream(40, layer2), test::LoudStream(200)}));
    const std::string out = (dir.Path() / "out.mp3").string();
    const TRun save = Shell("{ " + CliCommand("save " + Quoted(in) + " -o " + Quoted(out)) +
                            " 2>&1 >/dev/null; }");
    EXPECT_EQ(save.Status, 0) << save.Out;
    EXPECT_NE(save.Out.find("1.04"), std::string::npos) << "40 frames of 26.12 ms" << save.Out;
    const TRun info = Shell(CliCommand("info " + Quoted(in)));
    EXPECT_NE(info.Out.find("Valid frames left out:    1.04 s (40 frames)"), std::string::npos)
        << info.Out;
}

} // namespace
} // namespace mivelo

namespace mivelo {
namespace {

// An MPEG-2 stream whose last frame has a bitrate of its own, headed by a
// Xing frame: a save without the Xing frame (the MPEG-2 setting once left
// it out) makes the second open see a CBR stream with one odd frame at its
// end. That frame is audio still (ffprobe: 540 packets after each save).
TEST(KeepEveryFrame, AnMpeg2FileSavedTwiceKeepsItsLastFrame) {
    test::THeaderFields mpeg2;
    mpeg2.Version = VersionMpeg2;
    mpeg2.BitrateIndex = 4; // 32 kbit/s
    mpeg2.Mode = ModeMono;
    test::THeaderFields last = mpeg2;
    last.BitrateIndex = 1; // 8 kbit/s: the short tail frame
    test::TTempDir dir;
    const std::string in =
        dir.Write("in.mp3", test::Concat({test::XingFrame(mpeg2), test::LoudStream(539, mpeg2),
                                          test::LoudStream(1, last)}));
    const std::string once = (dir.Path() / "once.mp3").string();
    const std::string twice = (dir.Path() / "twice.mp3").string();
    const TRun first = Shell(CliCommand("save " + Quoted(in) + " -o " + Quoted(once)));
    EXPECT_NE(first.Out.find("540 frames"), std::string::npos) << first.Out;
    const TRun second = Shell(CliCommand("save " + Quoted(once) + " -o " + Quoted(twice)));
    EXPECT_NE(second.Out.find("540 frames"), std::string::npos) << second.Out;
    if (test::HaveTool("ffprobe")) {
        EXPECT_EQ(Packets(once), 540);
        EXPECT_EQ(Packets(twice), 540);
    }
}

} // namespace
} // namespace mivelo

namespace mivelo {
namespace {

// A second ID3v2 tag directly after the first (as in taglib's
// duplicate_id3v2.mp3) is carried after it, not cleaned away as junk.
TEST(KeepEveryFrame, ASecondID3v2TagIsCarried) {
    const std::vector<uint8_t> tags =
        test::Concat({test::ID3v2Tag("First", 300), test::ID3v2Tag("Second", 2048)});
    test::TTempDir dir;
    const std::string in = dir.Write("in.mp3", test::Concat({tags, test::LoudStream(30)}));
    const std::string out = (dir.Path() / "out.mp3").string();
    const TRun save =
        Shell(CliCommand("save " + Quoted(in) + " -o " + Quoted(out) + " --cut-begin 2"));
    ASSERT_EQ(save.Status, 0) << save.Out;
    const std::vector<uint8_t> written = test::ReadFileBytes(out);
    ASSERT_GT(written.size(), tags.size());
    EXPECT_TRUE(std::equal(tags.begin() + 10, tags.end(), written.begin() + 10))
        << "both tags as they were (the first's length text aside)";
    const TRun info = Shell(CliCommand("info " + Quoted(in)));
    EXPECT_NE(info.Out.find("Second ID3v2 tag:         2048 bytes"), std::string::npos) << info.Out;
    const TRun verify = Shell(CliCommand("verify " + Quoted(in) + " " + Quoted(out)));
    EXPECT_EQ(verify.Status, 0) << verify.Out;
    EXPECT_NE(verify.Out.find("ID3v2 kept"), std::string::npos) << verify.Out;
}

} // namespace
} // namespace mivelo

namespace mivelo {
namespace {

// Outputs of one to four frames open again: info reads them (ffprobe counts
// as many packets from two on; a lone frame it does not take for MP3) and
// verify proves them.
TEST(KeepEveryFrame, ShortOutputsOpenAgain) {
    test::TTempDir dir;
    const std::string in = dir.Write(
        "in.mp3", test::Concat({test::ID3v2Tag("T"), test::LoudStream(20), test::ID3v1Tag("T")}));
    for (int kept = 1; kept <= 4; ++kept) {
        const std::string out = (dir.Path() / ("out" + std::to_string(kept) + ".mp3")).string();
        const TRun save = Shell(CliCommand("save " + Quoted(in) + " -o " + Quoted(out) +
                                           " --cut-begin " + std::to_string(20 - kept)));
        ASSERT_EQ(save.Status, 0) << save.Out;
        const TRun info = Shell(CliCommand("info " + Quoted(out)));
        EXPECT_EQ(info.Status, 0) << kept << info.Out;
        EXPECT_NE(info.Out.find("Frames:                   " + std::to_string(kept) + "\n"),
                  std::string::npos)
            << info.Out;
        const TRun verify = Shell(CliCommand("verify " + Quoted(in) + " " + Quoted(out)));
        EXPECT_EQ(verify.Status, 0) << kept << verify.Out;
        if (test::HaveTool("ffprobe") && kept >= 2) {
            EXPECT_EQ(Packets(out), kept);
        }
    }
}

} // namespace
} // namespace mivelo

namespace mivelo {
namespace {

// taglib's garbage.mp3: 2,255 junk bytes, an Info frame, 18 audio frames and
// 1,966 junk bytes. ffprobe counts 21 packets in it: the Info frame (the junk
// before it hides it from the demuxer's seek-frame check), the 18 frames and
// two packets of trailing junk that begin with no frame header and do not
// decode. The output keeps all 18 frames behind the Info frame, which
// ffprobe then reads as such: 18 packets, none lost.
TEST(KeepEveryFrame, TheJunkAroundTaglibsGarbageFileIsAllThatGoes) {
    const std::string corpus = "/work/shared/corpus/taglib/garbage.mp3";
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << corpus << " not here";
    if (!test::HaveTool("ffprobe")) GTEST_SKIP() << "no ffprobe";
    test::TTempDir dir;
    const std::string out = (dir.Path() / "out.mp3").string();
    ASSERT_EQ(Shell(test::CliCommand("save " + Quoted(corpus) + " -o " + Quoted(out))).Status, 0);
    const auto source = test::ReadFileBytes(corpus);
    const TRun packets =
        Shell("ffprobe -v error -show_entries packet=pos -of csv=p=0 " + Quoted(corpus), false);
    int framed = 0; // packets that begin with a frame header, the Info frame's not counted
    std::istringstream lines(packets.Out);
    for (std::string line; std::getline(lines, line);) {
        const size_t pos = std::stoul(line);
        if (pos + 40 > source.size() || source[pos] != 0xFF || (source[pos + 1] & 0xE0) != 0xE0)
            continue;
        const std::string head(source.begin() + static_cast<long>(pos),
                               source.begin() + static_cast<long>(pos) + 40);
        if (head.find("Info") == std::string::npos && head.find("Xing") == std::string::npos)
            ++framed;
    }
    EXPECT_EQ(Packets(corpus), 21);
    EXPECT_EQ(framed, 18);
    EXPECT_EQ(Packets(out), framed);
    const TRun verify = Shell(test::CliCommand("verify " + Quoted(corpus) + " " + Quoted(out)));
    EXPECT_NE(verify.Out.find("Identical frames:     18"), std::string::npos) << verify.Out;
    EXPECT_NE(verify.Out.find("Lossless: yes"), std::string::npos) << verify.Out;
}

} // namespace
} // namespace mivelo
