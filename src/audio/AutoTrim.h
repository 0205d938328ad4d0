// The automatic trim: the silent runs at both ends of the file become the two
// trim counts. It works from the frames' Silent flags alone.
#pragma once

#include <cstdint>

#include "mpeg/FileModel.h"

namespace mivelo {

// Frames an mp3PRO file keeps before its first audible frame when its
// beginning may be trimmed at all.
constexpr int32_t Mp3PROLeadInFrames = 8;

struct TTrimCounts {
    int32_t Begin = 0; // frames cut at the start (SpinEditBeginF)
    int32_t End = 0;   // frames cut at the end (SpinEditEndF)
    bool operator==(const TTrimCounts&) const = default;
};

// The counts the automatic trim sets. disableBeginningMp3PRO is
// CheckBoxDisableSilenceDetectionBeginning_mp3PRO. The window ignores the
// button while Busy.
TTrimCounts ProposeSilenceTrim(const TScanResult& model, bool disableBeginningMp3PRO);

// The same rule over the count frames from first (within the frame table):
// the frames cut at the start and at the end of that range.
TTrimCounts SilentEnds(const TScanResult& model, int32_t first, int32_t count,
                       bool disableBeginningMp3PRO);

} // namespace mivelo
