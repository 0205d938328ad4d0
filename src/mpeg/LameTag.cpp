/*
 * Finds, decodes and rewrites LAME tag fields directly in a frame's bytes. Reading is a chain: the
 * Xing flags give the place, a name or CRC match accepts the tag there, then its fields are
 * decoded. The writers leave the stored tag CRC stale, so sealing must follow the last edit.
 */
#include "mpeg/LameTag.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "base/ByteOrder.h"

namespace mivelo {

namespace {

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Encoders known to write the tag (LAME, and ffmpeg's muxer in LAME's layout).
bool KnownEncoder(const uint8_t* name) {
    static const char* const known[] = {"LAME", "Lavf", "Lavc", "L3.9", "GOGO"};
    return std::any_of(std::begin(known), std::end(known),
                       [&](const char* k) { return std::memcmp(name, k, 4) == 0; });
}

} // namespace

TLameGain ReadLameGain(const uint8_t* p) {
    const uint16_t v = Read16(p);
    TLameGain g;
    g.Name = static_cast<uint8_t>(v >> 13);
    g.Originator = static_cast<uint8_t>((v >> 10) & 7);
    // Bit 9 is a sign beside a 9-bit magnitude, not two's complement: 0x2E40 gives name 1,
    // originator 3 and -64 tenths.
    g.Tenths = static_cast<int32_t>(v & 0x1FF) * ((v & 0x200) ? -1 : 1);
    return g;
}

void WriteLameGain(uint8_t* p, const TLameGain& g) {
    // A magnitude over nine bits would spill into the sign and originator.
    const int32_t tenths = std::clamp(g.Tenths, -0x1FF, 0x1FF);
    const uint32_t v = uint32_t{g.Name & 7u} << 13 | uint32_t{g.Originator & 7u} << 10 |
                       (tenths < 0 ? 0x200u : 0u) | static_cast<uint32_t>(std::abs(tenths));
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

std::optional<uint32_t> LameTagPlace(const uint8_t* frame, uint32_t size, uint32_t xingAt) {
    if (uint64_t{xingAt} + 8 > size) return std::nullopt;
    if (std::memcmp(frame + xingAt, "Xing", 4) != 0 && std::memcmp(frame + xingAt, "Info", 4) != 0)
        return std::nullopt;
    const uint32_t flags = ReadBigEndian32(frame + xingAt + 4);
    // Summed in 64 bits so that a large xingAt cannot wrap past the size check. With all four
    // flags set and xingAt 36, the tag starts at 36 + 8 + 112 = 156 and needs a frame of 192
    // bytes.
    const uint64_t at = uint64_t{xingAt} + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) +
                        ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    if (at + LameTagSize > size) return std::nullopt;
    return static_cast<uint32_t>(at);
}

std::optional<uint32_t> FindLameTag(const uint8_t* frame, uint32_t size, uint32_t xingAt) {
    const auto place = LameTagPlace(frame, size, xingAt);
    if (!place) return std::nullopt;
    const uint32_t offset = *place;
    const uint8_t* tag = frame + offset;
    // A known name is enough even if the CRC differs; ReadLameTag reports that in TagCRCValid.
    if (KnownEncoder(tag) || LameCRC(frame, offset + LameTagCRCAt) == Read16(tag + LameTagCRCAt))
        return offset;
    return std::nullopt;
}

std::optional<TLameTag> ReadLameTag(const uint8_t* frame, uint32_t size, uint32_t xingAt) {
    const auto offset = FindLameTag(frame, size, xingAt);
    if (!offset) return std::nullopt;
    const uint8_t* tag = frame + *offset;
    TLameTag t;
    t.Offset = *offset;
    t.Encoder.assign(reinterpret_cast<const char*>(tag), 9);
    // For nine zeros the search gives npos, and npos + 1 wraps to 0, which erases the whole text.
    t.Encoder.erase(t.Encoder.find_last_not_of('\0') + 1);
    t.Peak = ReadBigEndian32(tag + LamePeakAt);
    t.Radio = ReadLameGain(tag + LameRadioGainAt);
    t.Audiophile = ReadLameGain(tag + LameAudiophileGainAt);
    t.Delay = ReadLameDelay(tag);
    t.Padding = ReadLamePadding(tag);
    t.MusicLength = ReadBigEndian32(tag + LameMusicLengthAt);
    t.MusicCRC = Read16(tag + LameMusicCRCAt);
    t.TagCRC = Read16(tag + LameTagCRCAt);
    t.TagCRCValid = LameCRC(frame, *offset + LameTagCRCAt) == t.TagCRC;
    return t;
}

// The offset must already be known to fit the frame, as no size is checked here. The sum also
// covers the music CRC, so that has to be stored first.
void SealLameTag(uint8_t* frame, uint32_t offset) {
    const uint16_t crc = LameCRC(frame, offset + LameTagCRCAt);
    frame[offset + LameTagCRCAt] = static_cast<uint8_t>(crc >> 8);
    frame[offset + LameTagCRCAt + 1] = static_cast<uint8_t>(crc);
}

int32_t ReadLameDelay(const uint8_t* tag) {
    const uint8_t* d = tag + LameDelayAt;
    return d[0] << 4 | d[1] >> 4;
}

int32_t ReadLamePadding(const uint8_t* tag) {
    const uint8_t* d = tag + LameDelayAt;
    return (d[1] & 0x0F) << 8 | d[2];
}

// Both values share the middle byte: delay 576 (0x240) and padding 1105 (0x451) become 24 04 51.
// Out-of-range values are clamped to 0 or 4095.
void WriteLameDelayPadding(uint8_t* tag, int32_t delay, int32_t padding) {
    const auto dl = static_cast<uint32_t>(std::clamp(delay, 0, LameDelayMax));
    const auto pd = static_cast<uint32_t>(std::clamp(padding, 0, LameDelayMax));
    uint8_t* d = tag + LameDelayAt;
    d[0] = static_cast<uint8_t>(dl >> 4);
    d[1] = static_cast<uint8_t>((dl & 0x0F) << 4 | pd >> 8);
    d[2] = static_cast<uint8_t>(pd);
}

} // namespace mivelo
