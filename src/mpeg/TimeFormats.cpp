/*
 * Turns a count of frames into text for display and for CUE sheets. The formatters get a time from
 * the count through the reference header and split it by integer division, so digits not shown are
 * cut off, not rounded. Only FormatCueTimeOfFrame works from samples itself, and it rounds up.
 */
#include "mpeg/TimeFormats.h"

#include <algorithm>
#include <cstdio>

namespace mivelo {

namespace {
template <typename... T> std::string Format(const char* format, T... values) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}
} // namespace

std::string FormatSeconds(const TFrameHeader& ref, uint32_t frames, int decimals) {
    const uint32_t ms = FramesToMs(ref, frames);
    std::string text = std::to_string(ms / 1000);
    decimals = std::min(decimals, 3);
    if (decimals > 0) {
        static const uint32_t divisor[] = {0, 100, 10, 1};
        // 12345 ms with two decimals gives 345 / 10 = 34, so 12.34s; the width keeps leading
        // zeros, as in 12.04s.
        text += Format(".%0*u", decimals, ms % 1000 / divisor[decimals]);
    }
    return text + "s";
}

std::string FormatMinSecHundredths(const TFrameHeader& ref, uint32_t frames) {
    const uint32_t t = FramesToMs(ref, frames) / 10;
    return Format("%u:%02u.%02u", t / 6000, t / 100 % 60, t % 100);
}

std::string FormatCueTime(const TFrameHeader& ref, uint32_t frames) {
    const uint32_t t = FramesToMs(ref, frames) / 10;
    return Format("%02u:%02u:%02u", t / 6000, t / 100 % 60, t % 100);
}

std::string FormatCueTimeOfFrame(const TFrameHeader& ref, uint32_t frame, int perSecond) {
    const uint64_t samples = uint64_t{frame} * SamplesPerFrame[ref.Version & 3][ref.Layer & 3];
    const auto r = static_cast<uint64_t>(perSecond > 0 ? perSecond : 100);
    // Frame 1 of 1152 samples at 44100 Hz starts at 2.61 hundredths and becomes 3. Rounded down to
    // 2 it would read back as frame 0.
    const uint64_t t = (samples * r + ref.SampleRate - 1) / ref.SampleRate;
    return Format("%02llu:%02llu:%02llu", static_cast<unsigned long long>(t / (60 * r)),
                  static_cast<unsigned long long>(t / r % 60),
                  static_cast<unsigned long long>(t % r));
}

std::string FormatDuration(const TFrameHeader& ref, uint32_t frames) {
    const uint32_t s = FramesToSeconds(ref, frames);
    if (s < 3600) return Format("%u:%02u", s / 60, s % 60);
    return Format("%uh%02u", s / 3600, s / 60 % 60);
}

} // namespace mivelo
