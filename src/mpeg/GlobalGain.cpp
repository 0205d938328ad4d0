#include "mpeg/GlobalGain.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "mpeg/FrameCrc.h"

namespace mivelo {

namespace {

// Bits of a granule/channel block before its global_gain: part2_3_length and
// big_values.
constexpr int GainFieldBits = 8;

} // namespace

TGainLayout GainLayout(const TFrameHeader& header) {
    const bool mono = header.Mode == ModeMono;
    switch (header.Version) {
    case VersionMpeg1: return mono ? TGainLayout{2, 39, 59} : TGainLayout{4, 41, 59};
    case VersionMpeg2:
    case VersionMpeg25: return mono ? TGainLayout{1, 30, 63} : TGainLayout{2, 31, 63};
    default: return {};
    }
}

TGainLayout FrameGainLayout(uint32_t headerWord, const TFrameHeader& first) {
    TFrameHeader own{};
    if (!DecodeFrameHeader(own, headerWord)) return GainLayout(first);
    return own.Layer == Layer3 ? GainLayout(own) : TGainLayout{};
}

namespace {

// Calls change(field, g) with each field's value within the available bytes
// and, on writable bytes, stores what it returns; a field that would reach
// past them ends the walk. Returns how many fields were visited.
template <class Byte, class F>
int ForEachGainField(Byte* sideInfo, uint32_t available, const TGainLayout& layout, F change) {
    int p = layout.FirstBit;
    int field = 0;
    for (; field < layout.Fields && field < MaxGainFields; ++field, p += layout.Distance) {
        const uint32_t byte = static_cast<uint32_t>(p) / 8;
        if (byte + 2 > available) break;
        const int shift = 16 - GainFieldBits - p % 8; // bits below the field in the word
        const uint32_t word = (uint32_t{sideInfo[byte]} << 8) | sideInfo[byte + 1];
        const int g = static_cast<int>((word >> shift) & 0xFF);
        const int now = change(field, g);
        if constexpr (!std::is_const_v<Byte>) {
            if (now == g) continue;
            const uint32_t mask = 0xFFu << shift;
            const uint32_t changed = (word & ~mask) | (static_cast<uint32_t>(now) << shift);
            sideInfo[byte] = static_cast<uint8_t>(changed >> 8);
            sideInfo[byte + 1] = static_cast<uint8_t>(changed & 0xFF);
        }
    }
    return field;
}

} // namespace

void AdjustGlobalGain(uint8_t* sideInfo, uint32_t available, const TGainLayout& layout, int steps) {
    if (steps == 0) return;
    ForEachGainField(sideInfo, available, layout,
                     [steps](int, int g) { return g == 0 ? 0 : std::clamp(g + steps, 0, 255); });
}

int ReadGlobalGains(const uint8_t* sideInfo, uint32_t available, const TGainLayout& layout,
                    uint8_t (&gains)[MaxGainFields]) {
    return ForEachGainField(sideInfo, available, layout, [&gains](int field, int g) {
        gains[field] = static_cast<uint8_t>(g);
        return g;
    });
}

void ClearGlobalGains(uint8_t* sideInfo, uint32_t available, const TGainLayout& layout) {
    ForEachGainField(sideInfo, available, layout, [](int, int) { return 0; });
}

bool ChangeFrameGain(uint8_t* frame, uint32_t size, uint32_t sideInfoOffset, uint16_t recordedCRC,
                     const TFrameHeader& first, int steps) {
    if (size < 6) return true;
    const uint32_t word = ReadWord(frame);
    const bool hasCRC = ((word >> 8) & 1) == 0;
    const bool crcWasValid = !hasCRC || StoredCRC(frame) == recordedCRC;
    // The side information follows the header (and CRC); anything else would
    // make the header itself the target.
    if (steps == 0 || sideInfoOffset < 4 || sideInfoOffset >= size) return crcWasValid;
    AdjustGlobalGain(frame + sideInfoOffset, size - sideInfoOffset, FrameGainLayout(word, first),
                     steps);
    if (!hasCRC || !crcWasValid) return crcWasValid;
    // The CRC covers the frame's own side information; a frame whose header
    // cannot be decoded is measured by the first frame's.
    TFrameHeader own{};
    const TFrameHeader& ref = DecodeFrameHeader(own, word) ? own : first;
    const uint16_t crc = FrameCRC(ref, frame, size);
    std::memcpy(frame + 4, &crc, 2);
    return true;
}

} // namespace mivelo
