// What the ID3v2 reader and the frame walker both read of a tag's layout:
// the tag's flags, the format bits of a version 2.4 frame, the text
// encodings and the syncsafe sizes.
#pragma once

#include <cstdint>

namespace mivelo::id3v2 {

// The tag header's flags.
constexpr uint8_t TagFlagUnsync = 0x80;
constexpr uint8_t TagFlagExtended = 0x40; // version 2: the whole tag is compressed

// The format byte of a version 2.4 frame.
constexpr uint8_t V4Grouped = 0x40;
constexpr uint8_t V4Compressed = 0x08;
constexpr uint8_t V4Encrypted = 0x04;
constexpr uint8_t V4Unsync = 0x02;
constexpr uint8_t V4DataLength = 0x01;

enum : uint8_t { EncodingLatin1 = 0, EncodingUtf16 = 1, EncodingUtf16BE = 2, EncodingUtf8 = 3 };

// A 28-bit size in four bytes of seven bits each.
constexpr uint32_t Syncsafe(const uint8_t* p) {
    return (uint32_t{p[0] & 0x7Fu} << 21) | (uint32_t{p[1] & 0x7Fu} << 14) |
           (uint32_t{p[2] & 0x7Fu} << 7) | (p[3] & 0x7Fu);
}

} // namespace mivelo::id3v2
