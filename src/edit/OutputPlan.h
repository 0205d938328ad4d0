// The layout of one output, worked out once before anything is written: what
// goes where, and how many bytes and frames it has. The size estimate shows
// it and hands it to the writer for Save and Save As; a CUE track or a preview
// lays out its own request the same way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "edit/GainPlan.h"
#include "edit/SeekFrame.h"
#include "mpeg/FileModel.h"
#include "tags/RiffWave.h"

namespace mivelo {

struct TSettings;

// What decides the layout.
struct TOutputRequest {
    // The built-in preview's memory image: no RIFF header and no ID3v2 tag.
    bool ToMemory = false;
    bool WAVOutput = false; // RIFF/WAVE-wrapped (IsWAVOutput)
    int TagsEnabled = 1;    // 0 after Ctrl+T
    bool WithSeekHeader = true;
    bool WithID3v1 = true;
    bool KeepID3v2 = true;
    // Copy only each frame's own bytes; otherwise each written frame but the
    // last is copied with the bytes that follow it up to the next frame.
    bool Cleanup = true;
    int32_t SilenceBegin = 0;
    int32_t SilenceEnd = 0;
    // A cut at the start whose first kept frame borrows from the cut frames:
    // silence frames added before it carry the borrowed bytes, and a kept
    // LAME tag's delay grows by their samples.
    bool CleanStart = false;
    int32_t FirstFrame = 0;
    // Frames to write; may include the incomplete last frame (index FrameCount).
    int32_t FrameCount = 0;
    // Range the fades are capped to: each covers at most RangeLength / 2 frames.
    int32_t RangeLength = 0;
    // Gain steps -8..16 and fade positions 0..32; they apply to Layer III only.
    int GainSteps = 0;
    int FadeInPos = 0;
    int FadeOutPos = 0;
    // Tags made for this output alone (a CUE track's), written in place of
    // the source's: the whole ID3v2 tag (never into the memory image; in a
    // WAV-wrapped output as its id3 chunk) and the ID3v1 record. Empty: the source's by the
    // settings above.
    std::vector<uint8_t> OwnID3v2;
    std::optional<TID3v1Tag> OwnID3v1;
};

struct TOutputPlan {
    TOutputRequest Request;
    bool Cleanup = true;

    // Head: RIFF/WAVE header or ID3v2 tag, seek frame, leading silence.
    // The RIFF/WAVE header: format, the source's LIST chunk, the id3 chunk's
    // header and padding (its tag is ID3v2Length), the data chunk's header.
    uint32_t RIFFLength = 0;
    uint32_t RIFFListLength = 0; // of the LIST chunk carried
    uint32_t ID3v2Length = 0;    // the tag as written
    uint32_t ID3v2Source = 0;    // where the source's tag starts
    // Where the tag goes: in a WAV output, into its id3 chunk.
    uint32_t ID3v2Target() const {
        return RIFFLength > 0 ? RIFFDataChunkAt + RIFFListLength + RIFFChunkHeader : 0;
    }
    bool Seek = false;
    uint32_t SeekSize = 0;
    // Built by BuildPlannedSeekFrame just before the write.
    bool SeekChanged = false;
    TSeekFrame SeekFrame;
    // Where the kept seek frame's LAME tag lies in it; 0: it has none.
    uint32_t LameTagOffset = 0;
    int32_t SilenceBegin = 0;     // the asked silence and the clean start's
    int32_t CleanStartFrames = 0; // of SilenceBegin: those the clean start adds
    int32_t SilenceEnd = 0;
    uint32_t SilentSize = 0;
    // Bytes of the source's main data before the first written frame that it
    // begins its own in, carried at the end of the leading silence frames'
    // main data; 0 when it begins in itself or there is no leading silence.
    uint32_t LeadInBytes = 0;
    // The leading silence frames that carry them, as written (LeadInSilence,
    // built once the source is mapped); the others are the plain silence frame.
    std::vector<uint8_t> LeadIn;
    uint64_t HeadLength = 0; // where the first frame goes

    // Frames FirstFrame .. LastFrame; the last may be the incomplete one.
    int32_t FirstFrame = 0;
    int32_t FrameCount = 0;
    int32_t LastFrame = -1;
    bool IncompleteLast = false;
    uint64_t FramesLength = 0;

    // Tail: trailing silence, Lyrics3 and APE in the source's order, an
    // appended ID3v2 tag, ID3v1.
    // The memory image, audio for a decoder, carries neither block: a large
    // one would leave no room for the frames.
    uint32_t Lyrics3Length = 0;
    uint32_t APELength = 0;
    uint64_t Lyrics3Target = 0;
    uint64_t APETarget = 0;
    uint32_t AppendedID3v2Length = 0; // an ID3v2.4 tag appended at the end
    uint64_t AppendedID3v2Target = 0;
    uint32_t ID3v1Length = 0; // written only with WriteID3v1
    bool WriteID3v1 = false;
    uint64_t ID3v1Target = 0;

    uint64_t OutputSize = 0;
    // Silence and written frames, the incomplete one not counted; negative or
    // zero when nothing would be written (the writer refuses that).
    int64_t OutputFrameCount = 0;
    uint32_t OutputFrames = 0; // the same, limited to 0 .. INT32_MAX
    uint32_t TotalFrames = 0;  // with the incomplete one
    uint32_t DurationMs = 0;   // of OutputFrames

    bool GainsApply = false; // Layer III and some frame changes
    // Where the written frames start in the run Gain counts its fades over:
    // a part of a larger output (the window's player) gets its frames' gains.
    int32_t GainOffset = 0;
    TGainPlan Gain;
    TGainLayout Layout;

    uint32_t FrameLength(const TFileModel& model, int32_t k) const {
        return WrittenFrameLength(model, k, LastFrame, Cleanup);
    }
    uint64_t FramesEnd() const { return HeadLength + FramesLength; }
};

// A block carried from the source's tail to the output's.
struct TTailBlock {
    uint32_t Source = 0;
    uint32_t Size = 0;
    uint64_t Target = 0;
};

// The Lyrics3 block and the APE tag in the order the source has them (and
// the output gets them): taggers write either one first; then an appended
// ID3v2 tag.
std::array<TTailBlock, 3> TailBlocks(const TFileModel& model, const TOutputPlan& plan);

// A part of the open file as the window's players get it: count frames from
// first, with silence frames before and after, each frame's own bytes only,
// no seek frame and no tags; the gains of gainSteps, fades capped to
// rangeLength.
struct TPlayedPart {
    int32_t First = 0;
    int32_t Count = 0;
    int32_t SilenceBefore = 0;
    int32_t SilenceAfter = 0;
};
TOutputRequest PlayedPartRequest(const TPlayedPart& part, int32_t rangeLength, int gainSteps,
                                 int tagsEnabled);

// The layout of request. Frames outside the frame table are an internal
// error; an empty or too large output is laid out all the same (the estimate
// shows it, the writer refuses it).
TOutputPlan PlanOutput(const TFileModel& model, const TSettings& settings,
                       const TOutputRequest& request);

// The seek frame's bytes for the planned output, and whether they differ
// from the source's own seek frame.
void BuildPlannedSeekFrame(TOutputPlan& plan, const TFileModel& model, const TSettings& settings);

// The silence frames a clean start adds before source frame first, when it
// borrows from the frames before it: enough to hold what it borrows.
int32_t CleanStartFrames(const TFileModel& model, int32_t first);

// The leading silence frames that carry the plan's LeadInBytes: the last
// of them, with the source's bytes (view) at the end of their main data.
std::vector<uint8_t> LeadInSilence(const TFileModel& model, const uint8_t* view, uint64_t viewSize,
                                   const TOutputPlan& plan);
// The leading silence frames before them, written plain.
inline int32_t PlainLeadingSilence(const TOutputPlan& plan) {
    return plan.SilenceBegin -
           static_cast<int32_t>(plan.SilentSize ? plan.LeadIn.size() / plan.SilentSize : 0);
}

// The 58-byte RIFF/WAVE header of the output.
void BuildOutputRIFFHeader(uint8_t* header, const TFileModel& model, const TOutputPlan& plan);

} // namespace mivelo
