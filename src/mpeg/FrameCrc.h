// The CRC-16 of MPEG audio frames (polynomial 0x8005, MSB first, start 0xFFFF).
#pragma once

#include <cstdint>
#include <cstring>

#include "mpeg/FrameHeader.h"

namespace mivelo {

extern const uint16_t CRC16Table[256];

void CRC16Update(const uint8_t* bytes, uint16_t count, uint16_t& crc);

// The frame's CRC in the form stored in its bytes 4-5: compare it with, or
// store it as, the 16-bit word in memory order at frame + 4.
// available: bytes readable from frame (the part of the region left); bytes
// beyond it count as zero, so a frame cut off by the end of the file never
// reads past the mapping.
uint16_t FrameCRC(const TFrameHeader& H, const uint8_t* frame, uint32_t available);

// The CRC as it stands in bytes 4-5 of the frame, in the same form.
inline uint16_t StoredCRC(const uint8_t* frame) {
    uint16_t v;
    std::memcpy(&v, frame + 4, 2);
    return v;
}

} // namespace mivelo
