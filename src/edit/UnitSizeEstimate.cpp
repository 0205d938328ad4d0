/*
 * Estimates the size, frame count and duration of a save by adding up the pieces of the output:
 * silence, frames, seek frame, RIFF header and tags. UpdateDiskSpaceSavingDisplay does the sum and
 * fills the two label texts. SeekFrameRule and SeekFrameSizeFor decide whether a seek frame is
 * written and how long it is; BuildPlan in the writer calls the same two, so a change to them
 * moves the estimate and the written layout together.
 */
#include "edit/UnitSizeEstimate.h"

#include <cstdio>

#include "edit/UnitSeekHeader.h"
#include "mpeg/TimeFormats.h"
#include "settings/UnitOptions.h"
#include "tags/Unit_MP3_RIFF.h"

namespace mivelo {

namespace {

// Tenths of a second by item; items 0..10 are their own number.
constexpr int SilenceTenths[SilenceItemCount] = {0,   1,   2,   3,   4,   5,   6,    7,    8,
                                                 9,   10,  12,  15,  20,  30,  50,   70,   100,
                                                 150, 300, 450, 600, 750, 900, 1050, 1200, 1500};

} // namespace

int SilenceItemTenths(int item) {
    return item >= 0 && item < SilenceItemCount ? SilenceTenths[item] : 0;
}

// Ten seconds is where the decimal goes: 70 tenths read "7.0 秒", 100 read "10 秒".
std::string SilenceItemCaption(int item) {
    const int tenths = SilenceItemTenths(item);
    std::string text;
    if (tenths < 100)
        text = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    else
        text = std::to_string(tenths / 10);
    text += " 秒";
    if (tenths == 600) text += " (1 分钟)";
    if (tenths == 1200) text += " (2 分钟)";
    return text;
}

bool IsWAVOutput(const TFileModel& model, const TSettings& settings, TFormatOverride format) {
    if (format.On) return format.WAV;
    return settings.CheckBoxSaveWAV && model.FirstHeader.Layer == Layer3;
}

// The order of the tests matters: the MPEG-2 setting suppresses the seek frame even when the
// source has one.
bool SeekFrameRule(const TFileModel& model, const TSettings& settings, bool withSeekHeader) {
    if (!withSeekHeader) return false;
    if (settings.CheckBoxNoExtraInfoInMPEG2 && model.FirstHeader.Version == VersionMpeg2)
        return false;
    // A variable-rate file of 256 frames or more can get a seek frame without
    // CheckBoxKeepExtraInfo; that setting governs the shorter and constant-rate ones.
    const bool recreate =
        TSettings::RecreateMissingVBRHeader && IsVBR(model) && model.FrameCount > 255;
    return recreate || (model.HasVBRHeader && settings.CheckBoxKeepExtraInfo);
}

uint32_t SeekFrameSizeFor(const TFileModel& model, const TSettings& settings) {
    return UseKeptSeekFrame(model, settings) ? model.VBRFrameHeader.FrameSize
                                             : model.NewVBRHeader.FrameSize;
}

void UpdateDiskSpaceSavingDisplay(TSizeEstimate& r, const TFileModel& model,
                                  const TSettings& settings, int32_t b, int32_t e, int tagsEnabled,
                                  TFormatOverride format) {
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
    const TFrameHeader& silent = model.SilentFrameHeader;
    r.SilenceFramesBegin = static_cast<int32_t>(
        MsToFrames(silent, SilenceItemTenths(settings.ComboBoxAddSilenceBeginning) * 100));
    r.SilenceFramesEnd = static_cast<int32_t>(
        MsToFrames(silent, SilenceItemTenths(settings.ComboBoxAddSilenceEnd) * 100));
    r.TrimmedFrames = b + e;
    r.BeginTrim = b;
    r.EndTrim = e;
    // 1000 frames with 10 and 20 cut and 5 silence frames at each end give 980.
    r.OutputFrames = model.FrameCount - (b + e) + r.SilenceFramesBegin + r.SilenceFramesEnd;

    uint64_t size = uint64_t(r.SilenceFramesBegin + r.SilenceFramesEnd) * silent.FrameSize;
    r.KeepIncompleteFrame =
        model.LastFrameIncomplete && !settings.CheckBoxRemoveLastFrame && e == 0 ? 1 : 0;
    // One past the last kept frame. A kept incomplete frame has index FrameCount, hence the added
    // 1.
    const int32_t end = model.FrameCount - e + r.KeepIncompleteFrame;
    // Frame bytes are counted only if the range is not empty and the table has an entry behind it.
    if (b < end && static_cast<size_t>(end) < model.Frames.size()) {
        if (settings.CheckBoxCleanup) {
            // Cleanup counts the frames alone, the other branch also the bytes between them:
            // frames of 400 bytes at offsets 100 and 520 come to 800 here, but to 520 + 400 - 100
            // = 820 there.
            for (int32_t j = b; j < end; ++j) size += model.Frames[j].Size;
        } else {
            const TFrameInfo& last = model.Frames[end - 1];
            size += uint64_t{last.Offset} + last.Size - model.Frames[b].Offset;
        }
    }
    r.SeekFrameSize = SeekFrameRule(model, settings, true) ? SeekFrameSizeFor(model, settings) : 0;
    size += r.SeekFrameSize;
    r.WAVOutput = IsWAVOutput(model, settings, format);
    if (r.WAVOutput) size += RIFFHeaderLength;
    switch (settings.RadioButtonID3Remove) {
    // tagsEnabled serves as a factor, so 0 removes the tag from the sum. Choice 2 counts a full
    // 128-byte tag whatever the source holds.
    case 1: r.ID3v1Length = model.ID3v1Size * static_cast<uint32_t>(tagsEnabled); break;
    case 2: r.ID3v1Length = 128; break;
    default: r.ID3v1Length = 0; break;
    }
    size += r.ID3v1Length;
    // Both tags are counted whatever the trims and settings; an absent one should have size 0 to
    // add nothing.
    size += uint64_t{model.APETagSize} + model.Lyrics3Size;
    // A RIFF header and an ID3v2 tag exclude each other, as they do in BuildPlan.
    r.ID3v2Length =
        !r.WAVOutput && settings.CheckBoxKeepID3v2
            ? static_cast<uint32_t>(model.ID3v2.Size) * static_cast<uint32_t>(tagsEnabled)
            : 0;
    size += r.ID3v2Length;
    r.OutputSize = size;
    r.Valid = true;

    r.LabelTimeRemain = FormatDuration(model.FirstHeader, static_cast<uint32_t>(r.OutputFrames));
    // Both sizes become signed before the subtraction, so an output larger than the source gives a
    // negative saving rather than a huge one.
    r.SavedBytes = int64_t{model.FileSize} - static_cast<int64_t>(size);
    char text[64];
    std::snprintf(text, sizeof text, "%.1fKB", static_cast<double>(r.SavedBytes) / 1024.0);
    r.LabelSpaceSaved = text;
}

} // namespace mivelo
