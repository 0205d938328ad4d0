#include "edit/OutputPlan.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/Errors.h"
#include "edit/KeptLameTag.h"
#include "edit/OutputTags.h"
#include "edit/SizeEstimate.h"
#include "settings/SettingsModel.h"
#include "tags/Unit_MP3_RIFF.h"

namespace mivelo {

namespace {

bool APEBeforeLyrics3(const TFileModel& model) {
    return model.APETagSize > 0 && model.Lyrics3Size > 0 &&
           model.APETagOffset < model.Lyrics3Offset;
}

} // namespace

std::array<TTailBlock, 2> TailBlocks(const TFileModel& model, const TOutputPlan& plan) {
    const TTailBlock lyrics3{model.Lyrics3Offset, model.Lyrics3Size, plan.Lyrics3Target};
    const TTailBlock ape{model.APETagOffset, model.APETagSize, plan.APETarget};
    if (APEBeforeLyrics3(model)) return {ape, lyrics3};
    return {lyrics3, ape};
}

TOutputPlan PlanOutput(const TFileModel& model, const TSettings& settings,
                       const TOutputRequest& request) {
    TOutputPlan plan;
    plan.Request = request;
    TOutputRequest& r = plan.Request;
    // Gains and fades exist for Layer III only.
    if (model.FirstHeader.Layer != Layer3) r.GainSteps = r.FadeInPos = r.FadeOutPos = 0;
    r.TagsEnabled = r.TagsEnabled != 0 ? 1 : 0;
    plan.Cleanup = r.Cleanup;

    const int32_t available = model.FrameCount + (model.LastFrameIncomplete ? 1 : 0);
    if (r.FirstFrame < 0 || r.FrameCount < 0 || r.SilenceBegin < 0 || r.SilenceEnd < 0 ||
        int64_t{r.FirstFrame} + r.FrameCount > available ||
        model.Frames.size() < static_cast<size_t>(available) + 1)
        AssertionFailed("OutputPlan", "the frames to write lie outside the frame table");
    plan.FirstFrame = r.FirstFrame;
    plan.FrameCount = r.FrameCount;
    plan.LastFrame = r.FirstFrame + r.FrameCount - 1;
    plan.IncompleteLast =
        r.FrameCount > 0 && model.LastFrameIncomplete && plan.LastFrame == model.FrameCount;

    plan.SilenceBegin = r.SilenceBegin;
    plan.SilenceEnd = r.SilenceEnd;
    plan.SilentSize = model.SilentFrameHeader.FrameSize;
    plan.OutputFrameCount =
        int64_t{r.SilenceBegin} + r.SilenceEnd + r.FrameCount - (plan.IncompleteLast ? 1 : 0);
    plan.OutputFrames =
        static_cast<uint32_t>(std::clamp<int64_t>(plan.OutputFrameCount, 0, INT32_MAX));
    plan.TotalFrames = plan.OutputFrames + (plan.IncompleteLast ? 1 : 0);
    plan.DurationMs = FramesToMs(model.FirstHeader, plan.OutputFrames);

    plan.RIFFLength = r.WAVOutput && !r.ToMemory ? RIFFHeaderLength : 0;
    plan.ID3v2Length =
        !r.OwnID3v2.empty()
            ? (r.WAVOutput || r.ToMemory ? 0 : static_cast<uint32_t>(r.OwnID3v2.size()))
            : ID3v2OutputLength(model.ID3v2.Size, r.KeepID3v2, r.TagsEnabled, r.WAVOutput,
                                r.ToMemory);
    plan.ID3v2Source = model.RIFFHeaderSize;

    plan.ID3v1Length =
        r.OwnID3v1 ? 128
                   : ID3v1WrittenLength(settings, model.ID3v1Size, r.TagsEnabled, r.WithID3v1);
    plan.WriteID3v1 = plan.ID3v1Length == 128;

    plan.Seek = SeekFrameRule(model, settings, r.WithSeekHeader);
    plan.SeekSize = plan.Seek ? SeekFrameSizeFor(model, settings) : 0;
    plan.HeadLength = uint64_t{plan.RIFFLength} + plan.ID3v2Length + plan.SeekSize +
                      uint64_t(plan.SilenceBegin) * plan.SilentSize;
    if (plan.Cleanup) {
        for (int32_t k = plan.FirstFrame; k <= plan.LastFrame; ++k)
            plan.FramesLength += model.Frames[k].Size;
    } else if (plan.FrameCount > 0) {
        // Every written frame but the last carries the bytes up to the next.
        const TFrameInfo& last = model.Frames[plan.LastFrame];
        plan.FramesLength =
            uint64_t{last.Offset} + last.Size - model.Frames[plan.FirstFrame].Offset;
    }
    const uint64_t tail = plan.FramesEnd() + uint64_t(plan.SilenceEnd) * plan.SilentSize;
    const bool apeFirst = APEBeforeLyrics3(model);
    plan.Lyrics3Target = tail + (apeFirst ? model.APETagSize : 0);
    plan.APETarget = tail + (apeFirst ? 0 : model.Lyrics3Size);
    plan.ID3v1Target = tail + model.Lyrics3Size + model.APETagSize;
    plan.OutputSize = plan.ID3v1Target + (plan.WriteID3v1 ? plan.ID3v1Length : 0);

    plan.Layout = GainLayout(model.FirstHeader);
    plan.Gain = MakeGainPlan(model.FirstHeader, r.FrameCount, r.RangeLength, r.FadeInPos,
                             r.FadeOutPos, r.GainSteps, settings.ComboBoxFadeDepth);
    plan.GainsApply =
        model.FirstHeader.Layer == Layer3 && plan.Layout.Fields > 0 && !plan.Gain.Neutral();
    return plan;
}

void BuildPlannedSeekFrame(TOutputPlan& plan, const TFileModel& model, const TSettings& settings) {
    plan.SeekChanged = false;
    if (!plan.Seek) return;
    BuildSeekFrame(plan.SeekFrame, model, settings,
                   {plan.FirstFrame, plan.FrameCount, plan.IncompleteLast, plan.Cleanup,
                    plan.SilenceBegin, plan.SilenceEnd, plan.OutputFrames, plan.OutputSize,
                    plan.ID3v2Length});
    if (plan.SeekFrame.Size() != plan.SeekSize)
        AssertionFailed("OutputPlan", "the seek frame differs from its planned size");
    UpdateKeptLameTag(plan, model, settings);
    if (model.HasVBRHeader)
        plan.SeekChanged = plan.SeekFrame.Size() != model.VBRFrameHeader.FrameSize ||
                           std::memcmp(plan.SeekFrame.Bytes.data(), model.VBRFrame.data(),
                                       std::min(plan.SeekFrame.Size(), MaxFrameSize)) != 0;
}

void BuildOutputRIFFHeader(uint8_t* header, const TFileModel& model, const TOutputPlan& plan) {
    const TFrameHeader& first = model.FirstHeader;
    BuildRIFFHeader(header, first.Mode != ModeMono, first.SampleRate,
                    static_cast<uint32_t>(plan.OutputSize - RIFFHeaderLength), plan.TotalFrames,
                    FramesToMs(first, plan.TotalFrames));
}

} // namespace mivelo
