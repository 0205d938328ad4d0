/*
 * Checks the display texts that BuildFileInfo and InconsistentFields derive from an analysed file
 * model. Streams are built in memory and go through Analyse; some tests then alter fields of the
 * model before BuildFileInfo reads it. Most expected strings are exact, so a change of wording,
 * rounding or order shows up here. Messages and YesNo are shared by the tests and stay constant.
 */
#include "session/FileInfo.h"

#include <gtest/gtest.h>

#include "session/OpenFile.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Concat;
using test::LoudStream;

// Must stay above YesNo, which is built from it: the globals of one file are constructed in the
// order they are declared.
const TMessageTable Messages;
const TYesNo YesNo = YesNoFrom(Messages);

TFileModel Analyse(const std::vector<uint8_t>& bytes) {
    TFileModel m;
    m.FileSize = static_cast<uint32_t>(bytes.size());
    AnalyseAndMeasure(m, bytes.data(), m.FileSize, {}, QuietCaller());
    return m;
}

TEST(FileInfo, PlainCbrFile) {
    // 100 frames of 1152 samples at 44100 Hz last 2.61 s; the length is cut down to 0:02, not
    // rounded up to 0:03.
    const TFileModel m = Analyse(Concat({LoudStream(100), test::ID3v1Tag("Song", 17)}));
    const TFileInfo info = BuildFileInfo(m, Messages, YesNo, 1);
    EXPECT_EQ(info.Type, "MPEG 1 layer III 44100Hz - joint-stereo");
    EXPECT_EQ(info.Id3, "v1");
    EXPECT_EQ(info.Crc, "否");
    EXPECT_EQ(info.Length, "0:02");
    EXPECT_EQ(info.Bitrate, "CBR 128Kbps");
    EXPECT_EQ(info.HeaderCount, "100");
    EXPECT_EQ(info.Inconsistencies, std::vector<std::string>{"- 无 -"});
    EXPECT_EQ(info.MissingHeaders, std::vector<std::string>{"- 无 -"});
    EXPECT_TRUE(info.ID3v1.Enabled);
    EXPECT_EQ(info.ID3v1.Title, "Song");
    EXPECT_EQ(info.ID3v1.Genre, "Rock");
    EXPECT_FALSE(info.ID3v2.Enabled);
    EXPECT_EQ(info.ID3v2.Title, "- 没有找到标签 -");
    EXPECT_EQ(info.TotalSeconds, 2u);

    const TFileInfo hidden = BuildFileInfo(m, Messages, YesNo, 0);
    EXPECT_EQ(hidden.Id3, "否") << "Ctrl+T hides the tags";
    EXPECT_TRUE(hidden.ID3v1.Enabled) << "the tag page still shows the tag";
}

TEST(FileInfo, TagsPresentWords) {
    const TFileModel both =
        Analyse(Concat({test::ID3v2Tag("A"), LoudStream(10), test::ID3v1Tag("B")}));
    EXPECT_EQ(BuildFileInfo(both, Messages, YesNo, 1).Id3, "1&2");
    const TFileModel v2 = Analyse(Concat({test::ID3v2Tag("A"), LoudStream(10)}));
    EXPECT_EQ(BuildFileInfo(v2, Messages, YesNo, 1).Id3, "v2");
    EXPECT_EQ(BuildFileInfo(v2, Messages, YesNo, 1).ID3v2.Title, "A");
}

TEST(FileInfo, VbrWithMp3ProAndMissingHeaders) {
    TFileModel m = Analyse(LoudStream(100));
    // A cleared bit in ConstantBits marks a header field that differed between frames. Clearing
    // the bitrate's four bits, with HasVBRHeader set, turns the CBR text into VBR+ with an
    // average.
    m.ConstantBits &= ~0x00F00000u;
    m.HasVBRHeader = true;
    m.IsMp3PRO = true;
    m.FirstHeader.SampleRate = 22050;
    m.FirstHeader.Version = VersionMpeg2;
    m.FirstHeader.Layer = Layer3;
    m.MissingHeaderCount = 10;
    // Frame 100 starts at 100 * 26.12 ms, hence 0:02.61 as the second entry. Ten positions give
    // ten times and a closing "...", so eleven lines; three positions give just three.
    for (int i = 0; i < 10; ++i) m.MissingHeaderAt[i] = i * 100;
    const TFileInfo info = BuildFileInfo(m, Messages, YesNo, 1);
    EXPECT_EQ(info.Type, "MPEG 2 layer III 22050Hz 或 mp3PRO 44100Hz - joint-stereo");
    EXPECT_TRUE(info.Bitrate.starts_with("VBR+ (")) << info.Bitrate;
    EXPECT_TRUE(info.Bitrate.ends_with(" Kbps 平均)")) << info.Bitrate;
    ASSERT_EQ(info.MissingHeaders.size(), 11u);
    EXPECT_EQ(info.MissingHeaders[1], "0:02.61");
    EXPECT_EQ(info.MissingHeaders.back(), "...");

    m.MissingHeaderCount = 3;
    EXPECT_EQ(BuildFileInfo(m, Messages, YesNo, 1).MissingHeaders.size(), 3u);
}

TEST(FileInfo, InconsistentFieldsInDisplayOrder) {
    // The masks follow the four header bytes with the first byte lowest: 0x20000 is the padding
    // bit, 0x00F00000 the bitrate.
    EXPECT_TRUE(InconsistentFields(0xFFFDFFFF & ~0x00F00000u).empty())
        << "padding and bitrate are not listed";
    EXPECT_TRUE(InconsistentFields(~(0x30000000u | 0x1800u | 0x20000u)).empty())
        << "nor mode extension and version";
    const std::vector<std::string> all = {"增强设置", "原创音乐", "版权控制", "声道模式",
                                          "私有控制", "CRC 保护", "MPEG 层",  "采样频率"};
    EXPECT_EQ(InconsistentFields(0), all);
    EXPECT_EQ(InconsistentFields(~0x100u), std::vector<std::string>{"CRC 保护"});
}

TEST(FileInfo, CorruptCrcAndDamageFlags) {
    TFileModel m = Analyse(LoudStream(10));
    m.CRCErrorCount = 2;
    m.JunkBeforeAudio = true;
    // The 58 bytes are not taken off in the average below: 4170 * 8 / 261 = 127.8.
    m.RIFFHeaderSize = 58;
    const TFileInfo info = BuildFileInfo(m, Messages, YesNo, 1);
    EXPECT_EQ(info.Crc, "损坏");
    EXPECT_EQ(info.FirstFrameMissing, "是");
    EXPECT_EQ(info.FirstFrameInvalid, "否");
    EXPECT_EQ(info.WavEmbedded, "是");
    EXPECT_EQ(info.AverageBitrate, "127.8 Kbps"); // 4170 bytes in 261 ms
}

} // namespace
} // namespace mivelo
