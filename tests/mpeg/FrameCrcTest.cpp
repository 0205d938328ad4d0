/*
 * Checks the frame CRC routines for MPEG audio Layers I, II and III against a second CRC that
 * works one bit at a time. Header fields go through the frame builder to become bytes. The
 * reference then walks those bytes, works out which bits are protected, and yields the register
 * value to expect. FrameCRC and StoredCRC return the value in memory order, so their results pass
 * through AsRegister before they meet a reference value, but can be compared directly with each
 * other. Later tests cover shortened buffers, headers with reserved values, and the stored CRCs of
 * whole encoded files.
 */
#include "mpeg/FrameCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/CorpusFiles.h"
#include "support/FrameBuilder.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::MakeFrame;
using test::TFrameContent;
using test::THeaderFields;

// A bit-at-a-time CRC that shares nothing with the unit: the table, the byte
// loop and the region rules below are all written out again here.
class TReferenceCRC {
public:
    // The register's top bit is compared with the incoming bit before the shift discards it, and a
    // difference applies the polynomial. From 0xFFFF, a 1 matches the top bit and gives 0xFFFE,
    // while a 0 differs and gives 0xFFFE ^ 0x8005 = 0x7FFB.
    void Bit(bool bit) {
        const bool feedback = ((crc_ >> 15) & 1) != bit;
        crc_ = static_cast<uint16_t>(crc_ << 1);
        if (feedback) crc_ ^= 0x8005;
    }
    // Bits go in from most to least significant, the same order in which TRegionReader consumes a
    // byte, so whole bytes and bit fields can be mixed in one register.
    void Byte(uint8_t b) {
        for (int k = 7; k >= 0; --k) Bit((b >> k) & 1);
    }
    uint16_t Value() const { return crc_; }

private:
    // The starting value matches the one the CRC16Update tests pass in, and the results are only
    // comparable while the two agree.
    uint16_t crc_ = 0xFFFF;
};

// Reads MSB-first fields from the frame bytes after the CRC field, zeros past
// the end, and feeds every bit it reads to the reference CRC.
class TRegionReader {
public:
    // Both arguments are kept as references, so the frame and the CRC must outlive the reader.
    // Sharing the CRC lets a caller feed the header bytes first and then continue in the same
    // register.
    TRegionReader(const std::vector<uint8_t>& frame, TReferenceCRC& crc)
        : frame_(frame), crc_(crc) {}
    // The bit position counts from byte 6, just after the two CRC bytes. Position 11, for example,
    // is byte 6 + 1 = 7, shifted right by 7 - 3 = 4. Bits past the end still enter the CRC and
    // still advance the position.
    unsigned Read(unsigned width) {
        unsigned v = 0;
        for (unsigned k = 0; k < width; ++k, ++pos_) {
            const size_t byte = 6 + pos_ / 8;
            const bool bit = byte < frame_.size() && ((frame_[byte] >> (7 - pos_ % 8)) & 1);
            crc_.Bit(bit);
            v = (v << 1) | unsigned(bit);
        }
        return v;
    }
    uint32_t Position() const { return pos_; }

private:
    const std::vector<uint8_t>& frame_;
    TReferenceCRC& crc_;
    uint32_t pos_ = 0;
};

// The frame must hold at least six bytes, as the field follows the four header bytes directly.
uint16_t BigEndianAt4(const std::vector<uint8_t>& frame) {
    return static_cast<uint16_t>(frame[4] << 8 | frame[5]);
}

// The unit's result laid out in memory order, read as the big-endian register.
uint16_t AsRegister(uint16_t stored) {
    // Copying the object's bytes keeps this independent of the host's byte order. On a
    // little-endian host a stored 0x3412 lies in memory as 12 34 and comes back as 0x1234.
    uint8_t b[2];
    std::memcpy(b, &stored, 2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

// The standard fixes the output of mt19937 for a given seed, so a failing frame can be produced
// again from its seed alone. Each draw supplies one byte, its low eight bits.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// A frame with a CRC field whose bytes after the header are random.
std::vector<uint8_t> RandomFrame(const THeaderFields& fields, uint32_t seed) {
    // The header is decoded first because the amount of random data depends on it: everything from
    // SideInfoOffset to the end of the frame. The subtraction is unsigned, so the fields must
    // describe a frame at least that long.
    const TFrameHeader H = test::DecodeFields(fields);
    TFrameContent content;
    content.SideInfo = RandomBytes(H.FrameSize - H.SideInfoOffset, seed);
    return MakeFrame(fields, content);
}

// The header is decoded again from the bytes given, so a test that alters a header byte also
// alters what FrameCRC is told. The altered word must still decode, or the expectation here fails.
uint32_t ComputedCRC(const std::vector<uint8_t>& frame) {
    TFrameHeader H;
    EXPECT_TRUE(DecodeFrameHeader(H, ReadWord(frame.data())));
    return FrameCRC(H, frame.data(), static_cast<uint32_t>(frame.size()));
}

TEST(CRC16, TableAndCheckValue) {
    // Entry 1 is the polynomial itself. Entry 2 takes one step more: 0x8005 shifted left leaves
    // 0x000A, and the bit shifted out applies the polynomial again, giving 0x800F.
    EXPECT_EQ(CRC16Table[0], 0x0000);
    EXPECT_EQ(CRC16Table[1], 0x8005);
    EXPECT_EQ(CRC16Table[2], 0x800F);
    EXPECT_EQ(CRC16Table[255], 0x0202);

    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
    uint16_t crc = 0xFFFF;
    CRC16Update(bytes, 9, crc);
    EXPECT_EQ(crc, 0xAEE7);

    // The register is carried through the reference argument, so pieces of 4, 0 and 5 bytes must
    // end at the same value as one call with 9. The empty piece in the middle must leave it
    // unchanged.
    uint16_t split = 0xFFFF;
    CRC16Update(bytes, 4, split);
    CRC16Update(bytes + 4, 0, split);
    CRC16Update(bytes + 4, 5, split);
    EXPECT_EQ(split, 0xAEE7);

    uint16_t none = 0xFFFF;
    // With a length of zero the pointer must not be read, so null is acceptable here.
    CRC16Update(nullptr, 0, none);
    EXPECT_EQ(none, 0xFFFF);
}

TEST(CRC16, UpdateMatchesBitwiseReference) {
    // 300 bytes is more than an eight-bit counter can hold, and fits the 16-bit length that the
    // call takes.
    const auto data = RandomBytes(300, 7);
    TReferenceCRC ref;
    for (uint8_t b : data) ref.Byte(b);
    uint16_t crc = 0xFFFF;
    CRC16Update(data.data(), static_cast<uint16_t>(data.size()), crc);
    EXPECT_EQ(crc, ref.Value());
}

// Layer III: header bytes 2-3 and the whole side information after the CRC field.
struct TLayer3Case {
    // Becomes the suffix of the test name, so it must be unique in the list and use only letters,
    // digits and underscores.
    const char* Name;
    uint8_t Version;
    uint8_t Mode;
    uint32_t Covered; // side-information bytes
};

class FrameCRCLayer3 : public testing::TestWithParam<TLayer3Case> {};

// The expected region is built from the case's byte count instead of being derived from the
// header, so a wrong side-information size in the unit shows up as a mismatch. Single-bit flips
// then probe both edges of the region.
TEST_P(FrameCRCLayer3, CoversHeaderTailAndSideInfo) {
    const TLayer3Case& c = GetParam();
    THeaderFields f;
    f.Version = c.Version;
    f.Layer = Layer3;
    f.BitrateIndex = 8;
    f.Mode = c.Mode;
    f.HasCRC = true;
    auto frame = RandomFrame(f, 11);

    TReferenceCRC ref;
    // The first two header bytes are left out, and the CRC field at bytes 4 and 5 is skipped, so
    // the side information starts at byte 6.
    ref.Byte(frame[2]);
    ref.Byte(frame[3]);
    for (uint32_t i = 0; i < c.Covered; ++i) ref.Byte(frame[6 + i]);
    EXPECT_EQ(BigEndianAt4(frame), ref.Value()) << "stored big-endian by the builder";
    EXPECT_EQ(AsRegister(StoredCRC(frame.data())), ref.Value());

    const uint32_t crc = ComputedCRC(frame);
    // These are the unprotected header bytes, the CRC field itself and the first byte after the
    // region. With 32 covered bytes the region is 6 to 37, so byte 38 must have no effect.
    for (size_t byte : {size_t{0}, size_t{1}, size_t{4}, size_t{5}, size_t{6 + c.Covered}}) {
        auto changed = frame;
        changed[byte] ^= 0x01;
        EXPECT_EQ(ComputedCRC(changed), crc) << "byte " << byte << " is not protected";
    }
    // Both header bytes and both ends of the side information are tried. A CRC always changes when
    // one bit of a message of unchanged length flips, so inequality is certain here and not just
    // likely. The lowest bits of header bytes 2 and 3 affect neither the frame size nor the
    // channel mode.
    for (size_t byte : {size_t{2}, size_t{3}, size_t{6}, size_t{5 + c.Covered}}) {
        auto changed = frame;
        changed[byte] ^= 0x01;
        EXPECT_NE(ComputedCRC(changed), crc) << "byte " << byte << " is protected";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FrameCRCLayer3,
    testing::Values(TLayer3Case{"Mpeg1Stereo", VersionMpeg1, ModeStereo, 32},
                    TLayer3Case{"Mpeg1Joint", VersionMpeg1, ModeJointStereo, 32},
                    TLayer3Case{"Mpeg1Dual", VersionMpeg1, ModeDualChannel, 32},
                    TLayer3Case{"Mpeg1Mono", VersionMpeg1, ModeMono, 17},
                    TLayer3Case{"Mpeg2Stereo", VersionMpeg2, ModeStereo, 17},
                    TLayer3Case{"Mpeg2Mono", VersionMpeg2, ModeMono, 9},
                    TLayer3Case{"Mpeg25Mono", VersionMpeg25, ModeMono, 9}),
    [](const auto& info) { return std::string(info.param.Name); });

// Layer I and II: the region as ISO/IEC 11172-3 and 13818-3 lay it out.
enum class TAlloc { None, A, B, C, D, LSF };

// Width of the allocation field per subband, as runs of (subbands, bits).
std::vector<unsigned> AllocationWidths(TAlloc table) {
    // The total of the run counts matters as much as the widths, since ReferenceRegion takes the
    // length of the result as its subband limit: 27 for A, 30 for B, 8 for C, 12 for D, 30 for LSF
    // and 32 for Layer I.
    std::vector<std::pair<unsigned, unsigned>> runs;
    switch (table) {
    case TAlloc::A: runs = {{11, 4}, {12, 3}, {4, 2}}; break;
    case TAlloc::B: runs = {{11, 4}, {12, 3}, {7, 2}}; break;
    case TAlloc::C: runs = {{2, 4}, {6, 3}}; break;
    case TAlloc::D: runs = {{2, 4}, {10, 3}}; break;
    case TAlloc::LSF: runs = {{4, 4}, {7, 3}, {19, 2}}; break;
    case TAlloc::None: runs = {{32, 4}}; break; // Layer I
    }
    std::vector<unsigned> widths;
    // Each run becomes that many equal entries, so C expands to 4, 4, 3, 3, 3, 3, 3, 3.
    for (auto [count, bits] : runs) widths.insert(widths.end(), count, bits);
    return widths;
}

// Runs the reference over the frame; returns the register and the region's
// length in bits after the CRC field.
std::pair<uint16_t, uint32_t> ReferenceRegion(const std::vector<uint8_t>& frame, TAlloc table) {
    // ReadWord places frame byte 3 in the top eight bits, so the mode is the highest pair of bits
    // and the mode extension is the pair below it.
    const uint32_t word = ReadWord(frame.data());
    const unsigned mode = word >> 30, ext = (word >> 28) & 3;
    const unsigned channels = mode == ModeMono ? 1 : 2;
    const auto widths = AllocationWidths(table);
    const unsigned sblimit = static_cast<unsigned>(widths.size());
    // From the bound upward, joint stereo stores one allocation for both channels. Extension 2
    // gives 4 * 3 = 12, which the next line lowers to 8 for table C. In the other modes the bound
    // equals the limit, so nothing is shared.
    unsigned bound = mode == ModeJointStereo ? 4 * (ext + 1) : sblimit;
    if (bound > sblimit) bound = sblimit;

    TReferenceCRC crc;
    // The header bytes must enter the register before the reader does, because a CRC depends on
    // the order of its input.
    crc.Byte(frame[2]);
    crc.Byte(frame[3]);
    TRegionReader reader(frame, crc);
    // 32 columns are enough for the largest limit, that of Layer I.
    unsigned alloc[2][32] = {};
    // Fields are interleaved, with both channels of a subband before the next subband. Swapping
    // the loops would read the wrong widths at the wrong positions.
    for (unsigned sb = 0; sb < sblimit; ++sb) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            // A shared field is read once but copied to the second channel, because the pass below
            // reads two bits for each channel even where the allocation was shared.
            if (sb < bound || ch == 0)
                alloc[ch][sb] = reader.Read(widths[sb]);
            else
                alloc[ch][sb] = alloc[0][sb];
        }
    }
    // Layer II continues with two bits of scale factor selection for each channel and subband that
    // has a non-zero allocation. This needs its own pass, since all allocations come first in the
    // stream. For table B in stereo with all bits set, that is 188 allocation bits plus 60 * 2 =
    // 120, or 308 in total.
    if (table != TAlloc::None) {
        for (unsigned sb = 0; sb < sblimit; ++sb)
            for (unsigned ch = 0; ch < channels; ++ch)
                if (alloc[ch][sb] != 0) reader.Read(2);
    }
    return {crc.Value(), reader.Position()};
}

// Bitrate and sample rate are header indices, not rates. The table is written down for each case,
// so the unit's own choice of table is tested as well as its bit counting.
struct TLayer12Case {
    const char* Name;
    uint8_t Version;
    uint8_t Layer;
    uint8_t BitrateIndex;
    uint8_t SampleRateIndex;
    uint8_t Mode;
    uint8_t ModeExtension;
    TAlloc Table;
};

THeaderFields FieldsOf(const TLayer12Case& c) {
    THeaderFields f;
    f.Version = c.Version;
    f.Layer = c.Layer;
    f.BitrateIndex = c.BitrateIndex;
    f.SampleRateIndex = c.SampleRateIndex;
    f.Mode = c.Mode;
    f.ModeExtension = c.ModeExtension;
    f.HasCRC = true;
    return f;
}

class FrameCRCLayer12 : public testing::TestWithParam<TLayer12Case> {};

// Since the length of a Layer II region depends on its content, many different frames are tried
// for each header, and the edge of the region is located anew for each one.
TEST_P(FrameCRCLayer12, MatchesReferenceRegion) {
    const TLayer12Case& c = GetParam();
    const THeaderFields f = FieldsOf(c);
    const TFrameHeader H = test::DecodeFields(f);
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t seed = 1; seed <= 20; ++seed) frames.push_back(RandomFrame(f, seed));
    // Zeros allocate nothing and give the shortest region, and ones give the longest. 0x11 puts 1
    // in the four-bit fields and leaves some of the narrower ones at zero.
    for (uint8_t fill : {0x00, 0xFF, 0x11}) {
        TFrameContent content;
        content.Fill = fill;
        frames.push_back(MakeFrame(f, content));
    }
    for (const auto& frame : frames) {
        const auto [expected, bits] = ReferenceRegion(frame, c.Table);
        ASSERT_EQ(AsRegister(FrameCRC(H, frame.data(), H.FrameSize)), expected);

        // The last protected bit counts, the first one after it does not.
        auto changed = frame;
        // Bits are numbered from the top of byte 6. With 308 bits the last one is number 307: byte
        // 6 + 38 = 44, mask 0x80 >> 3 = 0x10.
        changed[6 + (bits - 1) / 8] ^= uint8_t(0x80 >> ((bits - 1) % 8));
        const auto [changedExpected, changedBits] = ReferenceRegion(changed, c.Table);
        EXPECT_EQ(AsRegister(FrameCRC(H, changed.data(), H.FrameSize)), changedExpected);
        // The flipped bit may belong to an allocation field, as in a Layer II frame of zeros,
        // where the region ends with the last allocation. Making that allocation non-zero
        // lengthens the region, and CRCs over different lengths may coincide, so inequality is
        // required only when the length is unchanged.
        if (changedBits == bits) {
            EXPECT_NE(changedExpected, expected);
        }

        changed = frame;
        // For 308 bits this is mask 0x08 in byte 44, the same byte as the last protected bit. A
        // region rounded up to whole bytes would fail here.
        changed[6 + bits / 8] ^= uint8_t(0x80 >> (bits % 8));
        EXPECT_EQ(FrameCRC(H, changed.data(), H.FrameSize), FrameCRC(H, frame.data(), H.FrameSize))
            << "bit " << bits << " lies after the region";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layers, FrameCRCLayer12,
    testing::Values(
        // Layer I: 4 bits per subband and channel below the bound.
        TLayer12Case{"L1Mono", VersionMpeg1, Layer1, 1, 2, ModeMono, 0, TAlloc::None},
        TLayer12Case{"L1Stereo", VersionMpeg1, Layer1, 14, 0, ModeStereo, 0, TAlloc::None},
        TLayer12Case{"L1Dual", VersionMpeg1, Layer1, 8, 1, ModeDualChannel, 3, TAlloc::None},
        TLayer12Case{"L1Joint4", VersionMpeg1, Layer1, 8, 1, ModeJointStereo, 0, TAlloc::None},
        TLayer12Case{"L1Joint8", VersionMpeg1, Layer1, 8, 1, ModeJointStereo, 1, TAlloc::None},
        TLayer12Case{"L1Joint12", VersionMpeg1, Layer1, 8, 1, ModeJointStereo, 2, TAlloc::None},
        TLayer12Case{"L1Joint16", VersionMpeg1, Layer1, 8, 1, ModeJointStereo, 3, TAlloc::None},
        TLayer12Case{"L1Mpeg2Joint", VersionMpeg2, Layer1, 5, 0, ModeJointStereo, 1, TAlloc::None},
        TLayer12Case{"L1Mpeg25Mono", VersionMpeg25, Layer1, 3, 2, ModeMono, 0, TAlloc::None},
        // Layer II, MPEG-1: the table follows the bitrate per channel and the rate.
        TLayer12Case{"L2Mono32k44", VersionMpeg1, Layer2, 1, 0, ModeMono, 0, TAlloc::C},
        TLayer12Case{"L2Mono48k32", VersionMpeg1, Layer2, 2, 2, ModeMono, 0, TAlloc::D},
        TLayer12Case{"L2Stereo96k48", VersionMpeg1, Layer2, 6, 1, ModeStereo, 0, TAlloc::C},
        TLayer12Case{"L2Stereo64k32", VersionMpeg1, Layer2, 4, 2, ModeStereo, 0, TAlloc::D},
        TLayer12Case{"L2Mono56k44", VersionMpeg1, Layer2, 3, 0, ModeMono, 0, TAlloc::A},
        TLayer12Case{"L2Mono80k32", VersionMpeg1, Layer2, 5, 2, ModeMono, 0, TAlloc::A},
        TLayer12Case{"L2Joint128k44", VersionMpeg1, Layer2, 8, 0, ModeJointStereo, 2, TAlloc::A},
        TLayer12Case{"L2Stereo192k48", VersionMpeg1, Layer2, 10, 1, ModeStereo, 0, TAlloc::A},
        TLayer12Case{"L2Mono96k48", VersionMpeg1, Layer2, 6, 1, ModeMono, 0, TAlloc::A},
        TLayer12Case{"L2Stereo192k44", VersionMpeg1, Layer2, 10, 0, ModeStereo, 0, TAlloc::B},
        TLayer12Case{"L2Dual384k32", VersionMpeg1, Layer2, 14, 2, ModeDualChannel, 0, TAlloc::B},
        TLayer12Case{"L2Mono192k44", VersionMpeg1, Layer2, 10, 0, ModeMono, 0, TAlloc::B},
        TLayer12Case{"L2Joint256k44Bound4", VersionMpeg1, Layer2, 12, 0, ModeJointStereo, 0,
                     TAlloc::B},
        TLayer12Case{"L2Joint256k44Bound16", VersionMpeg1, Layer2, 12, 0, ModeJointStereo, 3,
                     TAlloc::B},
        // Bounds of 12 and 16 lie past the 8 subbands of table C.
        TLayer12Case{"L2Joint96k44Bound12", VersionMpeg1, Layer2, 6, 0, ModeJointStereo, 2,
                     TAlloc::C},
        TLayer12Case{"L2Joint96k44Bound4", VersionMpeg1, Layer2, 6, 0, ModeJointStereo, 0,
                     TAlloc::C},
        TLayer12Case{"L2Joint96k32Bound16", VersionMpeg1, Layer2, 6, 2, ModeJointStereo, 3,
                     TAlloc::D},
        // Layer II, lower sampling frequencies: one table whatever the bitrate.
        TLayer12Case{"L2Mpeg2Mono8k", VersionMpeg2, Layer2, 1, 2, ModeMono, 0, TAlloc::LSF},
        TLayer12Case{"L2Mpeg2Stereo160k", VersionMpeg2, Layer2, 14, 1, ModeStereo, 0, TAlloc::LSF},
        TLayer12Case{"L2Mpeg2Joint64k", VersionMpeg2, Layer2, 8, 0, ModeJointStereo, 1,
                     TAlloc::LSF},
        TLayer12Case{"L2Mpeg25Joint32k", VersionMpeg25, Layer2, 4, 0, ModeJointStereo, 3,
                     TAlloc::LSF}),
    [](const auto& info) { return std::string(info.param.Name); });

// A frame cut off anywhere: the unit reads only `available` bytes and counts
// the rest as zeros. The exact-size heap copy lets the sanitizer see any read past it.
TEST(FrameCRC, CutOffFrameReadsOnlyAvailableBytes) {
    const THeaderFields cases[] = {
        FieldsOf({"", VersionMpeg1, Layer2, 14, 0, ModeStereo, 0, TAlloc::B}),
        FieldsOf({"", VersionMpeg1, Layer1, 14, 0, ModeStereo, 0, TAlloc::None}),
        FieldsOf({"", VersionMpeg1, Layer3, 9, 0, ModeJointStereo, 0, TAlloc::None}),
        FieldsOf({"", VersionMpeg2, Layer3, 1, 2, ModeMono, 0, TAlloc::None}),
    };
    for (const auto& f : cases) {
        TFrameContent content;
        content.Fill = 0xFF; // every allocation non-zero: the longest region
        const auto frame = MakeFrame(f, content);
        const TFrameHeader H = test::DecodeFields(f);
        // 48 goes beyond the longest region used here: 308 bits end in byte 44. The upper loop
        // values therefore also cover buffers that hold the whole region, and the minimum keeps
        // the copy within shorter frames.
        for (uint32_t available = 0; available <= std::min(H.FrameSize, 48u); ++available) {
            // For zero bytes this still yields a non-null pointer, but to an array with no
            // elements that may be read.
            auto cut = std::make_unique<uint8_t[]>(available);
            std::copy_n(frame.begin(), available, cut.get());
            auto padded = frame;
            // Below four available bytes the padding wipes header bytes too. Both calls still
            // receive the same decoded H, so they agree on layer and mode.
            std::fill(padded.begin() + available, padded.end(), 0);
            EXPECT_EQ(FrameCRC(H, cut.get(), available), FrameCRC(H, padded.data(), H.FrameSize))
                << "layer code " << int(f.Layer) << ", available " << available;
        }
    }
}

// Headers the decoder would reject still come through without harm: free
// format, reserved codes, zero rates.
TEST(FrameCRC, ImpossibleHeadersDoNotReadBeyondTheRegion) {
    const auto bytes = RandomBytes(64, 3);
    std::vector<uint8_t> all(64, 0xFF);
    for (uint8_t layer : {LayerReserved, Layer3, Layer2, Layer1}) {
        for (uint8_t version : {VersionMpeg25, VersionReserved, VersionMpeg2, VersionMpeg1}) {
            for (uint8_t mode : {ModeStereo, ModeJointStereo, ModeMono}) {
                TFrameHeader H;
                // The top two bits carry the mode. The two below them are set, which is extension
                // 3, so the joint stereo bound is 16 by the formula in ReferenceRegion. Version
                // and layer are set directly in H, because DecodeFrameHeader is not called here.
                H.Header = 0x3000E0FFu | uint32_t(mode) << 30;
                H.Version = version;
                H.Layer = layer;
                H.Mode = mode;
                H.HasCRC = true;
                // No particular value is expected for such headers. The second call only shows
                // that the result depends on nothing but the arguments.
                const uint16_t a = FrameCRC(H, bytes.data(), 64);
                EXPECT_EQ(FrameCRC(H, bytes.data(), 64), a);
                // With all bits set every allocation is non-zero and the region is at its longest.
                // The result is dropped, as the call is made for its memory accesses.
                FrameCRC(H, all.data(), 64);
            }
        }
    }
}

using test::ReadFileBytes;

// Each counter is raised only after the one above it, so Matching never exceeds WithCRC, nor
// WithCRC Frames.
struct TStreamCheck {
    uint32_t Frames = 0;
    uint32_t WithCRC = 0;
    uint32_t Matching = 0;
};

// Walks the frames of a stream (after an ID3v2 tag), resynchronising byte by
// byte, and compares every stored CRC with the computed one.
TStreamCheck CheckStream(const std::vector<uint8_t>& data) {
    TStreamCheck result;
    size_t pos = 0;
    // The tag size is stored with seven bits per byte and leaves out the ten-byte tag header. Size
    // bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the walk starts at 267. A size beyond the data
    // simply ends the loop before its first pass.
    if (data.size() >= 10 && data[0] == 'I' && data[1] == 'D' && data[2] == '3')
        pos = 10 + (size_t(data[6] & 0x7F) << 21 | size_t(data[7] & 0x7F) << 14 |
                    size_t(data[8] & 0x7F) << 7 | size_t(data[9] & 0x7F));
    while (pos + 4 <= data.size()) {
        const uint32_t word = ReadWord(&data[pos]);
        TFrameHeader H;
        // The order of the tests matters: H.FrameSize may be used only once DecodeFrameHeader has
        // accepted the word. A frame that runs past the end of the data is refused, so the CRC
        // calls below always have a complete frame.
        if ((word & SyncMask) != SyncMask || !DecodeFrameHeader(H, word) ||
            pos + H.FrameSize > data.size()) {
            ++pos;
            continue;
        }
        ++result.Frames;
        if (H.HasCRC) {
            ++result.WithCRC;
            if (FrameCRC(H, &data[pos], H.FrameSize) == StoredCRC(&data[pos])) ++result.Matching;
        }
        // Jumping over the whole frame keeps payload bytes that happen to look like a sync word
        // from being counted as frames.
        pos += H.FrameSize;
    }
    return result;
}

// The file name is relative to the test data directory, and its part before the first dot must be
// usable as a test name. The frame count is exact.
struct TFixture {
    const char* File;
    uint8_t Layer;
    uint32_t Frames;
};

class FrameCRCFixture : public testing::TestWithParam<TFixture> {};

// Encoder output with error protection: every frame's stored CRC is the one
// computed, and writing it anew reproduces the bytes.
TEST_P(FrameCRCFixture, EveryStoredCRCMatches) {
    const TFixture& c = GetParam();
    const auto data = ReadFileBytes(std::filesystem::path(MIVELO_TEST_DATA) / c.File);
    ASSERT_FALSE(data.empty()) << c.File;
    const TStreamCheck check = CheckStream(data);
    EXPECT_EQ(check.Frames, c.Frames);
    // Comparing with the total frame count makes a single unprotected frame a failure.
    EXPECT_EQ(check.WithCRC, c.Frames);
    EXPECT_EQ(check.Matching, c.Frames);

    TFrameHeader H;
    // The first word is read without skipping a tag, so a fixture file must begin directly with a
    // frame.
    ASSERT_TRUE(DecodeFrameHeader(H, ReadWord(data.data())));
    EXPECT_EQ(H.Layer, c.Layer);
    std::vector<uint8_t> frame(data.begin(), data.begin() + H.FrameSize);
    // Clearing the field first means the comparison below can succeed only if the CRC is really
    // written again. It covers the whole frame, so a write outside the field would show as well.
    frame[4] = frame[5] = 0;
    test::WriteFrameCRC(frame);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), data.begin()));
    // Mask 0x10 in byte 7 is bit 11 after the CRC field, which is inside the protected region for
    // each fixture's layer.
    frame[7] ^= 0x10;
    EXPECT_NE(FrameCRC(H, frame.data(), H.FrameSize), StoredCRC(data.data()));
}

INSTANTIATE_TEST_SUITE_P(
    Encoded, FrameCRCFixture,
    testing::Values(
        // Joint stereo 96, 160 and 192 kbit/s one after another: tables C, A and B,
        // mode extensions 0 to 3.
        TFixture{"layer2_crc_44k_joint_mixed.mp2", Layer2, 12},
        TFixture{"layer2_crc_48k_stereo.mp2", Layer2, 9},       // table A at 96 per channel
        TFixture{"layer2_crc_32k_mono.mp2", Layer2, 9},         // table D
        TFixture{"layer2_crc_22k_joint_mixed.mp2", Layer2, 12}, // lower sampling frequencies
        TFixture{"layer3_crc_44k_joint.mp3", Layer3, 14},       // with its Info frame
        TFixture{"layer3_crc_22k_mono.mp3", Layer3, 14}),
    [](const auto& info) {
        // Test names may not contain dots, so the extension is removed: layer2_crc_48k_stereo.mp2
        // becomes layer2_crc_48k_stereo.
        std::string name = info.param.File;
        return name.substr(0, name.find('.'));
    });

// Real-world files with CRCs from other encoders.
TEST(FrameCRC, CorpusFilesWithCRC) {
    const test::TCorpusFiles files = test::CorpusFilesNamed(
        {"mutagen/apev2-lyricsv2.mp3", "mutagen/vbri.mp3", "taglib/rare_frames.mp3"});
    MIVELO_SKIP_WITHOUT(files);
    for (const auto& path : files.Paths) {
        const TStreamCheck check = CheckStream(ReadFileBytes(path));
        // Without a minimum, a file in which no protected frame was found would pass the next
        // check as zero equal to zero.
        EXPECT_GT(check.WithCRC, 10u) << path;
        EXPECT_EQ(check.Matching, check.WithCRC) << path;
    }
}

} // namespace
} // namespace mivelo
