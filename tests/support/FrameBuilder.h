// Synthetic MPEG audio frames for tests: a header word from its fields, a frame
// of the header's FrameSize with chosen side information and fill, a valid CRC,
// and streams joined from such frames.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "mpeg/FrameHeader.h"

namespace mivelo::test {

// The fields of a header word by their codes. The defaults make the common
// MPEG-1 Layer III 128 kbit/s 44100 Hz joint-stereo frame without CRC (417 bytes).
struct THeaderFields {
    uint8_t Version = VersionMpeg1;
    uint8_t Layer = Layer3;
    uint8_t BitrateIndex = 9;
    uint8_t SampleRateIndex = 0;
    bool Padding = false;
    bool HasCRC = false; // written as a protection bit of 0
    uint8_t Mode = ModeJointStereo;
    uint8_t ModeExtension = 0;
    bool Private = false;
    bool Copyright = false;
    bool Original = false;
    uint8_t Emphasis = 0;
};

uint32_t BuildHeaderWord(const THeaderFields& fields);

// The decoded header of the fields; throws std::invalid_argument when the
// fields make no valid header.
TFrameHeader DecodeFields(const THeaderFields& fields);

struct TFrameContent {
    // Placed at the side-information offset (4, or 6 after the CRC field); for
    // Layer I and II these are the bit allocation and what follows it.
    std::vector<uint8_t> SideInfo;
    // Every other byte after the header, CRC field and side information.
    uint8_t Fill = 0;
    // Bytes that follow SideInfo directly (main data), before the fill.
    std::vector<uint8_t> MainData;
    // With HasCRC: store the frame's computed CRC in bytes 4-5 (else they stay 0).
    bool WriteCRC = true;
};

// A frame of exactly FrameSize bytes. Throws std::invalid_argument when the
// fields are invalid or the content does not fit.
std::vector<uint8_t> MakeFrame(const THeaderFields& fields, const TFrameContent& content = {});

// Recomputes and stores the CRC of a frame whose bytes a test changed.
void WriteFrameCRC(std::span<uint8_t> frame);

// The parts one after another: frames, garbage, tags.
std::vector<uint8_t> Concat(std::initializer_list<std::span<const uint8_t>> parts);
std::vector<uint8_t> ConcatAll(const std::vector<std::vector<uint8_t>>& parts);

// `count` copies of one frame.
std::vector<uint8_t> Repeat(std::span<const uint8_t> frame, uint32_t count);

} // namespace mivelo::test
