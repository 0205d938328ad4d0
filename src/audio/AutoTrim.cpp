/*
 * Counts the silent frames at each end of a range of the frame table and returns them as trim
 * counts; the proposal for a whole file is the same count over the full table.
 */
#include "audio/AutoTrim.h"

#include <algorithm>

namespace mivelo {

TTrimCounts ProposeSilenceTrim(const TScanResult& model, bool disableBeginningMp3PRO) {
    return SilentEnds(model, 0, model.FrameCount, disableBeginningMp3PRO);
}

TTrimCounts SilentEnds(const TScanResult& model, int32_t first, int32_t count,
                       bool disableBeginningMp3PRO) {
    const int32_t total = std::max(model.FrameCount, 0);
    first = std::clamp(first, 0, total);
    const int32_t n = std::clamp(count, 0, total - first);
    const auto silent = [&](int32_t j) { return model.Frames[first + j].Silent; };
    int32_t b = 0;
    while (b < n && silent(b)) ++b;
    // Stopping at n - b keeps a frame from counting twice: a wholly silent range gives b = n and e
    // = 0.
    int32_t e = 0;
    while (e < n - b && silent(n - 1 - e)) ++e;
    // The frames holding the start of the first audible frame's main data stay.
    if (model.FirstHeader.Layer == Layer3 && b < n)
        b = std::max(b - model.Frames[first + b].ReservoirFrames, 0);
    // With b = 20 the lead-in of 8 leaves 12 to cut; b = 5 gives 0.
    if (model.IsMp3PRO) b = disableBeginningMp3PRO ? 0 : std::max(b - Mp3PROLeadInFrames, 0);
    return {b, e};
}

} // namespace mivelo
