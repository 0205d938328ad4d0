// What the writer and the in-place passes share while frames go out: the
// window's message pump with the progress bar, and the gain change of one
// written frame.
#pragma once

#include <cstdint>
#include <exception>

#include "base/Caller.h"
#include "edit/OutputPlan.h"
#include "mpeg/FileModel.h"

namespace mivelo {

// Every so many frames the window may process its messages.
constexpr int32_t PumpInterval = 1024;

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
    // i frames done, counted across parts worked on at once: shown, and
    // the messages processed.
    void Reached(int32_t i);
    void Done(int32_t total);
    void RethrowHeld();
    const TMessageTable& Messages() const { return caller_.Messages(); }

private:
    void Guard(void (TWritePump::*step)(int32_t), int32_t value);
    void Pump(int32_t i);
    void Show(int32_t i);
    TCaller& caller_;
    TProgress progress_;
    bool show_;
    std::exception_ptr held_;
};

} // namespace mivelo
