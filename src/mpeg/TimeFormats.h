// Frame counts shown as times, with the first frame's header as the reference.
#pragma once

#include <cstdint>
#include <string>

#include "mpeg/FrameHeader.h"

namespace mivelo {

// 12.34s: whole seconds and up to three decimals.
std::string FormatSeconds(const TFrameHeader& ref, uint32_t frames, int decimals);
// 3:05.27
std::string FormatMinSecHundredths(const TFrameHeader& ref, uint32_t frames);
// 03:05:27, minutes of as many digits as needed
std::string FormatCueTime(const TFrameHeader& ref, uint32_t frames);
// The start of frame `frame` as a CUE time whose third field counts
// 1/perSecond s (hundredths, or the 75 frames of a CD second), rounded up:
// read back and truncated to frames, it lands on the same frame (Layers II
// and III, whose frames last longer than a hundredth).
std::string FormatCueTimeOfFrame(const TFrameHeader& ref, uint32_t frame, int perSecond = 100);
// 3:05 below an hour, 1h05 from an hour on
std::string FormatDuration(const TFrameHeader& ref, uint32_t frames);

} // namespace mivelo
