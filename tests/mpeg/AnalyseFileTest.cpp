#include "mpeg/AnalyseFile.h"
#include "session/OpenFile.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

#include "mpeg/FrameCrc.h"
#include "support/CorpusFiles.h"
#include "support/RecordingCaller.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Concat;
using test::LoudFrame;
using test::LoudStream;
using test::THeaderFields;

using TWarningCaller = test::TRecordingCaller;

TFileModel Analyse(const std::vector<uint8_t>& bytes, TCaller& caller = QuietCaller(),
                   const TAnalysisOptions& options = {}) {
    TFileModel m;
    m.FileSize = static_cast<uint32_t>(bytes.size());
    AnalyseFile(m, bytes.data(), static_cast<uint32_t>(bytes.size()), options, caller);
    return m;
}

std::string AnalysisErrorOf(const std::vector<uint8_t>& bytes) {
    try {
        Analyse(bytes);
    } catch (const TUserError& e) {
        return e.what();
    }
    return "";
}

TEST(AnalyseFile, ID3v2AndID3v1AroundTheFrames) {
    const auto v2 = test::ID3v2Tag("Title", 300);
    const auto bytes = Concat({v2, LoudStream(40), test::ID3v1Tag("Old")});
    const TFileModel m = Analyse(bytes);
    EXPECT_EQ(m.ID3v2.Size, 300);
    EXPECT_EQ(m.ID3v1Size, 128u);
    EXPECT_EQ(m.FrameCount, 40);
    EXPECT_EQ(m.Frames[0].Offset, 300u);
    EXPECT_EQ(m.Frames[40].Offset, bytes.size() - 128);
    EXPECT_FALSE(m.LastFrameIncomplete);
    EXPECT_FALSE(m.Rescanned);
}

TEST(AnalyseFile, WaveWrappedWithID3v2InTheDataChunk) {
    std::vector<uint8_t> riff(58, 0);
    const auto audio = Concat({test::ID3v2Tag("T", 100), LoudStream(30)});
    std::memcpy(riff.data(), "RIFF", 4);
    std::memcpy(riff.data() + 8, "WAVEfmt ", 8);
    riff[16] = 30;
    std::memcpy(riff.data() + 50, "data", 4);
    const TFileModel m = Analyse(Concat({riff, audio}));
    EXPECT_EQ(m.RIFFHeaderSize, 58u);
    EXPECT_EQ(m.ID3v2.Size, 100);
    EXPECT_EQ(m.Frames[0].Offset, 158u);
    EXPECT_EQ(m.FrameCount, 30);
}

// ffmpeg writes "fact" and "LIST" chunks between "fmt " and "data".
TEST(AnalyseFile, WaveWithChunksBeforeTheData) {
    const TFileModel m = OpenFile(
        std::string(MIVELO_TEST_DATA) + "/riff-fact-list-ffmpeg-22k-mono.wav", {}, QuietCaller());
    EXPECT_EQ(m.RIFFHeaderSize, 104u);
    EXPECT_EQ(m.Frames[0].Offset, 104u);
    EXPECT_FALSE(m.JunkBeforeAudio);
    EXPECT_FALSE(m.Rescanned);
    EXPECT_EQ(m.FrameCount, 22) << "ffprobe counts 22";
    EXPECT_EQ(m.MissingHeaderCount, 0);
}

// The stream goes on at 48 kHz after 410 frames at 44.1 kHz: by default the
// rest is damage (a missing header where it starts, so the open warns), not
// a 60 KB truncated frame that a save drops without a word; with patched
// streams allowed the switch is followed.
// A 44.1 kHz stream followed by 48 kHz frames (what joining two files
// gives; ffprobe reads 560 packets): every frame is kept whatever the
// patched-streams setting says, and the change is noted where it is.
TEST(AnalyseFile, ASampleRateSwitchKeepsEveryFrame) {
    THeaderFields at48;
    at48.SampleRateIndex = 1;
    const auto bytes = Concat({LoudStream(410), LoudStream(150, at48), test::ID3v1Tag("T")});
    TAnalysisOptions patched;
    patched.AllowPatchedStreams = true;
    for (const TAnalysisOptions& options : {TAnalysisOptions{}, patched}) {
        const TFileModel m = Analyse(bytes, QuietCaller(), options);
        EXPECT_EQ(m.FrameCount, 560);
        EXPECT_EQ(m.MissingHeaderCount, 0);
        EXPECT_FALSE(m.LastFrameIncomplete);
        EXPECT_EQ(m.Frames[560].Offset, bytes.size() - 128);
        ASSERT_EQ(m.StreamChangeCount, 1);
        EXPECT_EQ(m.StreamChanges[0].Frame, 410);
        EXPECT_EQ(SampleRateIndexOf(m.StreamChanges[0].Header), 1u);
    }
}

// Taggers also write APE, then Lyrics3, then ID3v1: the APE tag is found on
// either side of the Lyrics3 block, not taken for a truncated frame.
TEST(AnalyseFile, APETagBeforeOrAfterLyrics3) {
    const std::string lyricsBody = "LYRICSBEGININD0000210";
    const std::string lyrics =
        lyricsBody + "0000" + std::to_string(lyricsBody.size()) + "LYRICS200";
    const std::vector<uint8_t> lyrics3(lyrics.begin(), lyrics.end());
    std::vector<uint8_t> ape(32, 0);
    std::memcpy(ape.data(), "APETAGEX", 8);
    ape.resize(200, 'x');
    ape.resize(232, 0);
    std::memcpy(ape.data() + 200, "APETAGEX", 8);
    const auto frames = LoudStream(40);
    const uint32_t end = static_cast<uint32_t>(frames.size());
    for (const bool apeFirst : {true, false}) {
        const auto bytes = apeFirst ? Concat({frames, ape, lyrics3, test::ID3v1Tag("T")})
                                    : Concat({frames, lyrics3, ape, test::ID3v1Tag("T")});
        const TFileModel m = Analyse(bytes);
        EXPECT_EQ(m.APETagSize, 232u) << apeFirst;
        EXPECT_EQ(m.Lyrics3Size, lyrics3.size()) << apeFirst;
        EXPECT_EQ(m.APETagOffset, apeFirst ? end : end + lyrics3.size()) << apeFirst;
        EXPECT_EQ(m.Lyrics3Offset, apeFirst ? end + 232 : end) << apeFirst;
        EXPECT_EQ(m.FrameCount, 40) << apeFirst;
        EXPECT_FALSE(m.LastFrameIncomplete) << apeFirst;
        EXPECT_EQ(m.Frames[40].Offset, end) << apeFirst;
    }

    // music-metadata's and mutagen's sample of that shape.
    const std::filesystem::path sample =
        std::filesystem::path(MIVELO_CORPUS) / "mutagen/apev2-lyricsv2.mp3";
    if (!std::filesystem::exists(sample)) return;
    const TFileModel real = OpenFile(sample.string(), {}, QuietCaller());
    EXPECT_EQ(real.APETagOffset, 49511u);
    EXPECT_EQ(real.APETagSize, 174u);
    EXPECT_EQ(real.Lyrics3Offset, 49685u);
    EXPECT_EQ(real.Lyrics3Size, 85u);
    EXPECT_FALSE(real.LastFrameIncomplete);
    EXPECT_EQ(real.Frames[real.FrameCount].Offset, 49511u);
}

TEST(AnalyseFile, FalseHeaderAtTheStartIsRescanned) {
    // A lone header of another sample rate: the first attempt locks onto it and
    // finds nothing that matches; the second starts four bytes after it.
    THeaderFields other;
    other.SampleRateIndex = 1;
    auto fake = LoudFrame(other);
    fake.resize(40);
    TWarningCaller caller;
    const TFileModel m = Analyse(Concat({fake, LoudStream(30)}), caller);
    EXPECT_TRUE(m.Rescanned);
    EXPECT_EQ(m.FrameCount, 30);
    EXPECT_EQ(m.Frames[0].Offset, 40u);
    EXPECT_EQ(m.FirstHeader.SampleRate, 44100u);
    EXPECT_TRUE(caller.Warnings.empty()) << "only 4 bytes were skipped";
}

TEST(AnalyseFile, RemovedBeginningWarningAfterMoreThan1000Bytes) {
    THeaderFields other;
    other.SampleRateIndex = 1;
    auto fake = LoudFrame(other);
    fake.resize(60);
    std::vector<std::vector<uint8_t>> parts;
    for (int i = 0; i < 20; ++i) parts.push_back(fake); // 20 false starts, 1200 bytes
    parts.push_back(LoudStream(30));
    TWarningCaller caller;
    const TFileModel m = Analyse(test::ConcatAll(parts), caller);
    EXPECT_TRUE(m.Rescanned);
    EXPECT_GE(m.FrameCount, 25) << "the growing steps may land past the first real frames";
    ASSERT_EQ(caller.Warnings.size(), 1u);
    EXPECT_EQ(caller.Warnings[0],
              "这个文件看起来已损坏，至少起始位置已损坏。\r\n\r\n"
              "如果文件已经保存，Mivelo 将在编辑和永久删除时自动跳过起始部分。\r\n");
}

// Fewer than five frames are a file only when they are the whole of it:
// every output a save can write (one frame, say) opens again.
TEST(AnalyseFile, AcceptanceNeedsEnoughFrames) {
    const std::string error = "分析文件出错 - 可能不是一个 MPEG 音频文件";
    const std::vector<uint8_t> junk(50, 0x20);
    EXPECT_EQ(AnalysisErrorOf(LoudStream(4)), "");
    EXPECT_EQ(AnalysisErrorOf(LoudStream(1)), "");
    EXPECT_EQ(AnalysisErrorOf(Concat({test::XingFrame(), LoudStream(2)})), "");
    EXPECT_EQ(AnalysisErrorOf(Concat({junk, LoudStream(4)})), error);
    EXPECT_EQ(AnalysisErrorOf(Concat({LoudStream(4), junk})), error);
    EXPECT_EQ(AnalysisErrorOf(Concat({LoudStream(2), junk, LoudStream(2)})), error);
    EXPECT_EQ(AnalysisErrorOf(LoudStream(5)), "");
    // 40 frames in a region of over 100000 bytes are too few (fewer than length / 2000).
    std::vector<uint8_t> tail(100000 - 40 * 417, 0x20);
    EXPECT_NE(AnalysisErrorOf(Concat({LoudStream(40), tail})), "");
}

TEST(AnalyseFile, NotMpegAtAll) {
    std::vector<uint8_t> text(5000, 'a');
    EXPECT_EQ(AnalysisErrorOf(text), "查找有效的 MPEG 头部失败 - 这不是一个 MP3 文件！");
}

// A CBR stream in which `strays` frames carry a 320 kbit/s header: over
// a frame of their own (real) or over the start of a 128 kbit/s frame, whose
// next 1044 bytes then hold no frame where the header says (damage).
std::vector<uint8_t> CbrWithStrays(int total, int strays, bool xing, bool real = false) {
    THeaderFields odd;
    odd.BitrateIndex = 14;
    std::vector<std::vector<uint8_t>> parts;
    if (xing) parts.push_back(test::XingFrame());
    const auto normal = LoudFrame();
    auto stray = LoudFrame(odd);
    if (!real) {
        auto damaged = normal;
        std::copy(stray.begin(), stray.begin() + 4, damaged.begin());
        stray = damaged;
    }
    const int every = total / strays;
    for (int i = 0; i < total; ++i) parts.push_back(i % every == every / 2 ? stray : normal);
    return test::ConcatAll(parts);
}

// Damage that announces another bitrate is left out as missing headers once
// the advanced CBR detection forces the dominant bitrate; without the
// rescan each stray swallows the two frames after it. Real frames of
// another bitrate, each followed by the next, are kept: the file is VBR.
TEST(AnalyseFile, ForcedBitrateRescanKeepsACbrFileCbr) {
    const TFileModel fixed = Analyse(CbrWithStrays(10000, 50, false));
    EXPECT_FALSE(IsVBR(fixed));
    EXPECT_EQ(fixed.FrameCount, 9950);
    EXPECT_EQ(fixed.MissingHeaderCount, 50);

    const TFileModel stays = Analyse(CbrWithStrays(10000, 100, false));
    EXPECT_TRUE(IsVBR(stays));
    EXPECT_EQ(stays.FrameCount, 9800);

    const TFileModel withXing = Analyse(CbrWithStrays(10000, 50, true));
    EXPECT_TRUE(IsVBR(withXing));
    EXPECT_EQ(withXing.FrameCount, 9900);

    TAnalysisOptions plain;
    plain.SmartCBR = false;
    const TFileModel off = Analyse(CbrWithStrays(10000, 50, false), QuietCaller(), plain);
    EXPECT_TRUE(IsVBR(off));

    const TFileModel real = Analyse(CbrWithStrays(10000, 50, false, true));
    EXPECT_TRUE(IsVBR(real));
    EXPECT_EQ(real.FrameCount, 10000);
    EXPECT_EQ(real.MissingHeaderCount, 0);
    EXPECT_EQ(real.StreamChangeCount, 50);
}

TEST(AnalyseFile, ReadyMadeFrames) {
    const TFileModel cbr = Analyse(LoudStream(10));
    EXPECT_EQ(BitrateIndexOf(cbr.NewVBRHeader.Header), 3u);
    EXPECT_EQ(cbr.NewVBRHeader.FrameSize, 156u);
    EXPECT_FALSE(cbr.NewVBRHeader.HasCRC);
    EXPECT_EQ(cbr.SilentFrameHeader.FrameSize, 417u);
    EXPECT_EQ(cbr.SilentFrameHeader.Bitrate, 128);

    THeaderFields odd;
    odd.BitrateIndex = 5;
    odd.HasCRC = true;
    THeaderFields crc;
    crc.HasCRC = true;
    const TFileModel vbr =
        Analyse(Concat({LoudStream(10, crc), LoudFrame(odd), LoudStream(10, crc)}));
    ASSERT_TRUE(IsVBR(vbr));
    const TFrameHeader& h = vbr.SilentFrameHeader;
    EXPECT_EQ(h.Bitrate, 32);
    EXPECT_EQ(h.FrameSize, 104u);
    EXPECT_TRUE(h.HasCRC);
    const uint8_t* f = vbr.SilentFrame.data();
    EXPECT_EQ(FrameCRC(h, f, h.FrameSize), StoredCRC(f));
    for (uint32_t i = h.SideInfoOffset; i < h.MainDataOffset; ++i) EXPECT_EQ(f[i], 0) << i;
    for (uint32_t i = h.MainDataOffset; i < h.FrameSize; ++i) EXPECT_EQ(f[i], 0xFF) << i;
}

TEST(OpenFile, MapsAnalysesAndRecordsSizeAndTime) {
    test::TTempDir dir;
    const auto path = dir.Write("song.mp3", LoudStream(12));
    const TFileModel m = OpenFile(path, {}, QuietCaller());
    EXPECT_EQ(m.FrameCount, 12);
    EXPECT_EQ(m.FileSize, 12 * 417u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(m.FileTime.Seconds, st.st_mtim.tv_sec);
}

// Every real-world file either analyses or is refused with one of the texts
// the analysis documents; nothing else may escape.
TEST(OpenFile, RealWorldCorpus) {
    const test::TCorpusFiles files = test::CorpusFilesWith({".mp3", ".wav"});
    MIVELO_SKIP_WITHOUT(files);
    const std::set<std::string> refusals = {
        "查找有效的 MPEG 头部失败 - 这不是一个 MP3 文件！",
        "分析文件出错 - 可能不是一个 MPEG 音频文件",
    };
    int analysed = 0;
    for (const auto& file : files.Paths) {
        const std::string path = file.string();
        try {
            const TFileModel m = OpenFile(path, {}, QuietCaller());
            ++analysed;
            // Fewer than five frames only when they are the whole stream.
            EXPECT_TRUE(m.FrameCount >= 5 ||
                        (m.FrameCount >= 1 && m.MissingHeaderCount == 0 && !m.JunkBeforeAudio))
                << path;
            EXPECT_LE(m.Frames[m.FrameCount].Offset, m.FileSize) << path;
            for (int i = 0; i < m.FrameCount; ++i)
                ASSERT_LE(uint64_t{m.Frames[i].Offset} + m.Frames[i].Size, m.FileSize) << path;
        } catch (const TUserError& e) {
            const std::string text = e.what();
            const bool documented = refusals.count(text) > 0 ||
                                    text.starts_with("创建文件映象失败 - ") ||
                                    text == BuiltInText(TText::EmptyFile);
            EXPECT_TRUE(documented) << path << ": " << text;
        }
    }
    EXPECT_GT(analysed, 20);
}

} // namespace
} // namespace mivelo
