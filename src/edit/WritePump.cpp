/*
 * Carries the side work of a write: progress display, message processing and the gain change of
 * one written frame. Steps that call out to the caller run through one guard, which stores the
 * first exception and turns later steps into no-ops. The frame loop can therefore run to its end,
 * after which RethrowHeld delivers what was stored.
 */
#include "edit/WritePump.h"

#include <utility>

#include "mpeg/FrameCrc.h"
#include "mpeg/GlobalGain.h"

namespace mivelo {

bool ChangeWrittenFrameGain(uint8_t* frame, uint32_t size, const TFileModel& model, int32_t k,
                            const TOutputPlan& plan, int steps) {
    const TFrameInfo& info = model.Frames[k];
    if (!(plan.IncompleteLast && k == plan.LastFrame))
        return ChangeFrameGain(frame, size, info.SideInfoOffset, info.CRC, model.FirstHeader,
                               steps);
    // The truncated last frame was never decoded by the scanner.
    if (size < 6) return true;
    const uint32_t word = ReadWord(frame);
    TFrameHeader own{};
    if ((word & SyncMask) != SyncMask || !DecodeFrameHeader(own, word) || own.Layer != Layer3 ||
        own.Version != model.FirstHeader.Version || own.MainDataOffset > size)
        return true;
    // Taken before the gain change, while the bytes still match what the frame held when it was
    // read.
    const uint16_t recorded = own.HasCRC ? FrameCRC(own, frame, size) : 0;
    return ChangeFrameGain(frame, size, own.SideInfoOffset, recorded, model.FirstHeader, steps);
}

TWritePump::TWritePump(TCaller& caller, bool showProgress, int32_t total)
    : caller_(caller), progress_(caller), show_(showProgress) {
    if (show_) progress_.SetTotal(total);
    Guard(&TWritePump::Show, 0);
}

void TWritePump::Show(int32_t i) {
    if (show_) progress_.Show(i);
}

void TWritePump::Pump(int32_t) {
    caller_.ProcessMessages();
}

void TWritePump::Guard(void (TWritePump::*step)(int32_t), int32_t value) {
    // After a first failure the caller is not called again, so that exception is never overwritten
    // by a later one.
    if (held_) return;
    try {
        (this->*step)(value);
    } catch (...) {
        held_ = std::current_exception();
    }
}

void TWritePump::Frame(int32_t i) {
    Guard(&TWritePump::Show, i);
    // With an interval of 1024 the messages are processed at frames 1023, 2047 and so on, not at
    // frame 0.
    if (i % PumpInterval == PumpInterval - 1) Guard(&TWritePump::Pump, i);
}

void TWritePump::Reached(int32_t i) {
    Guard(&TWritePump::Show, i);
    Guard(&TWritePump::Pump, i);
}

void TWritePump::Done(int32_t total) {
    Guard(&TWritePump::Show, total);
}

void TWritePump::RethrowHeld() {
    // The exchange empties held_ before throwing, so a second call does not throw the same
    // exception again.
    if (held_) std::rethrow_exception(std::exchange(held_, nullptr));
}

} // namespace mivelo
