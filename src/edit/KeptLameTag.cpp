/*
 * Carries the source's LAME tag over into the output's seek frame and corrects the values an edit
 * has changed. UpdateKeptLameTag needs a laid-out plan and a built seek frame, and takes the cuts,
 * gain steps and tail positions from the plan. LameTagOffset tells later steps where the tag lies.
 * The music CRC comes last: TMusicCRC gathers it while the frames are written, and FinishLameTag
 * stores the value and seals the tag again.
 */
#include "edit/KeptLameTag.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/ByteOrder.h"
#include "io/Processors.h"
#include "settings/SettingsModel.h"

namespace mivelo {

namespace {

// 20 log10(2^(1/4)) dB in tenths.
constexpr double TenthsPerStep = 15.051499783199060;

} // namespace

// Widened to 64 bits, since a 32-bit product of frames and samples could wrap. With 1152 samples a
// frame, a delay of 1728 becomes 576 after one cut frame and 0 after two.
int32_t DelayAfterCut(int32_t delay, int32_t framesCut, uint32_t spf) {
    const int64_t left = int64_t{delay} - int64_t{framesCut} * spf;
    return static_cast<int32_t>(std::max<int64_t>(left, 0));
}

int32_t PaddingAfterCut(int32_t padding, int32_t framesCut, uint32_t spf) {
    const int64_t left = int64_t{padding} - int64_t{framesCut} * spf;
    // With 1152 samples a frame and one frame cut, a padding of 1800 becomes 648, while 1000 falls
    // below zero and becomes 529. The minimum with the old padding keeps an uncut 300 at 300.
    if (left >= DecoderDelay) return static_cast<int32_t>(left);
    return std::min(padding, DecoderDelay);
}

int32_t EncodedFrames(const TFileModel& model) {
    const uint32_t p = model.VBRFrameHeader.MainDataOffset;
    if (!model.HasVBRHeader || p + 12 > MaxFrameSize) return model.FrameCount;
    const uint8_t* x = &model.VBRFrame[p];
    // Bit 0 of the flags says that a frame count follows them; without it the 4 bytes at +8 hold
    // something else.
    if ((ReadBigEndian32(x + 4) & 1) == 0) return model.FrameCount;
    const uint32_t counted = ReadBigEndian32(x + 8);
    return counted > static_cast<uint32_t>(model.FrameCount) && counted <= INT32_MAX
               ? static_cast<int32_t>(counted)
               : model.FrameCount;
}

void ShiftReplayGain(uint8_t* tag, int steps) {
    if (steps == 0) return;
    const uint32_t peak = ReadBigEndian32(tag + LamePeakAt);
    if (peak != 0) {
        // A peak above 0 stays at least 1, because 0 is taken as no peak. Four steps double it.
        const double raised = std::round(peak * std::pow(2.0, steps / 4.0));
        WriteBigEndian32(tag + LamePeakAt,
                         static_cast<uint32_t>(std::clamp(raised, 1.0, 4294967295.0)));
    }
    for (const uint32_t at : {LameRadioGainAt, LameAudiophileGainAt}) {
        TLameGain gain = ReadLameGain(tag + at);
        if (gain.Name == 0) continue;
        // Louder frames need less gain: -35 tenths after 2 steps is -65.1, stored as -65.
        gain.Tenths = static_cast<int32_t>(std::lround(gain.Tenths - steps * TenthsPerStep));
        WriteLameGain(tag + at, gain);
    }
}

void UpdateKeptLameTag(TOutputPlan& plan, const TFileModel& model, const TSettings& settings) {
    // Cleared first, so that each early return leaves the plan saying there is no tag.
    plan.LameTagOffset = 0;
    if (!plan.Seek || !UseKeptSeekFrame(model, settings)) return;
    const TFrameHeader& source = model.VBRFrameHeader;
    const auto sourceAt = FindLameTag(
        model.VBRFrame.data(), std::min(source.FrameSize, MaxFrameSize), source.MainDataOffset);
    if (!sourceAt) return;
    TSeekFrame& seek = plan.SeekFrame;
    const auto at = LameTagPlace(seek.Bytes.data(), std::min(seek.Size(), MaxFrameSize),
                                 seek.Header.MainDataOffset);
    if (!at) return;
    // Rewritten Xing fields of another length would have moved it.
    if (*at != *sourceAt) std::memcpy(&seek.Bytes[*at], &model.VBRFrame[*sourceAt], LameTagSize);
    uint8_t* tag = &seek.Bytes[*at];

    const uint32_t spf =
        SamplesPerFrame[model.FirstHeader.Version & 3][model.FirstHeader.Layer & 3];
    const int32_t written = plan.FrameCount - (plan.IncompleteLast ? 1 : 0);
    const int32_t cutBegin = plan.FirstFrame;
    // With 1000 encoded frames, 100 cut in front and 800 written, 100 are missing at the end.
    const int32_t cutEnd = std::max(0, EncodedFrames(model) - plan.FirstFrame - written);
    const int32_t delay = ReadLameDelay(tag), padding = ReadLamePadding(tag);
    // Gapless players skip the clean start's silence: they begin on the
    // sample a plain cut begins on.
    const int32_t newDelay = std::min<int32_t>(
        DelayAfterCut(delay, cutBegin, spf) + plan.CleanStartFrames * static_cast<int32_t>(spf),
        LameDelayMax);
    const int32_t newPadding = PaddingAfterCut(padding, cutEnd, spf);
    if (newDelay != delay || newPadding != padding)
        WriteLameDelayPadding(tag, newDelay, newPadding);

    if (plan.GainsApply) ShiftReplayGain(tag, plan.Gain.Amplification);
    // The music ends where the first carried tail block begins, whichever it is.
    const uint64_t musicLength =
        std::min(plan.Lyrics3Target, plan.APETarget) - SeekFrameOffset(plan);
    WriteBigEndian32(tag + LameMusicLengthAt,
                     static_cast<uint32_t>(std::min<uint64_t>(musicLength, 0xFFFFFFFFu)));
    // Sealed after the last change made here, so that the tag CRC matches the new values.
    SealLameTag(seek.Bytes.data(), *at);
    plan.LameTagOffset = *at;
}

void FinishLameTag(TSeekFrame& seek, uint32_t lameOffset, uint16_t musicCRC) {
    uint8_t* tag = &seek.Bytes[lameOffset];
    tag[LameMusicCRCAt] = static_cast<uint8_t>(musicCRC >> 8);
    tag[LameMusicCRCAt + 1] = static_cast<uint8_t>(musicCRC);
    SealLameTag(seek.Bytes.data(), lameOffset);
}

void TMusicCRC::FlushRun() {
    if (!run_) return;
    const auto n = static_cast<size_t>(runEnd_ - run_);
    // A Save As without changed frames is one run of the whole stream.
    constexpr size_t LongRun = 4u << 20;
    constexpr unsigned MostThreads = 8;
    if (n >= LongRun)
        crc_.AddRun(run_, n, std::min(UsableProcessors(), MostThreads));
    else
        crc_.Add(run_, n);
    // Both ends are cleared: a piece starting at a stale runEnd_ would extend a run that has no
    // start, and its bytes would be lost.
    run_ = runEnd_ = nullptr;
}

} // namespace mivelo
