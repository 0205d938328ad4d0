// Smaller faults of real files: the Xing byte count, Layer I/II silence
// frames, a seek frame after long junk.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/ByteOrder.h"

#include "mpeg/AnalyseFile.h"
#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::CliCommand;
using test::Quoted;
using test::Shell;
using test::TRun;

// mpg123's messages while it decodes the file.
std::string DecoderMessages(const std::string& path) {
    return Shell("mpg123 -t " + Quoted(path) + " 2>&1 >/dev/null").Out;
}

// LAME counts the bytes of the audio from its Xing frame to the last frame
// (7812 in this file), without the ID3v1 tag it writes after it. A plain
// save keeps that count; counting the tag as well (7940) made mpg123, which
// sets the count against the file less its ID3v1 tag, warn "Xing stream
// size off by more than 1%".
TEST(SmallerFaults, TheXingByteCountLeavesTheTrailingTagsOut) {
    test::TTempDir dir;
    const std::string in = dir.Write(
        "in.mp3",
        test::Concat({test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/lame-vbr-rg-mono.mp3"),
                      test::ID3v1Tag("T")}));
    const std::string out = (dir.Path() / "out.mp3").string();
    const TRun save = Shell(CliCommand("save " + Quoted(in) + " -o " + Quoted(out) + " --gain 1"));
    ASSERT_EQ(save.Status, 0) << save.Out;
    const std::vector<uint8_t> written = test::ReadFileBytes(out);
    const auto xing = std::search(written.begin(), written.end(), "Xing", "Xing" + 4);
    ASSERT_NE(xing, written.end());
    EXPECT_EQ(ReadBigEndian32(&*xing + 12), 7812u);
    if (test::HaveTool("mpg123")) {
        EXPECT_EQ(DecoderMessages(out).find("Xing stream size off"), std::string::npos)
            << DecoderMessages(out);
    }
    const TRun verify = Shell(CliCommand("verify " + Quoted(in) + " " + Quoted(out)));
    EXPECT_EQ(verify.Status, 0) << verify.Out;
}

// Silence added to Layer I and II files: a frame whose every bit allocation
// is 0, valid in every mode (an MPEG-2 joint-stereo Layer I frame needs 32
// bytes of them; mpg123 said "Illegal bit allocation value" of the frame
// that had fill bytes there), and verify takes it for silence.
TEST(SmallerFaults, LayerIAndIISilenceFrames) {
    struct {
        const char* name;
        test::THeaderFields fields;
    } cases[] = {
        {"MPEG-2 Layer I joint stereo", {}},
        {"MPEG-1 Layer I stereo", {}},
        {"MPEG-1 Layer II stereo", {}},
    };
    cases[0].fields.Version = VersionMpeg2;
    cases[0].fields.Layer = Layer1;
    cases[0].fields.BitrateIndex = 12;
    cases[1].fields.Layer = Layer1;
    cases[1].fields.Mode = ModeStereo;
    cases[1].fields.BitrateIndex = 8;
    cases[2].fields.Layer = Layer2;
    cases[2].fields.Mode = ModeStereo;
    test::TTempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = std::to_string(++n);
        const std::string in =
            dir.Write("in" + name + ".mp3", test::Repeat(test::QuietFrame(c.fields), 40));
        const std::string out = (dir.Path() / ("out" + name + ".mp3")).string();
        const TRun save = Shell(CliCommand("save " + Quoted(in) + " -o " + Quoted(out) +
                                           " --silence-begin 3 --silence-end 3"));
        ASSERT_EQ(save.Status, 0) << c.name << save.Out;
        const TRun verify = Shell(CliCommand("verify " + Quoted(in) + " " + Quoted(out)));
        EXPECT_EQ(verify.Status, 0) << c.name << verify.Out;
        if (test::HaveTool("mpg123")) {
            EXPECT_EQ(DecoderMessages(out).find("Illegal"), std::string::npos)
                << c.name << DecoderMessages(out);
        }
    }
}

// 100 KB of bytes before the audio that hold stray frame headers: the
// retries land on the seek frame and the first audio frame, not past them.
TEST(SmallerFaults, ASeekFrameAfterLongJunkIsFound) {
    std::vector<uint8_t> junk(100000);
    uint32_t x = 12345;
    for (auto& b : junk) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>(x >> 16);
    }
    const auto bytes = test::Concat({junk, test::XingFrame(), test::LoudStream(60)});
    TFileModel m;
    AnalyseFile(m, bytes.data(), static_cast<uint32_t>(bytes.size()), {}, QuietCaller());
    EXPECT_TRUE(m.HasVBRHeader);
    EXPECT_EQ(m.FrameCount, 60);
    EXPECT_EQ(m.Frames[0].Offset, junk.size() + test::XingFrame().size());
}

} // namespace
} // namespace mivelo
