/*
 * Checks how the four bytes of an MPEG audio header become a word, how that word decodes into
 * rates, sizes and offsets, and how frame counts and times convert into each other.
 * BuildHeaderWord packs a THeaderFields into a word, DecodeFrameHeader unpacks it, and the result
 * is compared with the numbers in the case tables. The conversion tests then take decoded headers
 * as their reference. Rejected words and references without samples per frame have tests of their
 * own, because callers depend on what is left behind or returned there.
 */
#include "mpeg/FrameHeader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/FrameBuilder.h"

namespace mivelo {
namespace {

using test::BuildHeaderWord;
using test::THeaderFields;

TEST(HeaderWord, BytesReadLittleEndian) {
    // The first byte in memory lands in the lowest eight bits, so the shifts in these tests count
    // from that end: the third byte, 0x90, fills bits 16 to 23, and its upper half, bitrate index
    // 9, bits 20 to 23.
    const uint8_t bytes[4] = {0xFF, 0xFB, 0x90, 0x64};
    const uint32_t word = ReadWord(bytes);
    EXPECT_EQ(word, 0x6490FBFFu);
    EXPECT_EQ(word & SyncMask, SyncMask);
    uint8_t back[4] = {};
    WriteWord(back, word);
    EXPECT_EQ(0, std::memcmp(back, bytes, 4));
    EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
}

// The builder others use must put every field where the decoder looks.
TEST(HeaderWord, BuilderPlacesEveryField) {
    // The fields not set here keep their defaults, so the expected word pins those too: MPEG-1
    // Layer III, bitrate index 9, sample rate index 0, joint stereo, no CRC. Tests that build
    // frames from {} depend on them.
    THeaderFields f;
    f.ModeExtension = 2;
    f.Original = true;
    EXPECT_EQ(BuildHeaderWord(f), 0x6490FBFFu);

    f = {};
    f.Version = VersionMpeg2;
    f.Layer = Layer1;
    f.BitrateIndex = 0xA;
    f.SampleRateIndex = 2;
    f.Padding = true;
    f.HasCRC = true;
    f.Mode = ModeDualChannel;
    f.ModeExtension = 1;
    f.Private = true;
    f.Copyright = true;
    f.Emphasis = 3;
    const uint32_t w = BuildHeaderWord(f);
    EXPECT_EQ(w & SyncMask, SyncMask);
    EXPECT_EQ((w >> 11) & 3, VersionMpeg2);
    EXPECT_EQ((w >> 9) & 3, Layer1);
    // The protection bit is inverted: 0 announces a CRC, 1 says there is none.
    EXPECT_EQ((w >> 8) & 1, 0u);
    EXPECT_EQ(BitrateIndexOf(w), 0xAu);
    EXPECT_EQ(SampleRateIndexOf(w), 2u);
    EXPECT_TRUE(PaddingOf(w));
    EXPECT_EQ((w >> 16) & 1, 1u);
    // The mode fills the top two bits of the word, so the shift alone isolates it and no mask is
    // needed.
    EXPECT_EQ(w >> 30, ModeDualChannel);
    EXPECT_EQ((w >> 28) & 3, 1u);
    EXPECT_EQ((w >> 26) & 3, 2u); // copyright set, original clear
    EXPECT_EQ((w >> 24) & 3, 3u);
    // Ties the builder to the decoder: a built frame must be as long as its own header announces,
    // or the next header in a joined stream would not be where a scan expects it.
    EXPECT_EQ(test::MakeFrame(f).size(), test::DecodeFields(f).FrameSize);
}

// Fields is the input, the members after it are the expected results. Bitrate is in kbit/s and
// SampleRate in Hz; the sizes and offsets are in bytes from the start of the frame, header
// included.
struct TDecodeCase {
    const char* Name;
    THeaderFields Fields;
    uint16_t Bitrate;
    uint32_t SampleRate;
    uint32_t FrameSize;
    uint32_t SideInfoOffset;
    uint32_t MainDataOffset;
};

THeaderFields Fields(uint8_t version, uint8_t layer, uint8_t bitrateIndex, uint8_t rateIndex,
                     uint8_t mode, bool crc = false, bool padding = false) {
    THeaderFields f;
    f.Version = version;
    f.Layer = layer;
    f.BitrateIndex = bitrateIndex;
    f.SampleRateIndex = rateIndex;
    f.Mode = mode;
    f.HasCRC = crc;
    f.Padding = padding;
    return f;
}

class DecodeFrameHeaderValid : public testing::TestWithParam<TDecodeCase> {};

TEST_P(DecodeFrameHeaderValid, Fields) {
    const TDecodeCase& c = GetParam();
    const uint32_t word = BuildHeaderWord(c.Fields);
    TFrameHeader H;
    // Stops the case here on a rejected word, so that the comparisons below do not report fields
    // that were not filled in.
    ASSERT_TRUE(DecodeFrameHeader(H, word));
    EXPECT_EQ(H.Header, word);
    EXPECT_EQ(H.Version, c.Fields.Version);
    EXPECT_EQ(H.Layer, c.Fields.Layer);
    EXPECT_EQ(H.Bitrate, c.Bitrate);
    EXPECT_EQ(H.SampleRate, c.SampleRate);
    EXPECT_EQ(H.FrameSize, c.FrameSize);
    EXPECT_EQ(H.SideInfoOffset, c.SideInfoOffset);
    EXPECT_EQ(H.MainDataOffset, c.MainDataOffset);
    EXPECT_EQ(H.Mode, c.Fields.Mode);
    EXPECT_EQ(H.HasCRC, c.Fields.HasCRC);
}

// Layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417.96, cut to 417, and
// padding adds one byte. Side information starts at 4, or at 6 behind a CRC. It takes 32 bytes for
// MPEG-1 stereo, 17 for MPEG-1 mono or MPEG-2 stereo and 9 for MPEG-2 mono, so MPEG-1 stereo with
// CRC has its main data at 6 + 32 = 38. The names become test names and must stay unique, made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Headers, DecodeFrameHeaderValid,
    testing::Values(
        TDecodeCase{"L3_128k_44k", Fields(VersionMpeg1, Layer3, 9, 0, ModeJointStereo), 128, 44100,
                    417, 4, 36},
        TDecodeCase{"L3_128k_44k_Padded",
                    Fields(VersionMpeg1, Layer3, 9, 0, ModeJointStereo, false, true), 128, 44100,
                    418, 4, 36},
        TDecodeCase{"L3_320k_48k_CRC", Fields(VersionMpeg1, Layer3, 14, 1, ModeStereo, true), 320,
                    48000, 960, 6, 38},
        TDecodeCase{"L3_Mono_32k", Fields(VersionMpeg1, Layer3, 1, 2, ModeMono), 32, 32000, 144, 4,
                    21},
        // MPEG-2 and 2.5 have 576 samples per Layer III frame and the short side information.
        TDecodeCase{"L3_Mpeg2_Mono_CRC", Fields(VersionMpeg2, Layer3, 8, 0, ModeMono, true), 64,
                    22050, 208, 6, 15},
        TDecodeCase{"L3_Mpeg2_Stereo_160k_16k", Fields(VersionMpeg2, Layer3, 14, 2, ModeStereo),
                    160, 16000, 720, 4, 21},
        TDecodeCase{"L3_Mpeg25_8k_8000", Fields(VersionMpeg25, Layer3, 1, 2, ModeDualChannel), 8,
                    8000, 72, 4, 21},
        TDecodeCase{"L3_Mpeg25_Mono_12000_CRC",
                    Fields(VersionMpeg25, Layer3, 4, 1, ModeMono, true, true), 32, 12000, 193, 6,
                    15},
        // Layer I counts in 4-byte slots, rounded down before the padding slot.
        TDecodeCase{"L1_32k_32k", Fields(VersionMpeg1, Layer1, 1, 2, ModeStereo), 32, 32000, 48, 4,
                    36},
        TDecodeCase{"L1_32k_32k_Padded",
                    Fields(VersionMpeg1, Layer1, 1, 2, ModeStereo, false, true), 32, 32000, 52, 4,
                    36},
        TDecodeCase{"L1_32k_44k_Padded",
                    Fields(VersionMpeg1, Layer1, 1, 0, ModeStereo, false, true), 32, 44100, 36, 4,
                    36},
        TDecodeCase{"L1_448k_32k_Mono_CRC", Fields(VersionMpeg1, Layer1, 14, 2, ModeMono, true),
                    448, 32000, 672, 6, 23},
        TDecodeCase{"L1_Mpeg2_256k_16k", Fields(VersionMpeg2, Layer1, 14, 2, ModeStereo), 256,
                    16000, 768, 4, 21},
        // Layer I and II headers get the Layer III offsets all the same.
        TDecodeCase{"L2_384k_48k", Fields(VersionMpeg1, Layer2, 14, 1, ModeStereo, true), 384,
                    48000, 1152, 6, 38},
        TDecodeCase{"L2_32k_44k_Padded", Fields(VersionMpeg1, Layer2, 1, 0, ModeMono, false, true),
                    32, 44100, 105, 4, 21},
        TDecodeCase{"L2_Mpeg2_8k_16k", Fields(VersionMpeg2, Layer2, 1, 2, ModeMono), 8, 16000, 72,
                    4, 13}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TInvalidCase {
    const char* Name;
    uint32_t Word;
};

class DecodeFrameHeaderInvalid : public testing::TestWithParam<TInvalidCase> {};

// The fields after the failing step keep what they held.
TEST_P(DecodeFrameHeaderInvalid, RejectedAndLaterFieldsUntouched) {
    TFrameHeader H;
    // Marker values unlike the offsets of the valid cases, so that a write before the rejection
    // would show.
    H.FrameSize = 12345;
    H.SideInfoOffset = 77;
    H.MainDataOffset = 88;
    EXPECT_FALSE(DecodeFrameHeader(H, GetParam().Word));
    // The word itself is stored even when decoding fails, so Header alone does not tell that the
    // other fields are valid.
    EXPECT_EQ(H.Header, GetParam().Word);
    EXPECT_EQ(H.FrameSize, 12345u);
    EXPECT_EQ(H.SideInfoOffset, 77u);
    EXPECT_EQ(H.MainDataOffset, 88u);
}

constexpr uint32_t Base = 0x6490FBFF; // MPEG-1 Layer III 128 kbit/s 44100 Hz

// Each word is Base with a field overwritten in place: version in bits 11 and 12, layer in 9 and
// 10, sample rate index in 18 and 19, bitrate index in 20 to 23. Fields that need a value other
// than all ones are cleared first. The last case clears version and bitrate index and sets both
// layer bits, which makes free format under MPEG-2.5 Layer I.
INSTANTIATE_TEST_SUITE_P(
    Codes, DecodeFrameHeaderInvalid,
    testing::Values(TInvalidCase{"ReservedVersion", (Base & ~(3u << 11)) | (1u << 11)},
                    TInvalidCase{"ReservedLayer", Base & ~(3u << 9)},
                    TInvalidCase{"SampleRateIndex3", Base | (3u << 18)},
                    TInvalidCase{"FreeFormat", Base & ~(15u << 20)},
                    TInvalidCase{"BitrateIndex15", Base | (15u << 20)},
                    TInvalidCase{"Mpeg25FreeFormatLayer1",
                                 (Base & ~(3u << 11) & ~(15u << 20)) | (3u << 9)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DecodeFrameHeader, IgnoresSyncAndEmphasis) {
    TFrameHeader H;
    // Clears the first eight sync bits. A true result therefore does not prove that the word came
    // from a frame start; the sync has to be checked separately.
    EXPECT_TRUE(DecodeFrameHeader(H, Base & ~0xFFu));
    EXPECT_TRUE(DecodeFrameHeader(H, Base | (2u << 24)));
}

TFrameHeader Decoded(uint8_t version, uint8_t layer, uint8_t bitrateIndex, uint8_t rateIndex) {
    return test::DecodeFields(Fields(version, layer, bitrateIndex, rateIndex, ModeStereo));
}

// Three independent inputs, Frames, Seconds and Ms, each followed by what it must convert to.
// Frames is used twice, for seconds and for milliseconds.
struct TConversionCase {
    const char* Name;
    TFrameHeader Ref;
    uint32_t Frames, FramesToSecondsResult, FramesToMsResult;
    uint32_t Seconds, SecondsToFramesResult;
    uint32_t Ms, MsToFramesResult;
};

class Conversions : public testing::TestWithParam<TConversionCase> {};

// Only SecondsToFrames rounds up; the other three round down. At 44100 Hz, 38 frames last 992.6 ms
// and give 0 s and 992 ms, while one second is 38.28 frames and gives 39, but 1000 ms give 38. A
// trip there and back can therefore lose a frame.
TEST_P(Conversions, FramesAndTime) {
    const TConversionCase& c = GetParam();
    EXPECT_EQ(FramesToSeconds(c.Ref, c.Frames), c.FramesToSecondsResult);
    EXPECT_EQ(FramesToMs(c.Ref, c.Frames), c.FramesToMsResult);
    EXPECT_EQ(SecondsToFrames(c.Ref, c.Seconds), c.SecondsToFramesResult);
    EXPECT_EQ(MsToFrames(c.Ref, c.Ms), c.MsToFramesResult);
}

INSTANTIATE_TEST_SUITE_P(
    References, Conversions,
    testing::Values(
        // 1152 samples at 44100 Hz: 26.12 ms a frame.
        TConversionCase{"L3_44k", Decoded(VersionMpeg1, Layer3, 9, 0), 38, 0, 992, 1, 39, 1000, 38},
        TConversionCase{"L3_44k_Hour", Decoded(VersionMpeg1, Layer3, 9, 0), 137812, 3599, 3599986,
                        3600, 137813, 3600000, 137812},
        TConversionCase{"L3_44k_Zero", Decoded(VersionMpeg1, Layer3, 9, 0), 0, 0, 0, 0, 0, 25, 0},
        // Past 2^32 samples (about 27 hours): the products stay in 64 bits.
        TConversionCase{"L3_44k_Long", Decoded(VersionMpeg1, Layer3, 9, 0), 4000000, 104489,
                        104489795, 104490, 4000008, 104489796, 4000000},
        // 576 samples at 22050 Hz.
        TConversionCase{"L3_Mpeg2_22k", Decoded(VersionMpeg2, Layer3, 8, 0), 1, 0, 26, 1, 39, 27,
                        1},
        // 384 samples at 48000 Hz: exactly 125 frames a second, no rounding up.
        TConversionCase{"L1_48k", Decoded(VersionMpeg1, Layer1, 1, 1), 125, 1, 1000, 1, 125, 999,
                        124},
        TConversionCase{"L2_Mpeg25_8k", Decoded(VersionMpeg25, Layer2, 1, 2), 7, 1, 1008, 2, 14,
                        144, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

// A reference whose version and layer have no samples per frame: one frame for
// any time, no frames for any milliseconds, and no division by zero.
TEST(Conversions, ReferenceWithoutSamplesPerFrame) {
    TFrameHeader H;
    // With a usable sample rate, the samples per frame are the one factor that is zero.
    H.SampleRate = 44100;
    // The first element names the pair type that the second pair of braces is converted to. Each
    // pass spoils one of the two fields and keeps the other valid.
    for (auto [version, layer] :
         {std::pair{VersionReserved, Layer3}, {VersionMpeg1, LayerReserved}}) {
        H.Version = version;
        H.Layer = layer;
        // Differs from a normal reference, where zero seconds give zero frames.
        EXPECT_EQ(SecondsToFrames(H, 0), 1u);
        EXPECT_EQ(SecondsToFrames(H, 500), 1u);
        EXPECT_EQ(MsToFrames(H, 1000), 0u);
        EXPECT_EQ(FramesToMs(H, 100), 0u);
    }
}

// The first number is multiplied by the second and divided by the third: 10 * 3 / 4 is 7.5, so 7
// or, rounded up, 8. An exact quotient such as 12 * 3 / 4 = 9 must not be raised.
TEST(MulDiv, SixtyFourBitIntermediate) {
    EXPECT_EQ(MulDivU(10, 3, 4), 7u);
    EXPECT_EQ(MulDivUpU(10, 3, 4), 8u);
    EXPECT_EQ(MulDivUpU(12, 3, 4), 9u);
    EXPECT_EQ(MulDivUpU(0, 3, 4), 0u);
    EXPECT_EQ(MulDivU(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(MulDivUpU(0xFFFFFFFFu, 2, 3), 2863311530u);
    // The largest operands: even with the divisor less one added for rounding up, the product
    // stays below 2^64.
    EXPECT_EQ(MulDivUpU(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
}

} // namespace
} // namespace mivelo
