// Byte order of the fields in the files: the header word is read little-endian
// (every header mask is written on that form); the fields the formats define
// big-endian are read and written byte by byte.
#pragma once

#include <cstdint>
#include <cstring>

namespace mivelo {

// Reads a little-endian 32-bit word at p; the caller guarantees four bytes.
inline uint32_t ReadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

inline void WriteWord(uint8_t* p, uint32_t w) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    std::memcpy(p, &w, 4);
}

// The fields the formats define big-endian (Xing counts, ID3v2 sizes), byte by byte.
inline uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void WriteBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

} // namespace mivelo
