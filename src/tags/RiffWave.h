// MP3 data inside a RIFF/WAVE file: recognising it, and the records written.
#pragma once

#include <cstdint>

namespace mivelo {

constexpr uint32_t RIFFHeaderLength = 58;
constexpr uint32_t MP3WaveFormatLength = 30;
constexpr uint32_t PCMWaveFormatLength = 18;

// Offset of the data chunk's contents, or 0 when the region is not RIFF/WAVE.
uint32_t FindRIFFData(const uint8_t* file, uint32_t length);

void BuildRIFFHeader(uint8_t* header, bool stereo, uint32_t sampleRate, uint32_t dataBytes,
                     uint32_t frameCount, uint32_t durationMs);
void BuildMP3WaveFormat(uint8_t* record, bool stereo, uint32_t sampleRate, uint32_t dataBytes,
                        uint32_t frameCount, uint32_t durationMs);
void BuildPCMWaveFormat(uint8_t* record, bool stereo, uint32_t sampleRate);

} // namespace mivelo
