// The layout of one output, worked out from the writer's arguments before
// anything is written: what goes where, and how many bytes and frames it has.
// Shared by the writer and the in-place passes.
#pragma once

#include <cstdint>
#include <exception>

#include "edit/UnitGain.h"
#include "edit/UnitSeekHeader.h"
#include "edit/UnitWriter.h"
#include "mpeg/Caller.h"

namespace mivelo {

struct TOutputPlan {
    TOutputTarget Target = TOutputTarget::NewFile;
    bool Cleanup = true;

    // Head: RIFF/WAVE header or ID3v2 tag, seek frame, leading silence.
    uint32_t RIFFLength = 0;  // 58 or 0
    uint32_t ID3v2Length = 0; // the tag as written
    uint32_t ID3v2Source = 0; // where the source's tag starts
    bool Seek = false;
    bool SeekChanged = false;
    TSeekFrame SeekFrame;
    int32_t SilenceBegin = 0;
    int32_t SilenceEnd = 0;
    uint32_t SilentSize = 0;
    uint64_t HeadLength = 0; // where the first frame goes

    // Frames FirstFrame .. LastFrame; the last may be the incomplete one.
    int32_t FirstFrame = 0;
    int32_t FrameCount = 0;
    int32_t LastFrame = -1;
    bool IncompleteLast = false;
    uint64_t FramesLength = 0;

    // Tail: trailing silence, Lyrics3, APE, ID3v1.
    uint64_t Lyrics3Target = 0;
    uint64_t APETarget = 0;
    uint32_t ID3v1Length = 0; // as prepared; written only with WriteID3v1
    bool WriteID3v1 = false;
    uint64_t ID3v1Target = 0;

    uint64_t OutputSize = 0;
    uint32_t OutputFrames = 0; // silence and written frames, the incomplete one not counted
    uint32_t TotalFrames = 0;  // the same with the incomplete one
    uint32_t DurationMs = 0;   // of OutputFrames

    bool GainsApply = false; // Layer III and some frame changes
    TGainPlan Gain;
    TGainLayout Layout;

    uint32_t FrameLength(const TFileModel& model, int32_t k) const {
        return WrittenFrameLength(model, k, LastFrame, Cleanup);
    }
    uint64_t FramesEnd() const { return HeadLength + FramesLength; }
};

// Shifts the gains of written frame k, lying at frame (size bytes readable
// there). The incomplete last frame has no scanned side information: its own
// header decides, and it is left alone when that is no Layer III header.
// Returns whether the frame's CRC is correct afterwards (true without CRC).
bool ChangeWrittenFrameGain(uint8_t* frame, uint32_t size, const TFileModel& model, int32_t k,
                            const TOutputPlan& plan, int steps);

// The window's message pump and progress bar during a write. An exception
// from the caller is held back until the frames are done, so an in-place
// rearrangement is never left half-way.
class TWritePump {
public:
    TWritePump(TCaller& caller, bool showProgress, int32_t total);
    void Frame(int32_t i);
    void Done(int32_t total);
    void RethrowHeld();

private:
    void Guard(void (TWritePump::*step)(int32_t), int32_t value);
    void Pump(int32_t i);
    void Show(int32_t i);
    TCaller& caller_;
    TProgress progress_;
    bool show_;
    std::exception_ptr held_;
};

// In place: every condition the passes rely on, checked before the first byte
// moves (internal-consistency errors).
void CheckInPlaceLayout(const TFileModel& model, const TOutputPlan& plan, uint64_t viewSize);

// The backward pass, head pass, forward step and tail pass in the view: every
// piece in its final place.
void RunInPlaceMoves(uint8_t* view, TFileModel& model, const TOutputPlan& plan,
                     const TID3v1Tag& id3v1);

// Then the gains and CRCs of the frames in their final places, written to the
// file fd (the view shows them too). With keepModel the frame table is
// rewritten to describe the saved file (TFileModel::Frames[0 .. FrameCount])
// and the CRC errors recounted. Write errors carry the disk-full hint.
struct TInPlaceOutcome {
    int32_t CRCErrors = 0;
};
TInPlaceOutcome RunInPlaceGains(const uint8_t* view, int fd, TFileModel& model,
                                const TOutputPlan& plan, bool keepModel, TWritePump& pump);

// The 58-byte RIFF/WAVE header of the output.
void BuildOutputRIFFHeader(uint8_t* header, const TFileModel& model, const TOutputPlan& plan);

} // namespace mivelo
