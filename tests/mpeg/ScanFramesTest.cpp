/*
 * Runs ScanFrames over streams put together in memory and checks the frame table and the counters
 * it leaves in TScanResult. Fixture frames, filler bytes and damaged headers are joined, TScan
 * scans them, and the tests compare offsets, which follow from the 417 bytes of a default frame.
 * They cover how a scan finds its first frame, gets past damage, tells a change of stream from a
 * stray header, and judges silence, reservoir use and CRCs. The table holds more than the frames:
 * an entry after the last one marks where the audio ends, and an incomplete rest takes an entry of
 * its own before that mark.
 */
#include "mpeg/ScanFrames.h"

#include <gtest/gtest.h>

#include "mpeg/FrameCrc.h"
#include "support/RecordingCaller.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Concat;
using test::LoudFrame;
using test::LoudStream;
using test::QuietFrame;
using test::THeaderFields;

// Scans inside the constructor, so the result is complete once the object exists, and an error
// from ScanFrames leaves the constructor. The forced value is a bitrate index, not a rate: 9
// stands for 128 kbit/s in MPEG-1 Layer III.
struct TScan {
    TScanResult s;
    explicit TScan(const std::vector<uint8_t>& bytes, const TAnalysisOptions& options = {},
                   int forced = 0) {
        ScanFrames(s, bytes.data(), static_cast<uint32_t>(bytes.size()), forced, options,
                   QuietCaller());
    }
};

std::vector<uint8_t> Garbage(size_t n, uint8_t seed = 0x11) {
    std::vector<uint8_t> g(n);
    // The mask keeps each byte below 0x80, so 0xFF cannot occur and no sync can begin inside the
    // filler or on its border with the next frame.
    for (size_t i = 0; i < n; ++i) g[i] = static_cast<uint8_t>((i * 13 + seed) & 0x7F);
    return g;
}

TEST(ScanFrames, CleanCbrStream) {
    const auto bytes = LoudStream(20);
    TScan scan(bytes);
    EXPECT_EQ(scan.s.FrameCount, 20);
    EXPECT_EQ(scan.s.MissingHeaderCount, 0);
    EXPECT_FALSE(scan.s.JunkBeforeAudio);
    EXPECT_FALSE(scan.s.LastFrameIncomplete);
    EXPECT_EQ(scan.s.BitrateCounts[9], 20);
    // Runs to 20 inclusive: entry 20 is no frame but the end mark, at 20 * 417 = 8340.
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(scan.s.Frames[i].Offset, 417u * i);
    EXPECT_EQ(scan.s.FirstHeader.FrameSize, 417u);
    // A set bit in ConstantBits stands for a header bit that had the same value in all frames.
    // Here the whole bitrate field, bits 20 to 23, stayed the same.
    EXPECT_EQ(scan.s.ConstantBits & 0xF00000, 0xF00000u);
    EXPECT_EQ(scan.s.ConstantBits & 0x20000, 0u) << "the padding bit is never constant";
    EXPECT_FALSE(IsVBR(scan.s));
    EXPECT_FALSE(scan.s.Frames[0].Silent);
}

TEST(ScanFrames, NoValidHeader) {
    const auto none = Garbage(5000);
    // Starts like a header but is one byte short of the four that a header word needs.
    const std::vector<uint8_t> tiny = {0xFF, 0xFB, 0x90};
    auto freeFormat = LoudFrame();
    freeFormat[2] &= 0x0F; // bitrate index 0
    // Ten good frames behind 1 MiB of filler are still refused, so the search for the first header
    // gives up before it gets that far.
    auto late = Concat({Garbage(0x100000), LoudStream(10)});
    const std::vector<const std::vector<uint8_t>*> inputs = {&none, &tiny, &freeFormat, &late};
    for (const auto* bytes : inputs) {
        TScanResult s;
        try {
            ScanFrames(s, bytes->data(), static_cast<uint32_t>(bytes->size()), 0, {},
                       QuietCaller());
            ADD_FAILURE() << "accepted " << bytes->size() << " bytes";
        } catch (const TUserError& e) {
            // Compares the full text, so changing the message means changing it here too.
            EXPECT_STREQ(e.what(), "查找有效的 MPEG 头部失败 - 这不是一个 MP3 文件！");
        }
    }
}

TEST(ScanFrames, JunkBeforeTheFirstFrame) {
    const auto bytes = Concat({Garbage(100), LoudStream(5)});
    TScan scan(bytes);
    EXPECT_TRUE(scan.s.JunkBeforeAudio);
    EXPECT_EQ(scan.s.Frames[0].Offset, 100u);
    EXPECT_EQ(scan.s.FrameCount, 5);
}

TEST(ScanFrames, GarbageInTheMiddleCountsOneMissingHeader) {
    const auto bytes = Concat({LoudStream(5), Garbage(300), LoudStream(5)});
    TScan scan(bytes);
    EXPECT_EQ(scan.s.FrameCount, 10);
    EXPECT_EQ(scan.s.MissingHeaderCount, 1);
    // The gap is noted under the number of the frame that follows it. Frames 0 to 4 end at 2085,
    // and frame 5 starts 300 bytes later, at 2385.
    EXPECT_EQ(scan.s.MissingHeaderAt[0], 5);
    EXPECT_EQ(scan.s.Frames[5].Offset, 5 * 417u + 300);
    EXPECT_FALSE(scan.s.LastFrameIncomplete);
}

TEST(ScanFrames, AfterAMissingHeaderOnlyAMatchingHeaderResumes) {
    // A valid header of another sample rate inside the garbage is passed over.
    THeaderFields other;
    // Index 1 is 48000 Hz, which makes this frame 384 bytes long. It stands alone, with frames of
    // the old rate behind it, so the scan resumes at 2085 + 50 + 384 = 2519.
    other.SampleRateIndex = 1;
    const auto bytes = Concat({LoudStream(5), Garbage(50), LoudFrame(other), LoudStream(5)});
    TScan scan(bytes);
    EXPECT_EQ(scan.s.FrameCount, 10);
    EXPECT_EQ(scan.s.MissingHeaderCount, 1);
    EXPECT_EQ(scan.s.Frames[5].Offset, 5 * 417u + 50 + LoudFrame(other).size());
}

TEST(ScanFrames, TrailingBytesWithoutHeader) {
    const auto bytes = Concat({LoudStream(6), Garbage(200)});
    TScan scan(bytes);
    EXPECT_EQ(scan.s.FrameCount, 6);
    EXPECT_EQ(scan.s.MissingHeaderCount, 0) << "trailing garbage is not a missing header";
    EXPECT_TRUE(scan.s.LastFrameIncomplete);
    // Entry 6 describes the rest, from 2502 and 200 bytes long, and entry 7 is the end mark at the
    // file size. FrameCount includes neither.
    EXPECT_EQ(scan.s.Frames[6].Offset, 6 * 417u);
    EXPECT_EQ(scan.s.Frames[6].Size, 200u);
    EXPECT_EQ(scan.s.Frames[7].Offset, bytes.size());
}

// What follows the last frame is a truncated frame only while it can be the
// start of one: a rest longer than the largest frame the first header allows
// (320 kbit/s with padding, 1045 bytes at 44.1 kHz) is damage, reported as a
// missing header at its start.
TEST(ScanFrames, TrailingRestLongerThanAFrameIsAMissingHeader) {
    struct {
        const char* name;
        size_t rest;
        bool incomplete;
    } const cases[] = {
        {"200 bytes", 200, true},
        {"as long as the largest frame", 1045, true},
        {"one byte longer", 1046, false},
        {"60 KB", 60000, false},
    };
    for (const auto& c : cases) {
        const auto bytes = Concat({LoudStream(6), Garbage(c.rest)});
        TScan scan(bytes);
        EXPECT_EQ(scan.s.FrameCount, 6) << c.name;
        EXPECT_EQ(scan.s.LastFrameIncomplete, c.incomplete) << c.name;
        EXPECT_EQ(scan.s.MissingHeaderCount, c.incomplete ? 0 : 1) << c.name;
        // In all four cases entry 6 starts where the good audio stops, at 2502, so a long damaged
        // rest is not counted into the last frame.
        EXPECT_EQ(scan.s.Frames[6].Offset, 6 * 417u) << c.name;
        if (!c.incomplete) {
            EXPECT_EQ(scan.s.MissingHeaderAt[0], 6) << c.name;
        }
    }
}

TEST(ScanFrames, TruncatedLastFrame) {
    auto bytes = LoudStream(6);
    // Leaves a valid sixth header with 317 of its 417 bytes. The frame is not counted, but its
    // entry keeps the size that is really there.
    bytes.resize(bytes.size() - 100);
    TScan scan(bytes);
    EXPECT_EQ(scan.s.FrameCount, 5);
    EXPECT_TRUE(scan.s.LastFrameIncomplete);
    EXPECT_EQ(scan.s.Frames[5].Offset, 5 * 417u);
    EXPECT_EQ(scan.s.Frames[5].Size, 317u);
    EXPECT_EQ(scan.s.Frames[6].Offset, bytes.size());
}

TEST(ScanFrames, XingFrameIsNotPartOfTheTable) {
    for (const char* tag : {"Xing", "Info"}) {
        const auto xing = test::XingFrame({}, tag);
        const auto bytes = Concat({xing, LoudStream(5)});
        TScan scan(bytes);
        EXPECT_TRUE(scan.s.HasVBRHeader);
        EXPECT_EQ(scan.s.HasXing, std::string(tag) == "Xing");
        EXPECT_EQ(scan.s.HasInfo, std::string(tag) == "Info");
        EXPECT_EQ(scan.s.FrameCount, 5);
        // The tag frame takes the first 417 bytes. The audio table starts behind it, and those
        // bytes do not count as junk.
        EXPECT_EQ(scan.s.Frames[0].Offset, 417u);
        EXPECT_FALSE(scan.s.JunkBeforeAudio);
        EXPECT_EQ(0, std::memcmp(scan.s.VBRFrame.data(), xing.data(), xing.size()));
    }
}

TEST(ScanFrames, XingFrameWithCrcAndTheTagTwoBytesEarly) {
    THeaderFields crc;
    crc.HasCRC = true;
    const TFrameHeader h = test::DecodeFields(crc);
    auto xing = QuietFrame(crc);
    // With a CRC the main data starts at 38, so the tag goes to 36, where it would be in a frame
    // without one. The scan must look in both places.
    std::memcpy(xing.data() + h.MainDataOffset - 2, "Xing", 4);
    const auto bytes = Concat({xing, LoudStream(5)});
    TScan scan(bytes);
    ASSERT_TRUE(scan.s.HasXing);
    // The kept copy is turned into a frame without CRC: its protection bit is set and its main
    // data offset is 36 again, which matches where the tag already stands.
    EXPECT_FALSE(scan.s.VBRFrameHeader.HasCRC);
    EXPECT_EQ(scan.s.VBRFrame[1] & 1, 1) << "the copy carries no CRC";
    EXPECT_EQ(
        0, std::memcmp(scan.s.VBRFrame.data() + scan.s.VBRFrameHeader.MainDataOffset, "Xing", 4));
}

TEST(ScanFrames, XingFrameFollowedByJunk) {
    const auto bytes = Concat({test::XingFrame(), Garbage(77), LoudStream(5)});
    TScan scan(bytes);
    EXPECT_TRUE(scan.s.HasXing);
    EXPECT_TRUE(scan.s.JunkBeforeAudio);
    EXPECT_EQ(scan.s.Frames[0].Offset, 417u + 77);
}

TEST(ScanFrames, OneFrameOfAnotherBitrateMakesTheFileVbr) {
    THeaderFields other;
    other.BitrateIndex = 14; // 320 kbit/s: index 1110 against 1001
    const auto bytes = Concat({LoudStream(5), LoudFrame(other), LoudStream(5)});
    TScan scan(bytes);
    EXPECT_EQ(scan.s.FrameCount, 11);
    EXPECT_TRUE(IsVBR(scan.s));
    // 1110 and 1001 differ in the lower three bits, so only the top bit of the field stays
    // constant and the expected value is 1000.
    EXPECT_EQ((scan.s.ConstantBits >> 20) & 0xF, 0b1111u & ~(0b1110u ^ 0b1001u));
}

// A header of another bitrate over the start of a frame (damage: what
// follows it is no frame) is skipped under a forced bitrate; a real frame of
// that bitrate, followed by the next frame, is audio and kept.
TEST(ScanFrames, ForcedBitrateSkipsOnlyWhatDoesNotChain) {
    THeaderFields other;
    other.BitrateIndex = 14;
    auto stray = LoudFrame();
    const auto odd = LoudFrame(other);
    // Only the header is replaced; the frame keeps its 417 bytes. A jump of 1044 bytes lands
    // inside the second frame after it, where no header starts, so the chain breaks.
    std::copy(odd.begin(), odd.begin() + 4, stray.begin()); // announces 1044 bytes
    const auto damaged = Concat({LoudStream(5), stray, LoudStream(10)});
    TScan skipped(damaged, {}, 9);
    // The 15 intact frames remain, and the stray one costs a single missing header.
    EXPECT_EQ(skipped.s.FrameCount, 15);
    EXPECT_EQ(skipped.s.MissingHeaderCount, 1);
    EXPECT_FALSE(IsVBR(skipped.s));
    EXPECT_EQ(skipped.s.StreamChangeCount, 0);

    const auto real = Concat({LoudStream(5), LoudFrame(other), LoudStream(10)});
    TScan kept(real, {}, 9);
    // The same header on a frame of its real length leads to the next header, so forcing a bitrate
    // does not remove it.
    EXPECT_EQ(kept.s.FrameCount, 16);
    EXPECT_EQ(kept.s.MissingHeaderCount, 0);
    EXPECT_TRUE(IsVBR(kept.s));
    ASSERT_EQ(kept.s.StreamChangeCount, 1) << "the return to the forced bitrate is no change";
    EXPECT_EQ(kept.s.StreamChanges[0].Frame, 5);
    EXPECT_EQ(BitrateIndexOf(kept.s.StreamChanges[0].Header), 14u);
}

// Frames of another sample rate that follow each other to the end of the
// region, or for eight frames, are a stream of their own: followed whatever
// the sample-rate mask says, and noted as a change. A shorter run between
// damage is not.
TEST(ScanFrames, AChainedRunOfAnotherSampleRateIsFollowed) {
    THeaderFields other;
    other.SampleRateIndex = 1;
    // A run that reaches the end counts at any length, even a single frame; one that ends earlier
    // needs eight. In the third case going over and coming back are two changes. In the last, the
    // seven frames are dropped together with the garbage behind them, which leaves 10 frames and
    // one missing header.
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t frames, missing, changes;
    } const cases[] = {
        {"five to the end", Concat({LoudStream(5), LoudStream(5, other)}), 10, 0, 1},
        {"one to the end", Concat({LoudStream(5), LoudStream(1, other)}), 6, 0, 1},
        {"eight, then back", Concat({LoudStream(5), LoudStream(8, other), LoudStream(5)}), 18, 0,
         2},
        {"seven between garbage",
         Concat({LoudStream(5), LoudStream(7, other), Garbage(300), LoudStream(5)}), 10, 1, 0},
    };
    for (const auto& c : cases) {
        TScan strict(c.bytes);
        EXPECT_EQ(strict.s.FrameCount, c.frames) << c.name;
        EXPECT_EQ(strict.s.MissingHeaderCount, c.missing) << c.name;
        EXPECT_EQ(strict.s.StreamChangeCount, c.changes) << c.name;
        if (c.changes > 0) {
            EXPECT_EQ(strict.s.StreamChanges[0].Frame, 5) << c.name;
            EXPECT_EQ(SampleRateIndexOf(strict.s.StreamChanges[0].Header), 1u) << c.name;
        }
    }
    // Allowing patched streams gives the same table for this input, and the change is still noted.
    TAnalysisOptions patched;
    patched.AllowPatchedStreams = true;
    TScan allowed(cases[0].bytes, patched);
    EXPECT_EQ(allowed.s.FrameCount, 10);
    EXPECT_EQ(allowed.s.MissingHeaderCount, 0);
    EXPECT_EQ(allowed.s.StreamChangeCount, 1);
}

TEST(ScanFrames, SilenceFromSideInformationAtEveryLevel) {
    for (int level = 0; level <= 2; ++level) {
        for (bool fast : {false, true}) {
            TAnalysisOptions options;
            options.TrimAggressivity = level;
            options.FastSilenceDetection = fast;
            // The last frame follows a loud one, so its silence must come from its own side
            // information and not from its neighbour.
            const auto bytes = Concat({QuietFrame(), QuietFrame(), LoudStream(3), QuietFrame()});
            TScan scan(bytes, options);
            ASSERT_EQ(scan.s.FrameCount, 6);
            EXPECT_TRUE(scan.s.Frames[0].Silent);
            EXPECT_TRUE(scan.s.Frames[1].Silent);
            EXPECT_FALSE(scan.s.Frames[2].Silent);
            EXPECT_FALSE(scan.s.Frames[4].Silent);
            EXPECT_TRUE(scan.s.Frames[5].Silent);
        }
    }
}

TEST(ScanFrames, LastFrameIsSilentWhenTheOneBeforeIs) {
    // The last frame is loud, yet it takes over the verdict of the quiet frame before it.
    const auto bytes = Concat({LoudStream(3), QuietFrame(), LoudFrame()});
    TScan scan(bytes);
    EXPECT_TRUE(scan.s.Frames[3].Silent);
    EXPECT_TRUE(scan.s.Frames[4].Silent);
}

TEST(ScanFrames, ConstantMainDataIsSilentAtThePreciseLevel) {
    const TFrameHeader h = test::DecodeFields({});
    test::TFrameContent content;
    // Side information that is not zero keeps the frame from passing as silent on that ground
    // alone. Clearing the first two bytes sets main_data_begin to 0, so the frame borrows nothing
    // from earlier ones and its own main data decides.
    content.SideInfo.assign(h.MainDataOffset - h.SideInfoOffset, 0x5A);
    content.SideInfo[0] = 0;
    content.SideInfo[1] = 0;
    content.Fill = 0x55;
    const auto filled = test::MakeFrame({}, content);
    const auto bytes = Concat({filled, LoudStream(3)});
    TScan scan(bytes);
    EXPECT_TRUE(scan.s.Frames[0].Silent);
    EXPECT_FALSE(scan.s.Frames[1].Silent);
}

TEST(ScanFrames, DominantByteShareByLevel) {
    // Main data 60% one value: silent for "very aggressive" (>= 20/256) and
    // "aggressive" (>= 150/256), not for the precise level.
    const TFrameHeader h = test::DecodeFields({});
    test::TFrameContent content;
    content.SideInfo.assign(h.MainDataOffset - h.SideInfoOffset, 0x5A);
    content.SideInfo[0] = 0;
    content.SideInfo[1] = 0;
    const uint32_t n = h.FrameSize - h.MainDataOffset;
    // Three of every five bytes are 0x77, and the counter hits that value once more at i = 119.
    // That makes 230 of 381 bytes, or 154 in 256, just above the limit of 150, so a slightly
    // thinner mix would fail at level 1.
    for (uint32_t i = 0; i < n; ++i) content.MainData.push_back(i % 5 < 3 ? 0x77 : i & 0xFF);
    const auto frame = test::MakeFrame({}, content);
    const auto bytes = Concat({frame, LoudStream(3)});
    for (int level : {0, 1, 2}) {
        TAnalysisOptions options;
        options.TrimAggressivity = level;
        TScan scan(bytes, options);
        EXPECT_EQ(scan.s.Frames[0].Silent, level > 0) << "level " << level;
    }
}

TEST(ScanFrames, Reservoir) {
    // main_data_begin 9 bits: byte 0 and the top bit of byte 1.
    const TFrameHeader h = test::DecodeFields({});
    const uint32_t mainBytes = h.FrameSize - h.MainDataOffset; // 381
    // Writes the nine bits across two bytes: 511 becomes 0xFF in byte 4 and the top bit of byte 5,
    // while 300 becomes 150 and a clear bit. The other seven bits of byte 5 belong to other fields
    // and are kept.
    auto frameWithBegin = [&](uint32_t begin) {
        auto frame = LoudFrame();
        frame[4] = static_cast<uint8_t>(begin >> 1);
        frame[5] = static_cast<uint8_t>((frame[5] & 0x7F) | ((begin & 1) << 7));
        return frame;
    };
    // Each frame offers 381 bytes of main data. Reaching back 300 needs one earlier frame; 382 and
    // 511 need two. The first frame asks for 300 as well, but has nothing to reach.
    const auto bytes = Concat({frameWithBegin(300), frameWithBegin(300),
                               frameWithBegin(mainBytes + 1), frameWithBegin(511)});
    TScan scan(bytes);
    ASSERT_EQ(scan.s.FrameCount, 4);
    EXPECT_EQ(scan.s.Frames[0].ReservoirFrames, 0) << "nothing before the first frame";
    EXPECT_EQ(scan.s.Frames[1].ReservoirFrames, 1);
    EXPECT_EQ(scan.s.Frames[2].ReservoirFrames, 2);
    EXPECT_EQ(scan.s.Frames[3].ReservoirFrames, 2);
}

TEST(ScanFrames, Mp3ProDetection) {
    // MPEG-2 Layer III stereo 64 kbit/s 22050 Hz: 208-byte frames, 187 bytes of main data.
    THeaderFields mpeg2;
    mpeg2.Version = VersionMpeg2;
    mpeg2.BitrateIndex = 8;
    const TFrameHeader h = test::DecodeFields(mpeg2);
    // Sets how many bits the first channel claims and leaves the second at 0, so the remaining
    // main data is unused. For 12 unused bytes the claim is (187 - 12) * 8 = 1400 bits, stored as
    // 21 in the low six bits of byte 1 and 56 in the high six of byte 2.
    auto frameWithPart23 = [&](uint32_t bits) {
        test::TFrameContent content;
        content.SideInfo.assign(h.MainDataOffset - h.SideInfoOffset, 0);
        // Channel 0 part2_3_length: side-information bits 10-21.
        content.SideInfo[1] = static_cast<uint8_t>(bits >> 6);
        content.SideInfo[2] = static_cast<uint8_t>((bits & 0x3F) << 2);
        for (uint32_t i = 0; i + h.MainDataOffset < h.FrameSize; ++i)
            content.MainData.push_back(static_cast<uint8_t>(i * 7 + 3));
        return test::MakeFrame(mpeg2, content);
    };
    const uint32_t mainBytes = h.FrameSize - h.MainDataOffset;
    struct TCase {
        uint8_t Version;
        uint32_t UnusedBytes;
        bool Mp3Pro;
    } cases[] = {{VersionMpeg2, 12, true}, {VersionMpeg2, 9, false}, {VersionMpeg25, 40, false}};
    for (const auto& c : cases) {
        // The lambda holds mpeg2 by reference, so this changes the version of the frames it builds
        // next. Twelve unused bytes count as a sign of mp3PRO and nine do not; MPEG-2.5 is not
        // reported even with a larger gap.
        mpeg2.Version = c.Version;
        std::vector<std::vector<uint8_t>> frames;
        for (int i = 0; i < 10; ++i)
            frames.push_back(frameWithPart23((mainBytes - c.UnusedBytes) * 8));
        TScan scan(test::ConcatAll(frames));
        ASSERT_EQ(scan.s.FrameCount, 10);
        EXPECT_EQ(scan.s.IsMp3PRO, c.Mp3Pro) << c.UnusedBytes;
    }
}

TEST(ScanFrames, LayerIFramesSmallerThanTheirMainDataOffsetAreRejected) {
    THeaderFields layer1;
    layer1.Layer = Layer1;
    // 12 * 32000 / 44100 gives 8 slots of 4 bytes, so the frame ends at 32, before the stereo main
    // data offset of 36.
    layer1.BitrateIndex = 1; // 32 kbit/s at 44100 Hz: 32-byte frames
    layer1.Mode = ModeStereo;
    std::vector<uint8_t> frame(32, 0x21);
    const uint32_t word = test::BuildHeaderWord(layer1);
    WriteWord(frame.data(), word);
    const auto bytes = Concat({frame, frame, frame, frame, frame, frame});
    TScan scan(bytes);
    // The headers are valid, so the scan does not throw; it returns with an empty table. Callers
    // must be ready for a FrameCount of 0.
    EXPECT_EQ(scan.s.FrameCount, 0);
}

TEST(ScanFrames, CrcErrorsAreCounted) {
    THeaderFields crc;
    crc.HasCRC = true;
    auto good = LoudFrame(crc);
    auto bad = LoudFrame(crc, 3);
    // Byte 5 belongs to the stored CRC, right behind the header, so the stored value no longer
    // fits the frame. The frame stays in the table and only the error count rises.
    bad[5] ^= 0xFF;
    const auto bytes = Concat({good, bad, good});
    TScan scan(bytes);
    EXPECT_EQ(scan.s.FrameCount, 3);
    EXPECT_EQ(scan.s.CRCErrorCount, 1);
    EXPECT_EQ(scan.s.Frames[0].CRC, StoredCRC(good.data()));
}

using test::TRecordingCaller;

TEST(ScanFrames, ProgressPumpAndStop) {
    const auto bytes = LoudStream(3000);
    TRecordingCaller caller;
    TScanResult s;
    ScanFrames(s, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, {}, caller);
    EXPECT_EQ(s.FrameCount, 3000);
    // The caller is pumped once per 1024 frames, so 3000 frames give two pumps, and a stop request
    // can take effect only at one of them.
    EXPECT_EQ(caller.Pumps, 2) << "after frames 1023 and 2047";
    ASSERT_FALSE(caller.Bars.empty());
    EXPECT_EQ(caller.Bars.front(), 0);
    // The scan moves the bar no further than 62, even when it has read the whole file.
    EXPECT_EQ(caller.Bars.back(), 62);
    EXPECT_TRUE(std::is_sorted(caller.Bars.begin(), caller.Bars.end()));
    EXPECT_EQ(std::adjacent_find(caller.Bars.begin(), caller.Bars.end()), caller.Bars.end())
        << "the bar is written only when it changes";

    TRecordingCaller stopping;
    // The request comes with the first pump, and the scan must then end with an error instead of
    // returning a partial table.
    stopping.StopAfterPumps = 1;
    try {
        ScanFrames(s, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, {}, stopping);
        ADD_FAILURE() << "not stopped";
    } catch (const TUserError& e) {
        EXPECT_STREQ(e.what(), "用户请求停止");
    }
}

TEST(ScanFrames, TableGrowsWithTheFile) {
    // Many small frames: far more than any first guess from a large first frame.
    THeaderFields big;
    big.BitrateIndex = 14;
    THeaderFields small;
    small.BitrateIndex = 1;
    TAnalysisOptions options;
    // The first frame has 1044 bytes and the others 104. Dividing the file size by the first frame
    // size would give about 1990 entries for 20001 frames, so the table has to grow during the
    // scan.
    const auto bytes = Concat({LoudFrame(big), LoudStream(20000, small)});
    TScan scan(bytes, options);
    EXPECT_EQ(scan.s.FrameCount, 20001);
    // Two entries beyond the frames: one for an incomplete rest and one for the end mark.
    EXPECT_GE(scan.s.Frames.size(), 20003u);
}

TEST(IsConstantFill, WordPositions) {
    alignas(4) uint8_t run[64];
    std::memset(run, 0xAB, sizeof run);
    EXPECT_TRUE(IsConstantFill(run, 64, 0xABABABAB));
    // Starts at an odd address. The pattern repeats one byte four times, so it matches at whatever
    // position the comparison begins.
    EXPECT_TRUE(IsConstantFill(run + 1, 40, 0xABABABAB));
    run[30] = 0;
    EXPECT_FALSE(IsConstantFill(run, 64, 0xABABABAB));
    EXPECT_FALSE(IsConstantFill(run, 3, 0xABABABAB)) << "too short to compare";
    // The share is scaled to 256: 63 equal bytes out of 64 give 252.
    EXPECT_EQ(DominantByteShare(run, 64), 63u * 256 / 64);
    // An empty run has a share of 0 and must not divide by its length.
    EXPECT_EQ(DominantByteShare(run, 0), 0u);
}

} // namespace
} // namespace mivelo
