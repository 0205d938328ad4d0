// Frame header model: the four header bytes of an MPEG audio frame, decoded,
// and the conversions between frame counts and time.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/ByteOrder.h"

namespace mivelo {

// Header word: the four header bytes read as a little-endian integer, so the
// 0xFF sync byte is bits 0-7. Every header mask of the program is written on it.
constexpr uint32_t SyncMask = 0xE0FF;

enum : uint8_t { VersionMpeg25 = 0, VersionReserved = 1, VersionMpeg2 = 2, VersionMpeg1 = 3 };
enum : uint8_t { LayerReserved = 0, Layer3 = 1, Layer2 = 2, Layer1 = 3 };
enum : uint8_t { ModeStereo = 0, ModeJointStereo = 1, ModeDualChannel = 2, ModeMono = 3 };

struct TFrameHeader {
    uint32_t Header = 0;
    uint8_t Version = 0;
    uint8_t Layer = 0;
    uint16_t Bitrate = 0;
    uint32_t SampleRate = 0;
    uint32_t SideInfoOffset = 0;
    uint32_t MainDataOffset = 0;
    uint32_t FrameSize = 0;
    uint8_t Mode = 0;
    bool HasCRC = false;
};

// Indexed by version code, layer code and bitrate index of the header word.
extern const uint16_t BitrateTable[4][4][16];
extern const uint32_t SampleRateTable[4][4];
extern const uint32_t SamplesPerFrame[4][4];
extern const uint32_t SlotSize[4];
// Layer III side information size by version code, [0] stereo modes, [1] mono.
extern const uint32_t SideInfoSizeTable[4][2];

inline uint32_t SideInfoSize(uint8_t version, uint8_t mode) {
    return SideInfoSizeTable[version & 3][mode == ModeMono ? 1 : 0];
}

inline uint32_t BitrateIndexOf(uint32_t word) {
    return (word >> 20) & 0xF;
}
inline uint32_t SampleRateIndexOf(uint32_t word) {
    return (word >> 18) & 0x3;
}
inline bool PaddingOf(uint32_t word) {
    return (word >> 17) & 1;
}

bool DecodeFrameHeader(TFrameHeader& H, uint32_t word);

uint32_t MulDivU(uint32_t a, uint32_t b, uint32_t c);
uint32_t MulDivUpU(uint32_t a, uint32_t b, uint32_t c);
uint32_t SwapBytes32(uint32_t v);

uint32_t FramesToSeconds(const TFrameHeader& ref, uint32_t frames);
uint32_t FramesToMs(const TFrameHeader& ref, uint32_t frames);
uint32_t SecondsToFrames(const TFrameHeader& ref, uint32_t seconds);
uint32_t MsToFrames(const TFrameHeader& ref, uint32_t ms);

} // namespace mivelo
