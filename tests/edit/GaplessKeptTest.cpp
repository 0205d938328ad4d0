// The source's Xing/Info frame with its LAME tag survives a save whatever the
// MPEG version, and the proof says "not lossless" when a save drops it:
// gapless players (mpg123, ffmpeg) cut the encoder delay and padding it
// holds, so without it they play silence at the joins.
#include <gtest/gtest.h>

#include <filesystem>

#include "edit/SaveProof.h"
#include "edit/Verify.h"
#include "session/EditSession.h"
#include "settings/SettingsModel.h"
#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Quoted;
using test::Shell;

// Bytes of 16-bit PCM ffmpeg decodes, the LAME tag's delay and padding cut.
size_t DecodedBytes(const std::string& path) {
    const test::TRun decode =
        Shell("ffmpeg -v error -i " + Quoted(path) + " -f s16le - | wc -c", false);
    return std::stoul(decode.Out);
}

// The same by mpg123, which also reads MP3 data inside a WAV file.
size_t Mpg123Bytes(const std::string& path) {
    const test::TRun decode = Shell("mpg123 -q -s " + Quoted(path) + " | wc -c", false);
    return std::stoul(decode.Out);
}

int Packets(const std::string& path) {
    const test::TRun probe = Shell("ffprobe -v error -count_packets -show_entries "
                                   "stream=nb_read_packets -of csv=p=0 " +
                                       Quoted(path),
                                   false);
    return std::atoi(probe.Out.c_str());
}

struct TGaplessCase {
    const char* Name;
    bool KeepExtraInfo;
    bool Wav;
    bool TagKept; // the output carries the LAME tag
};

// lame -V 6 of a 0.6 s sweep at 22.05 kHz (MPEG-2, 25 audio frames after
// the Info frame; ffmpeg decodes 13,230 samples, 14,400 without the tag).
TEST(GaplessKept, AnMpeg2VbrSaveKeepsTheLameTagOrSaysItIsLost) {
    const std::vector<TGaplessCase> cases = {
        {"default settings", true, false, true},
        {"WAV output", true, true, true},
        {"extra information not kept", false, false, false},
    };
    const std::string fixture = std::string(MIVELO_TEST_DATA) + "/lame-vbr-22k-mono.mp3";
    const bool tools = test::HaveTool("ffmpeg") && test::HaveTool("ffprobe");
    for (const TGaplessCase& c : cases) {
        test::TTempDir dir;
        const std::string in = dir.Write("in.mp3", test::ReadFileBytes(fixture));
        const std::string out = (dir.Path() / (c.Wav ? "out.wav" : "out.mp3")).string();
        TSettings s = TEditSession::DefaultSettings();
        ASSERT_TRUE(s.CheckBoxNoExtraInfoInMPEG2) << "the default this test is about";
        s.CheckBoxCloseAfterSave = false;
        s.CheckBoxKeepExtraInfo = c.KeepExtraInfo;
        s.CheckBoxSaveWAV = c.Wav;
        TEditSession session(QuietCaller(), s);
        session.SetProveSaves(true);
        session.Open(in);
        ASSERT_EQ(session.Model().FirstHeader.Version, VersionMpeg2);
        session.SaveAs(out, 0, {});
        ASSERT_TRUE(session.LastProof()) << c.Name;
        const TSaveProof& proof = *session.LastProof();
        EXPECT_EQ(proof.GaplessLost, !c.TagKept) << c.Name << ": " << proof.Report();
        EXPECT_EQ(proof.Lossless(), c.TagKept) << c.Name << ": " << proof.Report();

        const TVerifyReport full = VerifyOutput(in, out, QuietCaller());
        EXPECT_EQ(full.Seek.HasLame, c.TagKept) << c.Name;
        EXPECT_EQ(full.Lossless(), c.TagKept) << c.Name;
        if (!c.TagKept) {
            ASSERT_FALSE(full.Problems.empty()) << c.Name;
            EXPECT_NE(full.Problems.back().find("LAME tag"), std::string::npos)
                << full.Problems.back();
        }
        if (!tools) continue;
        // Inside a WAV file ffmpeg reads no seek frame: it decodes the Info
        // frame as one frame of silence. mpg123 reads it there too and plays
        // the WAV file gapless, to the source's sample.
        EXPECT_EQ(Packets(out), Packets(in) + (c.Wav ? 1 : 0)) << c.Name;
        if (!c.Wav) {
            EXPECT_EQ(DecodedBytes(out) == DecodedBytes(in), c.TagKept) << c.Name;
        }
        if (test::HaveTool("mpg123")) {
            EXPECT_EQ(Mpg123Bytes(out) == Mpg123Bytes(in), c.TagKept) << c.Name;
        }
    }
    if (!tools) GTEST_SKIP() << "no ffmpeg/ffprobe: the decodes were not compared";
}

// mutagen's lame397v9short.mp3: three MPEG-2 VBR frames after the Xing
// frame. Without that frame the output was one ffprobe cannot read.
TEST(GaplessKept, TheCorpusMpeg2VbrFileStaysReadable) {
    const std::string corpus = "/work/shared/corpus/mutagen/lame397v9short.mp3";
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << corpus << " not here";
    if (!test::HaveTool("ffprobe")) GTEST_SKIP() << "no ffprobe";
    test::TTempDir dir;
    const std::string out = (dir.Path() / "out.mp3").string();
    const test::TRun save =
        Shell(Quoted(MIVELO_CLI) + " save " + Quoted(corpus) + " -o " + Quoted(out));
    ASSERT_EQ(save.Status, 0) << save.Out;
    const test::TRun probe = Shell("ffprobe -v error -count_packets -show_entries "
                                   "stream=nb_read_packets,duration -of csv=p=0 " +
                                   Quoted(out));
    EXPECT_EQ(probe.Status, 0) << probe.Out;
    EXPECT_EQ(probe.Out.substr(0, 10), "0.072000,3") << probe.Out;
    const TVerifyReport full = VerifyOutput(corpus, out, QuietCaller());
    EXPECT_TRUE(full.Seek.HasLame);
    EXPECT_TRUE(full.Lossless());
}

} // namespace
} // namespace mivelo
