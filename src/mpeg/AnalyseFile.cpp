#include "mpeg/AnalyseFile.h"

#include <algorithm>

#include "mpeg/FrameCrc.h"
#include "mpeg/ValidFrames.h"
#include "tags/RiffWave.h"

namespace mivelo {

namespace {

constexpr uint32_t NewVBRHeaderMask = 0xCF0FFFFF;
constexpr uint32_t NewVBRHeaderBits = 0x100100; // bitrate index 1, no CRC
constexpr uint32_t SeekHeaderBytes = 120;

void FindTrailingTags(TFileModel& m, const uint8_t* view, uint32_t& length) {
    // An ID3v2.4 tag appended at the end (after an ID3v1 tag or before it) is
    // no audio, and the blocks before it are found behind it.
    m.AppendedID3v2Size = FindAppendedID3v2(view, length, m.AppendedID3v2Offset);
    length -= m.AppendedID3v2Size;
    m.ID3v1Size = FindID3v1(view, length, m.ID3v1Tag);
    length -= m.ID3v1Size;
    if (m.AppendedID3v2Size == 0) {
        m.AppendedID3v2Size = FindAppendedID3v2(view, length, m.AppendedID3v2Offset);
        length -= m.AppendedID3v2Size;
    }
    m.APETagSize = FindAPETag(view, length, m.APETagOffset);
    length -= m.APETagSize;
    m.Lyrics3Size = FindLyrics3v2(view, length, m.Lyrics3Offset);
    if (m.Lyrics3Size == 0) m.Lyrics3Size = FindLyrics3v1(view, length, m.Lyrics3Offset);
    length -= m.Lyrics3Size;
    // Common taggers put the APE tag before a Lyrics3 block instead; left in
    // the region, it would be taken for a truncated frame and lost on save.
    if (m.APETagSize == 0 && m.Lyrics3Size > 0) {
        m.APETagSize = FindAPETag(view, length, m.APETagOffset);
        length -= m.APETagSize;
    }
}

// A stream of fewer than five frames is taken only when it is whole: frames
// one after another from the first byte (or the seek frame) to the end,
// nothing missing. Every file a save can write opens again that way.
bool WholeShortStream(const TScanResult& s, uint32_t length) {
    return s.FrameCount >= 1 && s.MissingHeaderCount == 0 && !s.JunkBeforeAudio &&
           !s.LastFrameIncomplete && s.Frames[static_cast<size_t>(s.FrameCount)].Offset == length;
}

bool AttemptAccepted(const TScanResult& s, uint32_t length, int attempt) {
    // Not after a retry: that would drop the frames it skipped.
    if (s.FrameCount < 5) return attempt == 1 && WholeShortStream(s, length);
    return s.FrameCount > static_cast<int32_t>(length / 2000) &&
           int64_t{s.MissingHeaderCount} * 9 < int64_t{s.FrameCount} * 8;
}

void PrepareNewVBRHeader(TFileModel& m) {
    uint32_t word = (m.FirstHeader.Header & NewVBRHeaderMask) | NewVBRHeaderBits;
    DecodeFrameHeader(m.NewVBRHeader, word);
    while (m.NewVBRHeader.MainDataOffset + SeekHeaderBytes > m.NewVBRHeader.FrameSize) {
        const uint32_t index = BitrateIndexOf(word) + 1;
        if (index > 14) AssertionFailed("no bitrate holds a seek header");
        word = (word & 0xFF0FFFFF) | (index << 20);
        DecodeFrameHeader(m.NewVBRHeader, word);
    }
    if (m.NewVBRHeader.FrameSize > MaxFrameSize) AssertionFailed("seek frame too large");
}

// A complete frame that decodes to silence: zero side information (no main
// data, every gain 0) and a filled body.
void PrepareSilentFrame(TFileModel& m) {
    uint32_t word = m.FirstHeader.Header & 0xFFFDFFFF;
    if (IsVBR(m)) word = (word & 0xFF0FFFFF) | 0x100000;
    TFrameHeader& H = m.SilentFrameHeader;
    DecodeFrameHeader(H, word);
    if (H.FrameSize > MaxFrameSize) AssertionFailed("silence frame too large");
    auto& frame = m.SilentFrame;
    frame.fill(0);
    WriteWord(frame.data(), word);
    // Layer III: zero side information, the main data a fill. Layers I and
    // II: every bit allocation 0 (no samples follow), whatever the mode and
    // its bound, and the rest ancillary bytes, zero too.
    if (H.Layer == Layer3) {
        const uint32_t mainData = std::min(H.MainDataOffset, H.FrameSize);
        std::fill(frame.begin() + mainData, frame.begin() + H.FrameSize, 0xFF);
    }
    if (H.HasCRC) {
        const uint16_t crc = FrameCRC(H, frame.data(), H.FrameSize);
        std::memcpy(frame.data() + 4, &crc, 2);
    }
}

} // namespace

bool IsVBR(const TScanResult& scan) {
    return (scan.ConstantBits & 0xF00000) != 0xF00000;
}

int DominantBitrateIndex(const TScanResult& scan) {
    const int32_t n = scan.FrameCount - scan.FrameCount / 128;
    for (int index = 15; index >= 1; --index)
        if (scan.BitrateCounts[index] >= n) return index;
    return 0;
}

void AnalyseFile(TFileModel& m, const uint8_t* view, uint32_t size, const TAnalysisOptions& options,
                 TCaller& caller) {
    m.Rescanned = false;
    m.EndingAbrupt = false;
    uint32_t length = size;
    FindTrailingTags(m, view, length);
    const TRIFFChunks chunks = FindRIFFChunks(view, length);
    m.RIFFHeaderSize = chunks.Data;
    m.RIFFListOffset = chunks.ListAt;
    m.RIFFListLength = chunks.ListLength;
    m.RIFFDataEnd = chunks.DataEnd;
    // Chunks after the data are no audio.
    if (chunks.DataEnd != 0) length = chunks.DataEnd;
    const uint32_t audioEnd = length;
    const uint8_t* start = view + m.RIFFHeaderSize;
    length -= m.RIFFHeaderSize;
    uint64_t skipped = m.RIFFHeaderSize;

    uint32_t tagSize = 0;
    m.ID3v2InRIFFChunk = false;
    m.ID3v2Offset = m.RIFFHeaderSize;
    if (chunks.ID3Size > 0) {
        m.ID3v2.ReadTag(view + chunks.ID3At, chunks.ID3Size, options.TagCodePage);
        if (m.ID3v2.Size > 0) {
            m.ID3v2InRIFFChunk = true;
            m.ID3v2Offset = chunks.ID3At;
        }
    }
    if (!m.ID3v2InRIFFChunk) {
        m.ID3v2.ReadTag(start, length, options.TagCodePage);
        tagSize = static_cast<uint32_t>(m.ID3v2.Size);
    }
    start += tagSize;
    length -= tagSize;
    m.SecondID3v2Size = 0;
    if (tagSize > 0) {
        TID3v2 second;
        second.ReadTag(start, length, options.TagCodePage);
        m.SecondID3v2Size = static_cast<uint32_t>(std::max(second.Size, 0));
        start += m.SecondID3v2Size;
        length -= m.SecondID3v2Size;
        tagSize += m.SecondID3v2Size;
    }
    skipped += tagSize;

    // Damage at the start can make the first scan lock onto bytes that only
    // look like a frame; each retry starts past the frame the last one found.
    bool accepted = false;
    for (int attempt = 1; attempt <= MaxAnalysisAttempts; ++attempt) {
        m.Rescanned = attempt > 1;
        try {
            ScanFrames(m, start, length, 0, options, caller);
        } catch (const TNoValidHeader&) {
            // A retry that finds nothing means the earlier finds were not good
            // enough: that is the analysis failing, not a file without headers.
            if (attempt == 1) throw;
            break;
        }
        if (AttemptAccepted(m, length, attempt)) {
            accepted = true;
            break;
        }
        uint64_t step = uint64_t{m.Frames[0].Offset} + 4;
        if (attempt >= 4) step += uint64_t{4} << (attempt - 4);
        // Where frames follow each other again, the next attempt starts
        // there: growing steps would pass over a seek frame and the first
        // frames after long junk.
        const uint32_t run = FirstValidRun(start, length, m.Frames[0].Offset + 1);
        if (run < length) step = run;
        if (length < step + 100) break;
        skipped += step;
        start += step;
        length -= static_cast<uint32_t>(step);
    }
    if (!accepted) throw TUserError(caller.Messages().String(AnalysisError));

    // A CBR file with a few stray frames of another bitrate stays CBR.
    if (IsVBR(m) && options.SmartCBR && !m.HasXing && DominantBitrateIndex(m) != 0)
        ScanFrames(m, start, length, DominantBitrateIndex(m), options, caller);

    if (skipped > uint64_t{m.RIFFHeaderSize} + tagSize + 1000)
        caller.Warning(caller.Messages().Text(TMessage::RemovedBeginning));

    for (int32_t j = 0; j <= m.FrameCount + 1; ++j)
        m.Frames[j].Offset += static_cast<uint32_t>(skipped);
    m.VBRFrameOffset += static_cast<uint32_t>(skipped);
    m.LeftOut = LeftOutFrames(m, view, m.RIFFHeaderSize + tagSize, audioEnd);

    PrepareNewVBRHeader(m);
    PrepareSilentFrame(m);
}

} // namespace mivelo
