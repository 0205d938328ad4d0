// The Xing seek frame put in front of the audio: frame count, byte count and a
// 100-entry seek table, so players can tell the length of a VBR output and
// seek in it.
#pragma once

#include <array>
#include <cstdint>

#include "mpeg/FileModel.h"

namespace mivelo {

struct TSettings;

constexpr uint32_t XingFlags = 7;        // frame count, byte count, seek table
constexpr uint32_t XingFieldsSize = 116; // tag, flags, two counts, seek table

struct TSeekFrame {
    std::array<uint8_t, MaxFrameSize> Bytes{};
    TFrameHeader Header{}; // SeekFrameHeader
    uint32_t Size() const { return Header.FrameSize; }
};

// The source's own Xing/Info frame is the start of the seek frame (rather
// than a new one). A VBR output needs room for the whole table in it; a kept
// frame too small for that is replaced by a new one.
bool UseKeptSeekFrame(const TFileModel& model, const TSettings& settings);
// The source's Xing/Info frame carries a LAME tag (the gapless counts).
bool KeptFrameHasLameTag(const TFileModel& model);

// Bytes the writer copies for written frame k: the frame itself, and without
// cleanup also what follows it up to the next frame, except after the last
// written frame (lastFrame), which ends with its own bytes.
inline uint32_t WrittenFrameLength(const TFileModel& model, int32_t k, int32_t lastFrame,
                                   bool cleanup) {
    const TFrameInfo& f = model.Frames[static_cast<size_t>(k)];
    if (cleanup || k == lastFrame) return f.Size;
    return model.Frames[static_cast<size_t>(k) + 1].Offset - f.Offset;
}

// The output the seek frame describes.
struct TSeekOutput {
    int32_t FirstFrame = 0;
    int32_t FrameCount = 0;      // written frames, a kept incomplete last frame included
    bool IncompleteLast = false; // the last written frame is the incomplete one
    bool Cleanup = true;
    int32_t SilenceBegin = 0;
    int32_t SilenceEnd = 0;
    uint32_t OutputFrames = 0; // silence + written frames, the incomplete one not counted
    uint64_t OutputSize = 0;   // every byte written, head and tags included
    uint32_t ID3v2Length = 0; // the RIFF header and ID3v2 tag before it, left out of the byte count
    uint64_t TailLength = 0;  // the tags after the audio, left out too
};

// Fills seek with the seek frame of the output.
void BuildSeekFrame(TSeekFrame& seek, const TFileModel& model, const TSettings& settings,
                    const TSeekOutput& output);

// The seek-frame rule, with the writer's withSeekHeader as first condition.
bool SeekFrameRule(const TFileModel& model, const TSettings& settings, bool withSeekHeader);
// Size of the seek frame the rule would write (kept or new).
uint32_t SeekFrameSizeFor(const TFileModel& model, const TSettings& settings);

} // namespace mivelo
