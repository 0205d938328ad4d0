#include "tags/RiffWave.h"

#include <algorithm>
#include <cstring>

#include "base/Errors.h"

namespace mivelo {

namespace {

constexpr uint32_t MinRIFFRegion = 70;
constexpr uint32_t RIFFFirstChunk = 12; // after "RIFF", size, "WAVE"
constexpr uint32_t DataChunkHeader = 8; // identifier and size, also of every other chunk
constexpr int MaxChunksBeforeData = 64;
constexpr uint16_t FormatMPEGLayer3 = 0x55;
constexpr uint16_t FormatPCM = 1;
constexpr uint16_t MP3WaveFormatExtra = 12;
constexpr uint32_t RIFFSizeBeyondData = RIFFHeaderLength - 8;

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void PutMarker(uint8_t* p, const char* marker) {
    std::memcpy(p, marker, 4);
}

// Both records divide by the frame count and the duration.
void CheckStreamShape(uint32_t sampleRate, uint32_t frameCount, uint32_t durationMs) {
    if (frameCount == 0) AssertionFailed("frame count is 0");
    if (durationMs == 0) AssertionFailed("duration is 0");
    if (sampleRate == 0) AssertionFailed("sample rate is 0");
}

} // namespace

uint32_t FindRIFFData(const uint8_t* file, uint32_t length) {
    return FindRIFFChunks(file, length).Data;
}

namespace {

bool IsChunkId(const uint8_t* id) {
    return std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// Notes a LIST or id3 chunk of size bytes at chunk; false for other chunks.
bool NoteCarriedChunk(TRIFFChunks& found, const uint8_t* file, uint64_t chunk, uint64_t size,
                      uint64_t whole) {
    const uint8_t* id = file + chunk;
    if (std::memcmp(id, "LIST", 4) == 0) {
        if (found.ListLength == 0) {
            found.ListAt = static_cast<uint32_t>(chunk);
            found.ListLength = static_cast<uint32_t>(whole);
        }
        return true;
    }
    if (std::memcmp(id, "id3 ", 4) == 0 || std::memcmp(id, "ID3 ", 4) == 0) {
        if (found.ID3Size == 0) {
            found.ID3At = static_cast<uint32_t>(chunk + DataChunkHeader);
            found.ID3Size = static_cast<uint32_t>(size);
        }
        return true;
    }
    return false;
}

// The chunks from chunk on, after a data chunk that ends at dataEnd (its
// padding byte before chunk). They count only when
// a LIST or id3 chunk is among them and they follow each other from there
// (a data chunk whose size is too small would have audio there instead);
// a chunk running past the region's end ends the walk.
void FindChunksAfterData(TRIFFChunks& found, const uint8_t* file, uint32_t length, uint64_t dataEnd,
                         uint64_t chunk) {
    TRIFFChunks after = found;
    bool carried = false;
    for (int i = 0; i < MaxChunksBeforeData && chunk + DataChunkHeader <= length; ++i) {
        if (!IsChunkId(file + chunk)) break;
        const uint64_t size = Get32(file + chunk + 4);
        if (chunk + DataChunkHeader + size > length) break;
        const uint64_t whole =
            std::min<uint64_t>(DataChunkHeader + size + (size & 1), length - chunk);
        carried = NoteCarriedChunk(after, file, chunk, size, whole) || carried;
        chunk += DataChunkHeader + size + (size & 1);
    }
    if (!carried) return;
    found = after;
    found.DataEnd = static_cast<uint32_t>(dataEnd);
}

} // namespace

TRIFFChunks FindRIFFChunks(const uint8_t* file, uint32_t length) {
    TRIFFChunks found;
    if (length < MinRIFFRegion) return {};
    if (std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0 ||
        std::memcmp(file + RIFFFirstChunk, "fmt ", 4) != 0)
        return {};
    // Other writers put chunks such as "fact" and "LIST" before the data
    // chunk; each one is stepped over only while it lies inside the region.
    uint64_t chunk = RIFFFirstChunk;
    for (int i = 0; i < MaxChunksBeforeData; ++i) {
        if (chunk + DataChunkHeader > length) return {};
        const uint64_t size = Get32(file + chunk + 4);
        if (std::memcmp(file + chunk, "data", 4) == 0) {
            found.Data = static_cast<uint32_t>(chunk + DataChunkHeader);
            const uint64_t dataEnd = found.Data + size;
            FindChunksAfterData(found, file, length, dataEnd, dataEnd + (size & 1));
            // Some writers leave out the padding byte after odd-sized data.
            if (found.DataEnd == 0 && (size & 1))
                FindChunksAfterData(found, file, length, dataEnd, dataEnd);
            return found;
        }
        if (chunk + DataChunkHeader + size > length) return {};
        const uint64_t whole =
            std::min<uint64_t>(DataChunkHeader + size + (size & 1), length - chunk);
        NoteCarriedChunk(found, file, chunk, size, whole);
        chunk += DataChunkHeader + size + (size & 1); // chunks are padded to even sizes
    }
    return {};
}

void BuildMP3WaveFormat(uint8_t* record, bool stereo, uint32_t sampleRate, uint32_t dataBytes,
                        uint32_t frameCount, uint32_t durationMs) {
    CheckStreamShape(sampleRate, frameCount, durationMs);
    const uint64_t bytesPerSecond = uint64_t{dataBytes} * 1000 / durationMs;
    std::memset(record, 0, MP3WaveFormatLength);
    Put16(record + 0, FormatMPEGLayer3);
    Put16(record + 2, stereo ? 2 : 1);
    Put32(record + 4, sampleRate);
    Put32(record + 8, static_cast<uint32_t>(std::min<uint64_t>(bytesPerSecond, UINT32_MAX)));
    Put16(record + 12, 1); // block align
    Put16(record + 14, 0); // bits per sample
    Put16(record + 16, MP3WaveFormatExtra);
    Put16(record + 18, 1); // ID: MPEG
    Put32(record + 20, 2); // flags: padding off
    Put16(record + 24, std::min<uint32_t>(dataBytes / frameCount, 0xFFFF));
    Put16(record + 26, 1); // frames per block
    Put16(record + 28, 0); // codec delay
}

void BuildPCMWaveFormat(uint8_t* record, bool stereo, uint32_t sampleRate) {
    const uint32_t channels = stereo ? 2 : 1;
    std::memset(record, 0, PCMWaveFormatLength);
    Put16(record + 0, FormatPCM);
    Put16(record + 2, channels);
    Put32(record + 4, sampleRate);
    Put32(record + 8, sampleRate * 2 * channels);
    Put16(record + 12, channels * 2);
    Put16(record + 14, 16);
    Put16(record + 16, 0);
}

void BuildRIFFHeader(uint8_t* header, bool stereo, uint32_t sampleRate, uint32_t dataBytes,
                     uint32_t frameCount, uint32_t durationMs, uint32_t otherChunks) {
    CheckStreamShape(sampleRate, frameCount, durationMs);
    if (uint64_t{dataBytes} + otherChunks > UINT32_MAX - RIFFSizeBeyondData)
        AssertionFailed("data too large for a RIFF file");
    PutMarker(header + 0, "RIFF");
    Put32(header + 4, dataBytes + otherChunks + RIFFSizeBeyondData);
    PutMarker(header + 8, "WAVE");
    PutMarker(header + 12, "fmt ");
    Put32(header + 16, MP3WaveFormatLength);
    BuildMP3WaveFormat(header + 20, stereo, sampleRate, dataBytes, frameCount, durationMs);
    PutMarker(header + 50, "data");
    Put32(header + 54, dataBytes);
}

} // namespace mivelo
