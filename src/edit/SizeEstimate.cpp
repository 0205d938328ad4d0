/*
 * Turns an edit's trim counts, settings and gain positions into the figures and label texts of a
 * size estimate. EstimateOutput first turns away impossible trim counts, then fills a
 * TOutputRequest, has PlanOutput lay the output out, and copies that plan and its main figures
 * into the estimate. The silence helpers share one table of tenths of a second: the captions and
 * the frame counts both go through SilenceItemTenths, so a list item cannot show one duration and
 * add another.
 */
#include "edit/SizeEstimate.h"

#include <cstdio>

#include "base/MessageTable.h"
#include "edit/OutputPlan.h"
#include "mpeg/TimeFormats.h"
#include "settings/SettingsModel.h"
#include "tags/RiffWave.h"

namespace mivelo {

namespace {

// Tenths of a second by item; items 0..10 are their own number.
constexpr int SilenceTenths[SilenceItemCount] = {0,   1,   2,   3,   4,   5,   6,    7,    8,
                                                 9,   10,  12,  15,  20,  30,  50,   70,   100,
                                                 150, 300, 450, 600, 750, 900, 1050, 1200, 1500};

} // namespace

// An item outside the list counts as no silence, so a bad setting adds 0 frames instead of reading
// past the table.
int SilenceItemTenths(int item) {
    return item >= 0 && item < SilenceItemCount ? SilenceTenths[item] : 0;
}

namespace {

// The caption's pattern and its arguments: seconds, and whole minutes at one
// and two minutes.
TTextRef SilenceCaptionText(int item) {
    const int tenths = SilenceItemTenths(item);
    // Below ten seconds one decimal is shown, from there on whole seconds: item 11 holds 12 tenths
    // and reads "1.2", item 18 holds 150 and reads "15".
    const std::string seconds =
        tenths < 100 ? std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)
                     : std::to_string(tenths / 10);
    if (tenths == 600 || tenths == 1200)
        return {TText::SilenceMinutes, {seconds, std::to_string(tenths / 600)}};
    return {TText::SilenceSeconds, {seconds}};
}

} // namespace

std::string SilenceItemCaption(int item) {
    const TTextRef text = SilenceCaptionText(item);
    return FormatText(BuiltInText(text.Id), text.Args);
}

std::string SilenceItemCaption(int item, const TMessageTable& messages) {
    return messages.Make(SilenceCaptionText(item));
}

int32_t SilenceFrames(const TFileModel& model, int item) {
    // Tenths times 100 are milliseconds: item 11 asks for 1200 ms of silent frames.
    return static_cast<int32_t>(MsToFrames(model.SilentFrameHeader, SilenceItemTenths(item) * 100));
}

bool IsWAVOutput(const TFileModel& model, const TSettings& settings, TFormatOverride format) {
    // An override decides alone; the setting and the layer count only without one.
    if (format.On) return format.WAV;
    return settings.CheckBoxSaveWAV && model.FirstHeader.Layer == Layer3;
}

void EstimateOutput(TSizeEstimate& r, const TFileModel& model, const TSettings& settings, int32_t b,
                    int32_t e, int tagsEnabled, TFormatOverride format, TEditGains gains,
                    bool cleanStart) {
    r.SavedBytes = 0;
    r.TrimmedFrames = 0;
    // Counts that leave no frame range (negative, or more than the file has)
    // are what a trim control shows while it holds no valid number.
    if (b < 0 || e < 0 || int64_t{b} + e > model.FrameCount) {
        r.LabelSpaceSaved = "(0KB)";
        r.LabelTimeRemain = "(00:00)";
        r.Valid = false;
        return;
    }
    // The incomplete frame lies behind the last counted one, so any cut at the end removes it too.
    r.KeepIncompleteFrame =
        model.LastFrameIncomplete && !settings.CheckBoxRemoveLastFrame && e == 0 ? 1 : 0;
    TOutputRequest request;
    request.WAVOutput = IsWAVOutput(model, settings, format);
    request.TagsEnabled = tagsEnabled;
    request.KeepID3v2 = settings.CheckBoxKeepID3v2;
    request.Cleanup = settings.CheckBoxCleanup;
    request.SilenceBegin = SilenceFrames(model, settings.ComboBoxAddSilenceBeginning);
    request.SilenceEnd = SilenceFrames(model, settings.ComboBoxAddSilenceEnd);
    request.FirstFrame = b;
    // RangeLength leaves the incomplete frame out and FrameCount adds it: 1000 frames with 10 cut
    // at the start give 990 and, with an incomplete frame kept, 991.
    request.RangeLength = model.FrameCount - b - e;
    request.FrameCount = request.RangeLength + r.KeepIncompleteFrame;
    request.GainSteps = gains.Amplification;
    request.FadeInPos = gains.FadeIn;
    request.FadeOutPos = gains.FadeOut;
    request.CleanStart = cleanStart;
    r.Plan = PlanOutput(model, settings, request);
    const TOutputPlan& plan = r.Plan;

    r.SilenceFramesBegin = plan.SilenceBegin;
    r.SilenceFramesEnd = plan.SilenceEnd;
    r.TrimmedFrames = b + e;
    r.BeginTrim = b;
    r.EndTrim = e;
    r.OutputFrames = static_cast<int32_t>(plan.OutputFrames);
    r.WAVOutput = request.WAVOutput;
    r.SeekFrameSize = plan.SeekSize;
    r.ID3v1Length = plan.ID3v1Length;
    r.ID3v2Length = plan.ID3v2Length;
    r.OutputSize = plan.OutputSize;
    r.Valid = true;

    r.LabelTimeRemain = FormatDuration(model.FirstHeader, static_cast<uint32_t>(r.OutputFrames));
    // Signed on both sides, since added silence or tags can make the output larger: 2048 bytes of
    // growth show as "-2.0KB".
    r.SavedBytes = int64_t{model.FileSize} - static_cast<int64_t>(r.OutputSize);
    char text[64];
    std::snprintf(text, sizeof text, "%.1fKB", static_cast<double>(r.SavedBytes) / 1024.0);
    r.LabelSpaceSaved = text;
}

} // namespace mivelo
