// The LAME tag of a kept Xing/Info frame after every kind of save: its own
// decode (fields and both CRCs) always; what ffprobe, ffmpeg and mpg123 make
// of it when they are installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "edit/KeptLameTag.h"
#include "mpeg/FrameHeader.h"
#include "mpeg/LameTag.h"
#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Quoted;
using test::Shell;

// Both mono MPEG-1 Layer III (1152 samples a frame) from LAME 3.100 with
// ReplayGain: VBR 32 kHz, 46 frames, delay 576, padding 1216; and CBR
// 64 kbit/s 44.1 kHz with CRCs (lame -p), 63 frames, delay 576, padding 1440.
struct TFixture {
    const char* Name;
    uint32_t Frames;
    int32_t Delay, Padding;
};
const TFixture Vbr{"lame-vbr-rg-mono.mp3", 46, 576, 1216};
const TFixture Cbr{"lame-cbr-crc-mono.mp3", 63, 576, 1440};
constexpr uint32_t Spf = 1152;

std::string DataPath(const char* name) {
    return std::string(MIVELO_TEST_DATA) + "/" + name;
}

struct TSaved {
    std::vector<uint8_t> Bytes;
    TFrameHeader Header{};
    uint32_t XingAt = 0;
    std::optional<TLameTag> Tag;
    uint32_t FrameCount = 0; // the Xing/Info count
};

TSaved Inspect(const std::string& path) {
    TSaved s;
    s.Bytes = test::ReadFileBytes(path);
    if (s.Bytes.size() < 4 || !DecodeFrameHeader(s.Header, ReadWord(s.Bytes.data()))) return s;
    s.XingAt = 4 + SideInfoSize(s.Header.Version, s.Header.Mode);
    const auto size = static_cast<uint32_t>(std::min<size_t>(s.Header.FrameSize, s.Bytes.size()));
    s.Tag = ReadLameTag(s.Bytes.data(), size, s.XingAt);
    if (s.XingAt + 12 <= size) s.FrameCount = ReadBigEndian32(&s.Bytes[s.XingAt + 8]);
    return s;
}

// Mono 16-bit samples a decoder puts out.
long Samples(const std::string& command) {
    const test::TRun run = Shell(command + " | wc -c", false);
    return run.Status == 0 ? std::stol(run.Out) / 2 : -1;
}

TEST(LameTag, FixturesDecodeAsLameWroteThem) {
    for (const TFixture& f : {Vbr, Cbr}) {
        const TSaved s = Inspect(DataPath(f.Name));
        ASSERT_TRUE(s.Tag) << f.Name;
        EXPECT_EQ(s.Tag->Encoder, "LAME3.100");
        EXPECT_TRUE(s.Tag->TagCRCValid);
        EXPECT_EQ(s.Tag->Delay, f.Delay);
        EXPECT_EQ(s.Tag->Padding, f.Padding);
        EXPECT_EQ(s.Tag->MusicLength, s.Bytes.size());
        // LAME's music CRC covers the frames after its own.
        EXPECT_EQ(s.Tag->MusicCRC, LameCRC(s.Bytes.data() + s.Header.FrameSize,
                                           s.Bytes.size() - s.Header.FrameSize));
    }
    // A frame without the encoder's name and with a wrong CRC has no tag.
    std::vector<uint8_t> bytes = test::ReadFileBytes(DataPath(Vbr.Name));
    const TSaved s = Inspect(DataPath(Vbr.Name));
    std::memcpy(&bytes[s.Tag->Offset], "XYZW", 4);
    EXPECT_FALSE(FindLameTag(bytes.data(), s.Header.FrameSize, s.XingAt));
}

TEST(LameTag, DelayAndPaddingRule) {
    struct TCase {
        int32_t Value, Cut, Delay, Padding;
    } cases[] = {
        {576, 0, 576, 1440}, // nothing cut
        {576, 1, 0, 529},    // cut into the music: all that is decoded is kept
        {1700, 1, 548, 548}, // the cut stays inside delay and padding
        {1500, 1, 348, 529}, // padding left under the decoder's 529: music's end cut
        {300, 2, 0, 300},    // a padding already under 529 stays
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(DelayAfterCut(c.Value, c.Cut, Spf), c.Delay) << c.Value << " " << c.Cut;
        EXPECT_EQ(PaddingAfterCut(c.Value == 576 ? 1440 : c.Value, c.Cut, Spf), c.Padding)
            << c.Value << " " << c.Cut;
    }
}

// Every kind of save of both fixtures: the tag stays trusted, describes the
// output, and real decoders cut the same samples.
TEST(LameTag, EverySaveKeepsTheTagTrue) {
    struct TCase {
        const TFixture* Source;
        std::string Options;
        int32_t CutBegin, CutEnd, Gain;
        long ExpectedSamples;
    } cases[] = {
        {&Vbr, "", 0, 0, 0, 51200},
        {&Vbr, "--cut-begin 3", 3, 0, 0, 43 * 1152 - 1216},
        {&Vbr, "--cut-end 2", 0, 2, 0, 44 * 1152 - 576 - 529},
        {&Vbr, "--cut-begin 2 --cut-end 2 --gain 2", 2, 2, 2, 42 * 1152 - 529},
        {&Vbr, "--fade-in 8 --fade-out 8", 0, 0, 0, 51200},
        {&Vbr, "--gain -3", 0, 0, -3, 51200},
        // Added silence is played: its frames' samples add to the music's.
        {&Vbr, "--silence-begin 3 --silence-end 2", 0, 0, 0, -1},
        {&Cbr, "", 0, 0, 0, 70560},
        {&Cbr, "--cut-begin 5 --cut-end 5", 5, 5, 0, 53 * 1152 - 529},
        {&Cbr, "--gain 1 --fade-out 10", 0, 0, 1, 70560},
    };
    const bool ffmpeg = test::HaveTool("ffmpeg") && test::HaveTool("ffprobe");
    const bool mpg123 = test::HaveTool("mpg123");
    if (!ffmpeg || !mpg123) std::printf("ffmpeg or mpg123 missing: decoder checks skipped\n");
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Source->Name) + " " + c.Options);
        test::TTempDir dir;
        const std::string source = DataPath(c.Source->Name);
        const std::string out = (dir.Path() / "out.mp3").string();
        // Save As, and the same edit in place.
        const std::string inPlace = dir.Write("in.mp3", test::ReadFileBytes(source));
        ASSERT_EQ(
            test::RunCli("save " + Quoted(source) + " -o " + Quoted(out) + " " + c.Options).Status,
            0);
        ASSERT_EQ(test::RunCli("save " + Quoted(inPlace) + " " + c.Options).Status, 0);
        EXPECT_EQ(test::ReadFileBytes(inPlace), test::ReadFileBytes(out));

        const TSaved before = Inspect(source);
        const TSaved after = Inspect(out);
        ASSERT_TRUE(after.Tag);
        const TLameTag& t = *after.Tag;
        EXPECT_TRUE(t.TagCRCValid);
        EXPECT_EQ(t.Encoder, "LAME3.100");
        const uint32_t silence = after.FrameCount - (c.Source->Frames - c.CutBegin - c.CutEnd);
        if (c.Options.find("--silence") == std::string::npos) {
            EXPECT_EQ(silence, 0u);
        } else {
            EXPECT_GT(silence, 0u);
        }
        const long expected = c.ExpectedSamples >= 0 ? c.ExpectedSamples : 51200 + silence * Spf;
        EXPECT_EQ(t.MusicLength, after.Bytes.size());
        EXPECT_EQ(t.MusicCRC, LameCRC(after.Bytes.data() + after.Header.FrameSize,
                                      after.Bytes.size() - after.Header.FrameSize));
        EXPECT_EQ(t.Delay, DelayAfterCut(c.Source->Delay, c.CutBegin, Spf));
        EXPECT_EQ(t.Padding, PaddingAfterCut(c.Source->Padding, c.CutEnd, Spf));
        const long rule = long{after.FrameCount} * Spf - t.Delay - t.Padding;
        EXPECT_EQ(rule, expected);

        const TLameTag& o = *before.Tag;
        const double scale = std::pow(2.0, c.Gain / 4.0);
        EXPECT_NEAR(t.Peak, o.Peak * scale, 1.0);
        EXPECT_EQ(t.Radio.Name, o.Radio.Name);
        EXPECT_EQ(t.Radio.Tenths, std::lround(o.Radio.Tenths - c.Gain * 15.0515));
        // The rest of the tag is what LAME wrote.
        EXPECT_EQ(std::memcmp(&after.Bytes[t.Offset], &before.Bytes[o.Offset], LamePeakAt), 0);
        if (c.Options.empty()) {
            EXPECT_EQ(std::memcmp(&after.Bytes[t.Offset], &before.Bytes[o.Offset], LameTagCRCAt),
                      0);
        }

        if (ffmpeg) {
            const test::TRun probe = Shell("ffprobe -v error -show_streams " + Quoted(out), false);
            EXPECT_NE(probe.Out.find("TAG:encoder=LAME3.100"), std::string::npos);
            EXPECT_NE(probe.Out.find("side_data_type=Replay Gain"), std::string::npos);
            EXPECT_EQ(Samples("ffmpeg -v error -i " + Quoted(out) + " -f s16le -"), expected);
        }
        if (mpg123) {
            EXPECT_EQ(Samples("mpg123 -q --gapless -s " + Quoted(out)), expected);
        }
    }
}

// A save that changes nothing the frame describes gives the CBR fixture's
// Info frame back byte for byte, but for the CRC the scanner took away (the
// protection bit) and the tag CRC that covers that bit.
TEST(LameTag, UnchangedStreamKeepsTheFrame) {
    test::TTempDir dir;
    const std::string out = (dir.Path() / "out.mp3").string();
    ASSERT_EQ(test::RunCli("save " + Quoted(DataPath(Cbr.Name)) + " -o " + Quoted(out)).Status, 0);
    const TSaved before = Inspect(DataPath(Cbr.Name));
    const TSaved after = Inspect(out);
    ASSERT_EQ(after.Bytes.size(), before.Bytes.size());
    std::vector<size_t> differ;
    for (size_t i = 0; i < before.Bytes.size(); ++i)
        if (before.Bytes[i] != after.Bytes[i]) differ.push_back(i);
    const size_t crcAt = after.Tag->Offset + LameTagCRCAt;
    EXPECT_EQ(differ, (std::vector<size_t>{1, crcAt, crcAt + 1}));
}

} // namespace
} // namespace mivelo
