#include "audio/AutoTrim.h"

#include <algorithm>

namespace mivelo {

TTrimCounts ButtonTrimSilenceClick(const TScanResult& model, bool disableBeginningMp3PRO) {
    const int32_t n = std::max(model.FrameCount, 0);
    int32_t b = 0;
    while (b < n && model.Frames[b].Silent) ++b;
    int32_t e = 0;
    while (e < n - b && model.Frames[n - 1 - e].Silent) ++e;
    // The frames holding the start of the first audible frame's main data stay.
    if (model.FirstHeader.Layer == Layer3 && b < n)
        b = std::max(b - model.Frames[b].ReservoirFrames, 0);
    if (model.IsMp3PRO) b = disableBeginningMp3PRO ? 0 : std::max(b - Mp3PROLeadInFrames, 0);
    return {b, e};
}

} // namespace mivelo
