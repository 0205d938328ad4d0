// The loudness of a file's ending, measured while the file is analysed: which
// of its last frames are quiet enough to count as silence, and whether the
// music stops abruptly.
#pragma once

#include <cstdint>

#include "audio/LevelMeter.h"
#include "base/Caller.h"
#include "mpeg/FileModel.h"

namespace mivelo {

// Frames quieter than this (Energy) count as silent at the end of a file.
constexpr int32_t EndingQuietEnergy = 12;

// The loudness of the ending, measured by the analysis on its mapped view:
// the last 105 frames, or 505 at the very aggressive level with 510 frames or
// more, where the quiet ones of the last 500 also become Silent; then
// EndingAbrupt.
void MeasureEnding(TFileModel& model, const uint8_t* view, uint32_t size,
                   const TAnalysisOptions& options, TCaller& caller,
                   const TMeasureHooks& hooks = {});
// The last frames MeasureEnding decodes: 105, or 505 at the very aggressive
// level (2) with 510 frames or more.
int32_t EndingFrameCount(int32_t frameCount, int trimAggressivity);
// The part of MeasureEnding after the decode, on the energies in the table.
void ApplyEndingLoudness(TFileModel& model, int trimAggressivity);

} // namespace mivelo
