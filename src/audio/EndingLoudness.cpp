/*
 * Decodes the last frames of a file for their energies, then derives two results from them: quiet
 * frames marked Silent, and whether the ending is abrupt. ApplyEndingLoudness reads only energies
 * already in the table, so the decode must come before it.
 */
#include "audio/EndingLoudness.h"

#include <algorithm>
#include <span>

namespace mivelo {

namespace {

constexpr int EndingFrames = 105;
constexpr int EndingFramesVeryAggressive = 505;
constexpr int RefinedFrames = 500;
// Keeps both ranges inside the file: with 510 frames the decode starts at 5 and the marking at 10,
// so each frame marked has a measured energy.
constexpr int RefinementMinFrames = 510;
constexpr int AbruptFrames = 100;

} // namespace

int32_t EndingFrameCount(int32_t frameCount, int trimAggressivity) {
    return trimAggressivity == 2 && frameCount >= RefinementMinFrames ? EndingFramesVeryAggressive
                                                                      : EndingFrames;
}

void ApplyEndingLoudness(TFileModel& model, int trimAggressivity) {
    const int32_t n = model.FrameCount;
    // Only a Layer III stream decodes: elsewhere every energy is 0, and taking
    // that for quiet would cut audible frames.
    if (trimAggressivity == 2 && n >= RefinementMinFrames && model.FirstHeader.Layer == Layer3)
        for (int32_t j = n - RefinedFrames; j < n; ++j)
            if (model.Frames[j].Energy < EndingQuietEnergy) model.Frames[j].Silent = true;
    // A single quiet frame among the last 100 clears this; a file with no frames keeps it true.
    bool abrupt = true;
    for (int32_t j = std::max(0, n - AbruptFrames); j < n; ++j)
        if (model.Frames[j].Energy < EndingQuietEnergy) abrupt = false;
    model.EndingAbrupt = abrupt;
}

void MeasureEnding(TFileModel& model, const uint8_t* view, uint32_t size,
                   const TAnalysisOptions& options, TCaller& caller, const TMeasureHooks& hooks) {
    const int32_t n = model.FrameCount;
    const int32_t frames = EndingFrameCount(n, options.TrimAggressivity);
    // Only the frames' energies are read: no histogram to fill.
    TMeasureHooks ending = hooks;
    ending.Histogram = false;
    // A file shorter than the ending is measured from frame 0.
    MeasureLevels(std::span<const uint8_t>(view, size), model, std::max(0, n - frames), n, caller,
                  ending);
    ApplyEndingLoudness(model, options.TrimAggressivity);
}

} // namespace mivelo
