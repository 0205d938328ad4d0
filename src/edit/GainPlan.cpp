/*
 * Turns track-bar settings into gain steps for each frame of a write. MakeGainPlan converts the
 * fade times to frame counts, caps and divisors once, and FrameGainSteps then reads that plan for
 * a frame index. The text helpers format positions for display, and the last function alters the
 * start of a preview file on disk.
 */
#include "edit/GainPlan.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "io/FileHandle.h"

namespace mivelo {

namespace {

constexpr std::array<uint32_t, FadePositionMax + 1> BuildFadeTimes() {
    std::array<uint32_t, FadePositionMax + 1> t{};
    t[FadePositionMax] = 20000;
    // Stops at 1 because another round would wrap the unsigned value: 111 * 11 / 12 is 101, less
    // than 110.
    for (int i = FadePositionMax - 1; i >= 1; --i) t[i] = t[i + 1] * 11 / 12 - 110;
    t[0] = 0;
    return t;
}

} // namespace

const std::array<uint32_t, FadePositionMax + 1> FadeTimes = BuildFadeTimes();
static_assert(BuildFadeTimes()[1] == 111 && BuildFadeTimes()[11] == 2105 &&
              BuildFadeTimes()[31] == 18223);

const char PreviewScrambleKey[14] = "MiveloPreview";
static_assert(sizeof PreviewScrambleKey == 14);

TGainPlan MakeGainPlan(const TFrameHeader& ref, int32_t frameCount, int32_t rangeLength,
                       int fadeInPos, int fadeOutPos, int amplification, int fadeDepth) {
    TGainPlan plan;
    plan.Amplification = amplification;
    plan.FrameCount = frameCount;
    fadeInPos = std::clamp(fadeInPos, 0, FadePositionMax);
    fadeOutPos = std::clamp(fadeOutPos, 0, FadePositionMax);
    const int32_t depthDivisor = std::clamp(fadeDepth, 0, FadeDepthItems - 1) + 1;
    plan.FadeInFrames = static_cast<int32_t>(MsToFrames(ref, FadeTimes[fadeInPos]));
    plan.FadeOutFrames = static_cast<int32_t>(MsToFrames(ref, FadeTimes[fadeOutPos]));
    // Each fade gets at most half the range, so the two cannot overlap. The divisors still use the
    // uncapped length: a short range keeps the slope and starts less deep.
    const int32_t half = std::max(rangeLength, 0) / 2;
    plan.CapIn = std::min(half, plan.FadeInFrames);
    plan.CapOut = std::min(half, plan.FadeOutFrames);
    // A fade of fewer frames than the depth divisor would divide by zero: it
    // then falls 10 steps per frame, which never reaches below the depth.
    plan.DivisorIn = std::max(plan.FadeInFrames / depthDivisor, 1);
    plan.DivisorOut = std::max(plan.FadeOutFrames / depthDivisor, 1);
    return plan;
}

// With an 80-frame fade-in at depth item 1, the divisor is 40: frame 0 gets -80 * 10 / 40 = -20
// steps, and frame 79 truncates to 0.
int FrameGainSteps(const TGainPlan& plan, int32_t i) {
    if (i < plan.SilencedFrames) return SilencedSteps;
    int64_t v = 0;
    if (i < plan.CapIn) {
        v = (int64_t{i} - plan.CapIn) * 10 / plan.DivisorIn;
    } else {
        // Counts down to 1 at the last frame, so a fade-out ends just short of its full depth.
        const int64_t rem = int64_t{plan.FrameCount} - i;
        if (rem < plan.CapOut && plan.FadeOutFrames > 0)
            v = (rem - plan.CapOut) * 10 / plan.DivisorOut;
    }
    return static_cast<int>(v) + plan.Amplification;
}

int FrameGainSteps(const TFrameHeader& ref, int32_t i, int32_t frameCount, int32_t rangeLength,
                   int fadeInPos, int fadeOutPos, int amplification, int fadeDepth) {
    return FrameGainSteps(
        MakeGainPlan(ref, frameCount, rangeLength, fadeInPos, fadeOutPos, amplification, fadeDepth),
        i);
}

std::string AmplificationText(int position) {
    // Truncates toward zero, so position -1 gives -1 and the text "-1.5dB".
    int a = position * 3 / 2;
    std::string text;
    if (a < 0) {
        text = "-";
        a = -a;
    } else if (a > 0) {
        text = "+";
    }
    if (a > 9) text += static_cast<char>('0' + a / 10 % 10);
    text += static_cast<char>('0' + a % 10);
    text += position % 2 == 0 ? ".0" : ".5";
    return text + "dB";
}

std::string FadeHint(int position) {
    const uint32_t ms = FadeTimes[std::clamp(position, 0, FadePositionMax)];
    return std::to_string(ms / 1000) + "." + std::to_string(ms / 100 % 10) + "s";
}

int FadePositionFromY(int y) {
    // Snaps down to a multiple of 11, then caps: 25 gives 22, and 33 or more gives 32.
    return std::min(std::max(y, 0) / FadeTrackBarFrequency * FadeTrackBarFrequency,
                    FadePositionMax);
}

void ScramblePreviewFile(const std::string& path) {
    const TFileHandle file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!file.IsOpen()) return;
    uint8_t bytes[sizeof PreviewScrambleKey];
    const ssize_t n = ::pread(file.Get(), bytes, sizeof bytes, 0);
    if (n <= 0) return;
    // XOR undoes itself, so a second call restores the bytes. A shorter file has only its n bytes
    // changed.
    for (ssize_t k = 0; k < n; ++k) bytes[k] ^= static_cast<uint8_t>(PreviewScrambleKey[k]);
    [[maybe_unused]] const ssize_t written = ::pwrite(file.Get(), bytes, static_cast<size_t>(n), 0);
}

} // namespace mivelo
