// Everything known about the open file after its analysis.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/LargeBlockAllocator.h"
#include "io/FileLock.h"
#include "io/MapFile.h"
#include "mpeg/FrameHeader.h"
#include "tags/Id3v2Tag.h"
#include "tags/TrailingTags.h"

namespace mivelo {

// The largest frame the header tables allow (MPEG-2.5 Layer II, 8000 Hz, 160 kbit/s,
// padded). Standard streams stay within 1728 bytes; odd ones must not overflow.
constexpr uint32_t MaxFrameSize = 2881;

struct TFrameInfo {
    uint32_t Offset = 0; // from the start of the file (of the region while scanning)
    uint32_t Size = 0;
    uint16_t CRC = 0; // computed, in the form stored in the frame's bytes 4-5
    uint16_t SideInfoOffset = 0;
    uint8_t ReservoirFrames = 0;
    bool Silent = false;
    uint16_t Peak = 0; // the largest sample of the lowered decode; with Energy
    // Layer III: how many bytes before its own main data this frame's main
    // data begins (main_data_begin), and whether the frames before it in the
    // file hold fewer (a stream cut by another program: the decoder has
    // nothing to read there).
    uint16_t MainDataBegin = 0;
    bool ReservoirShort = false;
    int32_t Energy = 0; // filled by the volume analysis
};

// The frame table: a long file's runs to megabytes (LargeBlockAllocator.h).
using TFrameTable = std::vector<TFrameInfo, TLargeBlockAllocator<TFrameInfo>>;

// A place where the stream goes on with another sample rate, version or
// (against the bitrate the advanced CBR detection forced) another bitrate:
// frame Frame is the first of the new run, Header its header word.
struct TStreamChange {
    int32_t Frame = 0;
    uint32_t Header = 0;
};
constexpr size_t MaxStreamChanges = 16;

// What the scanner finds; part of the file model.
struct TScanResult {
    TFrameHeader FirstHeader{};
    // Entries 0..FrameCount-1 are the frames; entry FrameCount is the end
    // sentinel, and with LastFrameIncomplete entry FrameCount+1 too. The table
    // always holds at least FrameCount + 2 entries.
    TFrameTable Frames;
    int32_t FrameCount = 0;
    int32_t MissingHeaderCount = 0;
    std::array<int32_t, 10> MissingHeaderAt{};
    int32_t CRCErrorCount = 0;
    bool JunkBeforeAudio = false;
    bool LastFrameIncomplete = false;
    std::array<int32_t, 16> BitrateCounts{};
    uint32_t ConstantBits = 0;
    bool IsMp3PRO = false;
    bool HasVBRHeader = false;
    bool HasXing = false;
    bool HasInfo = false;
    // The first valid frame was a Fraunhofer VBRI seek frame (never audio;
    // the writer puts a Xing frame in its place when the output is VBR).
    bool HasVBRI = false;
    TFrameHeader VBRFrameHeader{};
    std::array<uint8_t, MaxFrameSize> VBRFrame{};
    uint32_t VBRFrameOffset = 0; // where the seek frame lies (of the region while scanning)
    // The first MaxStreamChanges of them, and how many there are in all.
    std::vector<TStreamChange> StreamChanges;
    int32_t StreamChangeCount = 0;
};

// Valid frames of the file that the frame table leaves out (ValidFrames).
struct TLeftOut {
    int32_t Frames = 0;
    uint64_t Microseconds = 0;
    uint32_t FirstOffset = 0;
};

struct TFileModel : TScanResult {
    std::string Path;
    // Tags and wrappers
    TID3v1Tag ID3v1Tag{};
    uint32_t ID3v1Size = 0;
    uint32_t APETagSize = 0;
    uint32_t APETagOffset = 0;
    uint32_t Lyrics3Size = 0;
    uint32_t Lyrics3Offset = 0;
    // An ID3v2.4 tag appended at the end, found by its footer: carried as
    // the tag at the start is.
    uint32_t AppendedID3v2Size = 0, AppendedID3v2Offset = 0;
    uint32_t RIFFHeaderSize = 0;
    // The source's LIST chunk (RIFF/WAVE metadata) before the data, whole.
    uint32_t RIFFListOffset = 0, RIFFListLength = 0;
    // Where the data chunk ends when the LIST or id3 chunk follows it; 0
    // when the audio region runs to the trailing tags.
    uint32_t RIFFDataEnd = 0;
    TID3v2 ID3v2;
    // Where the ID3v2 tag lies: at the start of the audio region, or in a
    // RIFF "id3 " chunk before the data (then the audio region has none).
    uint32_t ID3v2Offset = 0;
    bool ID3v2InRIFFChunk = false;
    // A second ID3v2 tag directly after the first (taggers that prepend a
    // tag of their own), carried along with it.
    uint32_t SecondID3v2Size = 0;

    uint32_t FileSize = 0;
    TFileTime FileTime{};
    // The file as it was analysed; a save refuses a file that has changed since.
    TFileIdentity Identity{};
    // Opening it first rolled back or finished an interrupted save.
    bool RecoveredOnOpen = false;
    bool Rescanned = false;
    TFrameHeader NewVBRHeader{};
    TFrameHeader SilentFrameHeader{};
    std::array<uint8_t, MaxFrameSize> SilentFrame{};
    bool EndingAbrupt = false;
    TLeftOut LeftOut;
};

// Where the ID3v1 tag ends: at the end of the file, or before an ID3v2 tag
// appended after it.
inline uint32_t ID3v1End(const TFileModel& m, uint32_t fileSize) {
    const bool appendedLast = m.AppendedID3v2Size > 0 &&
                              uint64_t{m.AppendedID3v2Offset} + m.AppendedID3v2Size == fileSize;
    return appendedLast ? m.AppendedID3v2Offset : fileSize;
}

// The bytes of the ID3v2 tags at the start: the first and one directly after it.
inline uint32_t LeadingID3v2Size(const TFileModel& m) {
    return m.ID3v2.Size > 0 ? static_cast<uint32_t>(m.ID3v2.Size) + m.SecondID3v2Size : 0;
}

// The bitrate changed somewhere in the stream.
bool IsVBR(const TScanResult& scan);
// The bitrate index all but fewer than 1/128 of the frames share, 0 when none.
int DominantBitrateIndex(const TScanResult& scan);

} // namespace mivelo
