// MP3 data inside a RIFF/WAVE file: recognising it, and the records written.
#pragma once

#include <cstdint>

namespace mivelo {

constexpr uint32_t RIFFHeaderLength = 58;
constexpr uint32_t MP3WaveFormatLength = 30;
constexpr uint32_t PCMWaveFormatLength = 18;

constexpr uint32_t RIFFChunkHeader = 8; // identifier and size
// Where the data chunk's header lies in the written header: the chunks a
// WAV output carries (LIST, id3) go before it.
constexpr uint32_t RIFFDataChunkAt = RIFFHeaderLength - RIFFChunkHeader;

// Offset of the data chunk's contents, or 0 when the region is not RIFF/WAVE.
uint32_t FindRIFFData(const uint8_t* file, uint32_t length);

// The chunks of a RIFF/WAVE region that a save carries, before the data
// chunk or after it (as some writers put them), each inside the region; the
// first of each kind counts.
struct TRIFFChunks {
    uint32_t Data = 0;                   // FindRIFFData
    uint32_t ListAt = 0, ListLength = 0; // the whole LIST chunk, header and padding byte
    uint32_t ID3At = 0, ID3Size = 0;     // the contents of an "id3 " or "ID3 " chunk
    // Where the data chunk ends when a LIST or id3 chunk follows it: the
    // audio ends there. 0 otherwise (the audio runs to the region's end).
    uint32_t DataEnd = 0;
};
TRIFFChunks FindRIFFChunks(const uint8_t* file, uint32_t length);

// otherChunks: bytes of the chunks between the format and the data chunk.
void BuildRIFFHeader(uint8_t* header, bool stereo, uint32_t sampleRate, uint32_t dataBytes,
                     uint32_t frameCount, uint32_t durationMs, uint32_t otherChunks = 0);
void BuildMP3WaveFormat(uint8_t* record, bool stereo, uint32_t sampleRate, uint32_t dataBytes,
                        uint32_t frameCount, uint32_t durationMs);
void BuildPCMWaveFormat(uint8_t* record, bool stereo, uint32_t sampleRate);

} // namespace mivelo
