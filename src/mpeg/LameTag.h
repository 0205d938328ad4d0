// The encoder's extension of a Xing/Info frame ("LAME tag"): 36 bytes after
// the Xing fields with the encoder delay and padding that gapless players cut,
// ReplayGain values, the music length and CRC, and a CRC of the tag itself,
// without which decoders ignore the gains and the encoder's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "mpeg/LameCRC.h"

namespace mivelo {

constexpr uint32_t LameTagSize = 36;
// Offsets inside the tag.
constexpr uint32_t LamePeakAt = 11;
constexpr uint32_t LameRadioGainAt = 15;
constexpr uint32_t LameAudiophileGainAt = 17;
constexpr uint32_t LameDelayAt = 21;
constexpr uint32_t LameMusicLengthAt = 28;
constexpr uint32_t LameMusicCRCAt = 32;
constexpr uint32_t LameTagCRCAt = 34;
// The samples every Layer III decoder puts out before the encoder's first
// one; gapless decoders drop them on top of the encoder delay.
constexpr int32_t DecoderDelay = 529;
constexpr int32_t LameDelayMax = 4095; // 12-bit fields

// A ReplayGain field: name code (1 track, 2 album; 0 not set), originator,
// and the gain in tenths of a dB.
struct TLameGain {
    uint8_t Name = 0;
    uint8_t Originator = 0;
    int32_t Tenths = 0;
};
TLameGain ReadLameGain(const uint8_t* p);
void WriteLameGain(uint8_t* p, const TLameGain& gain);

struct TLameTag {
    uint32_t Offset = 0; // of the tag in the frame
    std::string Encoder; // the 9-byte version text, trailing zeros dropped
    uint32_t Peak = 0;   // 1.0 is 1 << 23
    TLameGain Radio, Audiophile;
    int32_t Delay = 0, Padding = 0;
    uint32_t MusicLength = 0;
    uint16_t MusicCRC = 0;
    uint16_t TagCRC = 0;
    bool TagCRCValid = false; // TagCRC matches the frame's bytes before it
};

// Where a tag goes in a frame of size bytes whose Xing/Info fields begin at
// xingAt: after the fields its flags announce, when the frame has room.
std::optional<uint32_t> LameTagPlace(const uint8_t* frame, uint32_t size, uint32_t xingAt);
// Where the frame's tag starts, when it has one: at its place, with a known
// encoder's name or a matching tag CRC.
std::optional<uint32_t> FindLameTag(const uint8_t* frame, uint32_t size, uint32_t xingAt);
std::optional<TLameTag> ReadLameTag(const uint8_t* frame, uint32_t size, uint32_t xingAt);

// Stores the tag CRC over the frame's bytes before it.
void SealLameTag(uint8_t* frame, uint32_t offset);

int32_t ReadLameDelay(const uint8_t* tag);
int32_t ReadLamePadding(const uint8_t* tag);
void WriteLameDelayPadding(uint8_t* tag, int32_t delay, int32_t padding);

} // namespace mivelo
