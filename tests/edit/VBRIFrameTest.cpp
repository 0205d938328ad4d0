// A Fraunhofer VBRI frame heads the stream as its seek frame: it is no audio
// frame, and once frames are cut its counts would be stale.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mpeg/AnalyseFile.h"
#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::CliCommand;
using test::Quoted;
using test::Shell;
using test::TRun;

void Big16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}
void Big32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    Big16(f, at, v >> 16);
    Big16(f, at + 2, v & 0xFFFF);
}

// A silent 128 kbit/s frame holding the VBRI fields 32 bytes after its
// header: version 1, quality 75, the stream's bytes and frames, no table.
std::vector<uint8_t> VBRIFrame(uint32_t bytes, uint32_t frames) {
    std::vector<uint8_t> f = test::QuietFrame();
    std::memcpy(f.data() + 36, "VBRI", 4);
    Big16(f, 40, 1);
    Big16(f, 42, 0);
    Big16(f, 44, 75);
    Big32(f, 46, bytes);
    Big32(f, 50, frames);
    Big16(f, 54, 0);
    Big16(f, 56, 1);
    Big16(f, 58, 1);
    Big16(f, 60, 1);
    return f;
}

// 120 frames of 128 and 160 kbit/s in turn after the VBRI frame.
std::vector<uint8_t> VBRIFile() {
    test::THeaderFields other;
    other.BitrateIndex = 10;
    std::vector<std::vector<uint8_t>> parts;
    for (int i = 0; i < 60; ++i) {
        parts.push_back(test::LoudFrame({}, static_cast<uint8_t>(i)));
        parts.push_back(test::LoudFrame(other, static_cast<uint8_t>(i)));
    }
    std::vector<uint8_t> audio = test::ConcatAll(parts);
    return test::Concat({VBRIFrame(static_cast<uint32_t>(audio.size()), 120), audio});
}

TEST(VBRIFrame, IsTheSeekFrameNotAudio) {
    const std::vector<uint8_t> bytes = VBRIFile();
    TFileModel m;
    AnalyseFile(m, bytes.data(), static_cast<uint32_t>(bytes.size()), {}, QuietCaller());
    EXPECT_TRUE(m.HasVBRI);
    EXPECT_FALSE(m.HasVBRHeader);
    EXPECT_EQ(m.FrameCount, 120);
    EXPECT_EQ(m.Frames[0].Offset, 417u);
    EXPECT_EQ(m.LeftOut.Frames, 0) << "the VBRI frame is no audio left out";
}

double Duration(const std::string& path) {
    return std::atof(
        Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quoted(path), false)
            .Out.c_str());
}

// ffprobe takes the length from the VBRI frame (3.13 s for 120 frames);
// after a cut of 40 frames a stale one made players show 3.13 s for 2.09 s
// of audio. The output gets a Xing frame counting what it holds, the cuts
// and the added silence count audio frames only, and verify proves it.
TEST(VBRIFrame, CutsAndSilenceCountAudioFramesAndAXingFrameReplacesIt) {
    test::TTempDir dir;
    const std::string in = dir.Write("in.mp3", VBRIFile());
    if (test::HaveTool("ffprobe")) {
        EXPECT_NEAR(Duration(in), 120 * 1152 / 44100.0, 0.01);
    }
    struct {
        const char* name;
        const char* options;
        int frames; // audio and silence frames written
    } const cases[] = {
        {"cut at the end", "--cut-end 40", 80},
        {"cut at the start", "--cut-begin 3", 117},
        {"silence before", "--silence-begin 1", 120 + 4},
        {"fade-in", "--fade-in 10", 120},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = (dir.Path() / ("out" + std::to_string(++n) + ".mp3")).string();
        const TRun save =
            Shell(CliCommand("save " + Quoted(in) + " -o " + Quoted(out) + " " + c.options), false);
        ASSERT_EQ(save.Status, 0) << c.name << save.Out;
        const TRun verify = Shell(CliCommand("verify --json " + Quoted(in) + " " + Quoted(out)));
        EXPECT_EQ(verify.Status, 0) << c.name << verify.Out;
        EXPECT_NE(verify.Out.find("\"tag\": \"Xing\""), std::string::npos) << c.name << verify.Out;
        if (test::HaveTool("ffprobe")) {
            EXPECT_NEAR(Duration(out), c.frames * 1152 / 44100.0, 0.03) << c.name;
        }
    }
    // The fade starts on the first audio frame: its gains are lowered.
    const std::string faded = (dir.Path() / "out4.mp3").string();
    const std::vector<uint8_t> source = test::ReadFileBytes(in);
    const std::vector<uint8_t> written = test::ReadFileBytes(faded);
    TFileModel a, b;
    AnalyseFile(a, source.data(), static_cast<uint32_t>(source.size()), {}, QuietCaller());
    AnalyseFile(b, written.data(), static_cast<uint32_t>(written.size()), {}, QuietCaller());
    const auto gains = [](const std::vector<uint8_t>& f, const TFileModel& m) {
        return test::FrameGains(f.data() + m.Frames[0].Offset, m.Frames[0].Size);
    };
    EXPECT_LT(gains(written, b)[0], gains(source, a)[0]);
}

} // namespace
} // namespace mivelo
