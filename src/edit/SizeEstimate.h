// What a save would produce, worked out before anything is written: frames,
// bytes and added silence. The writer, the seek header, the ID3v2 length text
// and the in-place layout all rest on these figures, so they must be current
// whenever the writer runs.
#pragma once

#include <cstdint>
#include <string>

#include "edit/OutputPlan.h"
#include "mpeg/FileModel.h"

namespace mivelo {

struct TSettings;

// Set by Save As for one write when the user picked the other file type.
struct TFormatOverride {
    bool On = false;
    bool WAV = false;
};

// The amplification and fade positions of the edit.
struct TEditGains {
    int Amplification = 0;
    int FadeIn = 0;
    int FadeOut = 0;
};

struct TSizeEstimate {
    int32_t SilenceFramesBegin = 0;
    int32_t SilenceFramesEnd = 0;
    int32_t TrimmedFrames = 0;
    // Kept frames plus added silence frames; a kept incomplete last frame is
    // not counted.
    int32_t OutputFrames = 0;
    int32_t KeepIncompleteFrame = 0;
    uint64_t OutputSize = 0;
    int64_t SavedBytes = 0;

    // The pieces of OutputSize, so the writer can check its own layout
    // against them.
    bool WAVOutput = false;
    uint32_t SeekFrameSize = 0;
    uint32_t ID3v1Length = 0;
    uint32_t ID3v2Length = 0; // the ID3v2 length OutputSize includes
    // The trim counts the figures were made for.
    int32_t BeginTrim = 0;
    int32_t EndTrim = 0;
    bool Valid = false; // false until computed with valid trim counts

    // The layout the figures come from; Save and Save As write it.
    TOutputPlan Plan;

    std::string LabelSpaceSaved = "(0KB)";
    std::string LabelTimeRemain = "(00:00)";
};

// Duration in tenths of a second of an item of the add-silence lists (0..26).
int SilenceItemTenths(int item);
// The item captions, "0.0 秒" .. "150 秒"; they agree with the durations.
std::string SilenceItemCaption(int item);
// The same in the language of messages.
class TMessageTable;
std::string SilenceItemCaption(int item, const TMessageTable& messages);
constexpr int SilenceItemCount = 27;
// Silence frames of an item, in frames of the file's silence frame.
int32_t SilenceFrames(const TFileModel& model, int item);

// The output is wrapped in RIFF/WAVE.
bool IsWAVOutput(const TFileModel& model, const TSettings& settings, TFormatOverride format);

// Recomputes every result for the trim counts (frames cut at the start and
// at the end; negative when the trim controls hold no valid number: then only
// the labels change to their placeholders and the other figures keep their
// previous values).
void EstimateOutput(TSizeEstimate& estimate, const TFileModel& model, const TSettings& settings,
                    int32_t beginTrim, int32_t endTrim, int tagsEnabled,
                    TFormatOverride format = {}, TEditGains gains = {}, bool cleanStart = false);

} // namespace mivelo
