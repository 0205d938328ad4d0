// The CRC-16 of MPEG audio frames and the region of each layer it protects.
#include "mpeg/FrameCrc.h"

#include <algorithm>

namespace mivelo {

// Most-significant-bit-first table for x^16 + x^15 + x^2 + 1 (0x8005). A literal
// rather than a start-up routine so that it is ready before any static
// initializer could use it; the static_assert below proves every entry.
constexpr uint16_t CRC16Table[256] = {
    0x0000, 0x8005, 0x800F, 0x000A, 0x801B, 0x001E, 0x0014, 0x8011, 0x8033, 0x0036, 0x003C, 0x8039,
    0x0028, 0x802D, 0x8027, 0x0022, 0x8063, 0x0066, 0x006C, 0x8069, 0x0078, 0x807D, 0x8077, 0x0072,
    0x0050, 0x8055, 0x805F, 0x005A, 0x804B, 0x004E, 0x0044, 0x8041, 0x80C3, 0x00C6, 0x00CC, 0x80C9,
    0x00D8, 0x80DD, 0x80D7, 0x00D2, 0x00F0, 0x80F5, 0x80FF, 0x00FA, 0x80EB, 0x00EE, 0x00E4, 0x80E1,
    0x00A0, 0x80A5, 0x80AF, 0x00AA, 0x80BB, 0x00BE, 0x00B4, 0x80B1, 0x8093, 0x0096, 0x009C, 0x8099,
    0x0088, 0x808D, 0x8087, 0x0082, 0x8183, 0x0186, 0x018C, 0x8189, 0x0198, 0x819D, 0x8197, 0x0192,
    0x01B0, 0x81B5, 0x81BF, 0x01BA, 0x81AB, 0x01AE, 0x01A4, 0x81A1, 0x01E0, 0x81E5, 0x81EF, 0x01EA,
    0x81FB, 0x01FE, 0x01F4, 0x81F1, 0x81D3, 0x01D6, 0x01DC, 0x81D9, 0x01C8, 0x81CD, 0x81C7, 0x01C2,
    0x0140, 0x8145, 0x814F, 0x014A, 0x815B, 0x015E, 0x0154, 0x8151, 0x8173, 0x0176, 0x017C, 0x8179,
    0x0168, 0x816D, 0x8167, 0x0162, 0x8123, 0x0126, 0x012C, 0x8129, 0x0138, 0x813D, 0x8137, 0x0132,
    0x0110, 0x8115, 0x811F, 0x011A, 0x810B, 0x010E, 0x0104, 0x8101, 0x8303, 0x0306, 0x030C, 0x8309,
    0x0318, 0x831D, 0x8317, 0x0312, 0x0330, 0x8335, 0x833F, 0x033A, 0x832B, 0x032E, 0x0324, 0x8321,
    0x0360, 0x8365, 0x836F, 0x036A, 0x837B, 0x037E, 0x0374, 0x8371, 0x8353, 0x0356, 0x035C, 0x8359,
    0x0348, 0x834D, 0x8347, 0x0342, 0x03C0, 0x83C5, 0x83CF, 0x03CA, 0x83DB, 0x03DE, 0x03D4, 0x83D1,
    0x83F3, 0x03F6, 0x03FC, 0x83F9, 0x03E8, 0x83ED, 0x83E7, 0x03E2, 0x83A3, 0x03A6, 0x03AC, 0x83A9,
    0x03B8, 0x83BD, 0x83B7, 0x03B2, 0x0390, 0x8395, 0x839F, 0x039A, 0x838B, 0x038E, 0x0384, 0x8381,
    0x0280, 0x8285, 0x828F, 0x028A, 0x829B, 0x029E, 0x0294, 0x8291, 0x82B3, 0x02B6, 0x02BC, 0x82B9,
    0x02A8, 0x82AD, 0x82A7, 0x02A2, 0x82E3, 0x02E6, 0x02EC, 0x82E9, 0x02F8, 0x82FD, 0x82F7, 0x02F2,
    0x02D0, 0x82D5, 0x82DF, 0x02DA, 0x82CB, 0x02CE, 0x02C4, 0x82C1, 0x8243, 0x0246, 0x024C, 0x8249,
    0x0258, 0x825D, 0x8257, 0x0252, 0x0270, 0x8275, 0x827F, 0x027A, 0x826B, 0x026E, 0x0264, 0x8261,
    0x0220, 0x8225, 0x822F, 0x022A, 0x823B, 0x023E, 0x0234, 0x8231, 0x8213, 0x0216, 0x021C, 0x8219,
    0x0208, 0x820D, 0x8207, 0x0202,
};

namespace {

constexpr uint16_t Polynomial = 0x8005;

constexpr uint16_t ShiftBit(uint16_t crc, bool bit) {
    const bool feedback = ((crc >> 15) & 1) != static_cast<unsigned>(bit);
    crc = static_cast<uint16_t>(crc << 1);
    return feedback ? static_cast<uint16_t>(crc ^ Polynomial) : crc;
}

constexpr bool TableMatchesPolynomial() {
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k) r = ShiftBit(r, false);
        if (CRC16Table[i] != r) return false;
    }
    return true;
}
static_assert(TableMatchesPolynomial());

// Runs the top `bits` bits of `byte` through the register, most significant first:
// the Layer I and II regions need not end on a byte boundary.
uint16_t UpdateBits(uint16_t crc, uint8_t byte, unsigned bits) {
    for (unsigned k = 0; k < bits; ++k) crc = ShiftBit(crc, ((byte >> (7 - k)) & 1) != 0);
    return crc;
}

// The protected bits after the CRC field never exceed 40 bytes (Layer II,
// stereo, 30 subbands with scale-factor selection); the copy leaves room.
constexpr uint32_t RegionCapacity = 64;
constexpr uint32_t CRCFieldEnd = 6;

// Reads MSB-first fields from the zero-padded copy of the protected bytes.
class TBitReader {
public:
    explicit TBitReader(const uint8_t* bytes) : bytes_(bytes) {}
    unsigned Read(unsigned width) {
        unsigned v = 0;
        for (unsigned k = 0; k < width; ++k, ++pos_) {
            const uint32_t index = pos_ / 8;
            const unsigned bit = index < RegionCapacity ? (bytes_[index] >> (7 - pos_ % 8)) & 1 : 0;
            v = (v << 1) | bit;
        }
        return v;
    }
    void Skip(unsigned width) { pos_ += width; }
    uint32_t Position() const { return pos_; }

private:
    const uint8_t* bytes_;
    uint32_t pos_ = 0;
};

uint32_t ModeExtensionOf(const TFrameHeader& H) {
    return (H.Header >> 28) & 3;
}
uint32_t ChannelsOf(const TFrameHeader& H) {
    return H.Mode == ModeMono ? 1 : 2;
}

// First subband coded for both channels together; joint stereo only.
uint32_t JointStereoBound(const TFrameHeader& H, uint32_t sblimit) {
    if (H.Mode != ModeJointStereo) return sblimit;
    return std::min<uint32_t>(4 * (ModeExtensionOf(H) + 1), sblimit);
}

// Layer I: a 4-bit allocation per subband and channel below the bound, one
// shared allocation per subband from the bound to 32.
uint32_t Layer1RegionBits(const TFrameHeader& H) {
    const uint32_t bound = JointStereoBound(H, 32);
    return 4 * (ChannelsOf(H) * bound + (32 - bound));
}

// Layer II allocation tables: the width of each subband's allocation field.
struct TAllocationTable {
    uint32_t SBLimit;
    uint8_t NBal[32];
};

// Tables B.2a-d of ISO/IEC 11172-3 (MPEG-1) and B.1 of ISO/IEC 13818-3 (the
// lower sampling frequencies).
constexpr TAllocationTable TableA = {
    27, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2}};
constexpr TAllocationTable TableB = {
    30, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2}};
constexpr TAllocationTable TableC = {8, {4, 4, 3, 3, 3, 3, 3, 3}};
constexpr TAllocationTable TableD = {12, {4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}};
constexpr TAllocationTable TableLSF = {
    30, {4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}};

// The choice by bitrate per channel and sample rate. A bitrate the header
// cannot carry (free format) falls to the low-rate tables: the CRC of such a
// frame is then merely wrong, never out of bounds.
const TAllocationTable& Layer2Table(const TFrameHeader& H) {
    if (H.Version != VersionMpeg1) return TableLSF;
    const uint32_t perChannel = H.Bitrate / ChannelsOf(H);
    if (perChannel <= 48) return H.SampleRate == 32000 ? TableD : TableC;
    if (perChannel <= 80) return TableA;
    return H.SampleRate == 48000 ? TableA : TableB;
}

// Layer II: the bit allocation, then 2 bits of scale-factor selection for
// every channel and subband that has a non-zero allocation.
uint32_t Layer2RegionBits(const TFrameHeader& H, const uint8_t* bytes) {
    const TAllocationTable& table = Layer2Table(H);
    const uint32_t channels = ChannelsOf(H);
    const uint32_t bound = JointStereoBound(H, table.SBLimit);
    bool allocated[2][32] = {};
    TBitReader reader(bytes);
    for (uint32_t sb = 0; sb < table.SBLimit; ++sb) {
        if (sb < bound) {
            for (uint32_t ch = 0; ch < channels; ++ch)
                allocated[ch][sb] = reader.Read(table.NBal[sb]) != 0;
        } else {
            allocated[0][sb] = allocated[1][sb] = reader.Read(table.NBal[sb]) != 0;
        }
    }
    for (uint32_t sb = 0; sb < table.SBLimit; ++sb)
        for (uint32_t ch = 0; ch < channels; ++ch)
            if (allocated[ch][sb]) reader.Skip(2);
    return reader.Position();
}

} // namespace

void CRC16Update(const uint8_t* bytes, uint16_t count, uint16_t& crc) {
    uint16_t r = crc;
    for (uint16_t i = 0; i < count; ++i)
        r = static_cast<uint16_t>((r << 8) ^ CRC16Table[((r >> 8) ^ bytes[i]) & 0xFF]);
    crc = r;
}

uint16_t FrameCRC(const TFrameHeader& H, const uint8_t* frame, uint32_t available) {
    // Work on zero-padded copies so that a frame cut off by the end of the
    // mapping reads as zeros instead of past it.
    uint8_t header[2] = {};
    for (uint32_t i = 2; i < 4 && i < available; ++i) header[i - 2] = frame[i];
    uint8_t region[RegionCapacity] = {};
    if (available > CRCFieldEnd)
        std::copy_n(frame + CRCFieldEnd, std::min(available - CRCFieldEnd, RegionCapacity), region);

    uint32_t bits;
    switch (H.Layer) {
    case Layer1: bits = Layer1RegionBits(H); break;
    case Layer2: bits = Layer2RegionBits(H, region); break;
    default: bits = 8 * SideInfoSize(H.Version, H.Mode); break;
    }
    bits = std::min(bits, 8 * RegionCapacity);

    uint16_t crc = 0xFFFF;
    CRC16Update(header, 2, crc);
    CRC16Update(region, static_cast<uint16_t>(bits / 8), crc);
    if (bits % 8 != 0) crc = UpdateBits(crc, region[bits / 8], bits % 8);

    // Big-endian in the frame: lay the bytes out and read them back as the
    // word in memory order, whatever the machine's byte order.
    const uint8_t stored[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF)};
    uint16_t word;
    std::memcpy(&word, stored, 2);
    return word;
}

} // namespace mivelo
