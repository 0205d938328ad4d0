// A kept Xing/Info frame's LAME tag brought up to date with the output it now
// heads: encoder delay and padding after cuts, ReplayGain after a gain
// change, the music length, and (once the frames are written) the music CRC,
// each with the tag CRC renewed so that decoders go on trusting it.
#pragma once

#include <cstdint>

#include "edit/OutputPlan.h"
#include "mpeg/LameTag.h"

namespace mivelo {

struct TSettings;

// Gapless players drop the encoder delay (plus the decoder's own 529 samples)
// at the start. Cutting frames at the start removes spf samples each from the
// front: while the cut stays inside the delay, the music still starts where
// it did; once it reaches into the music, every sample left is music and the
// delay is 0 (the decoder's 529 samples, dropped all the same, are those the
// first kept frame builds without the frame before it).
int32_t DelayAfterCut(int32_t delay, int32_t framesCut, uint32_t spf);
// At the end players drop the padding, less the 529 samples the decoder puts
// out late. While the music's end is still in the stream it stays where it
// was; once frames of the music are cut, the stream ends inside the music,
// and a padding of 529 keeps every sample the decoder puts out.
int32_t PaddingAfterCut(int32_t padding, int32_t framesCut, uint32_t spf);
// The frames of the stream the source's seek frame was written for: its own
// count when that is larger than the frames the file holds (the end of the
// stream was cut away, as in a cut download), else the file's.
int32_t EncodedFrames(const TFileModel& model);
// The track and album gains and the peak after every frame was raised by
// steps gain steps (2^(1/4) in amplitude, 1.505 dB each).
void ShiftReplayGain(uint8_t* tag, int steps);

// Brings the LAME tag of the planned seek frame up to date (all but the music
// CRC, which keeps the source's value until FinishLameTag) and notes where it
// lies (TOutputPlan::LameTagOffset, 0 when the seek frame has none).
void UpdateKeptLameTag(TOutputPlan& plan, const TFileModel& model, const TSettings& settings);

// Where the seek frame starts in the output.
inline uint64_t SeekFrameOffset(const TOutputPlan& plan) {
    return uint64_t{plan.RIFFLength} + plan.ID3v2Length;
}
// Where the 4 bytes FinishLameTag changes lie in the output.
inline uint64_t LameCRCsOffset(const TOutputPlan& plan) {
    return SeekFrameOffset(plan) + plan.LameTagOffset + LameMusicCRCAt;
}

// Stores the music CRC the writer computed and renews the tag CRC.
void FinishLameTag(TSeekFrame& seek, uint32_t lameOffset, uint16_t musicCRC);

// The CRC of everything the output holds after the seek frame up to its
// trailing tags, fed in output order while the frames are written.
class TMusicCRC {
public:
    explicit TMusicCRC(bool enabled) : enabled_(enabled) {}
    // Bytes that stay where they are until Value (the source's view): pieces
    // that follow each other there make one run, taken at once, a long one
    // on several threads.
    void AddFromView(const uint8_t* p, uint64_t n) {
        if (!enabled_ || n == 0) return;
        if (p == runEnd_) {
            runEnd_ += n;
            return;
        }
        FlushRun();
        run_ = p;
        runEnd_ = p + n;
    }
    // Bytes that may be gone after the call.
    void Add(const uint8_t* p, uint64_t n) {
        if (!enabled_) return;
        FlushRun();
        crc_.Add(p, static_cast<size_t>(n));
    }
    // A part of the stream taken on its own: its length and its CRC from 0.
    void AddPart(uint64_t n, uint16_t crc) {
        if (!enabled_) return;
        FlushRun();
        crc_.AddCRCOf(n, crc);
    }
    void AddRepeated(const uint8_t* p, uint32_t n, int32_t times) {
        for (int32_t i = 0; enabled_ && i < times; ++i) Add(p, n);
    }
    bool Enabled() const { return enabled_; }
    uint16_t Value() {
        FlushRun();
        return crc_.Value();
    }

private:
    void FlushRun();

    bool enabled_;
    TLameCRCStream crc_;
    const uint8_t* run_ = nullptr;
    const uint8_t* runEnd_ = nullptr;
};

} // namespace mivelo
