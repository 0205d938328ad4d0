// Amplification and fades of a write, counted in gain steps (1.5 dB each):
// the track-bar ranges, the fade times and the per-frame step counts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "mpeg/FrameHeader.h"
#include "mpeg/GlobalGain.h"

namespace mivelo {

constexpr int FadePositionMax = 32;
constexpr int FadeTrackBarFrequency = 11;
constexpr int FadeDepthItems = 4; // ComboBoxFadeDepth: -15, -30, -45, -60 dB

// Fade durations in ms by track-bar position 0..32.
extern const std::array<uint32_t, FadePositionMax + 1> FadeTimes;

// The per-frame step counts of one write: amplification and both fades.
struct TGainPlan {
    int Amplification = 0;
    int32_t FadeInFrames = 0, FadeOutFrames = 0;
    int32_t CapIn = 0, CapOut = 0;
    int32_t DivisorIn = 1, DivisorOut = 1;
    int32_t FrameCount = 0;
    // The first frames' main data begins in bytes the output cannot give
    // them: every gain of theirs becomes 0, so they decode to the silence a
    // decoder makes of them in the source.
    int32_t SilencedFrames = 0;
    // No frame of the run changes.
    bool Neutral() const {
        return Amplification == 0 && CapIn == 0 && CapOut == 0 && SilencedFrames == 0;
    }
};

// ref: the first frame's header (fade lengths in frames). Positions outside
// their ranges are clamped; fadeDepth is the ComboBoxFadeDepth item.
TGainPlan MakeGainPlan(const TFrameHeader& ref, int32_t frameCount, int32_t rangeLength,
                       int fadeInPos, int fadeOutPos, int amplification, int fadeDepth);
// Steps of frame i; SilencedSteps for the silenced first frames.
int FrameGainSteps(const TGainPlan& plan, int32_t i);
// Added to every gain, clamped, it leaves each one 0.
constexpr int SilencedSteps = -255;

// The same in one call: the gain steps of frame i of a run of frameCount.
int FrameGainSteps(const TFrameHeader& ref, int32_t i, int32_t frameCount, int32_t rangeLength,
                   int fadeInPos, int fadeOutPos, int amplification, int fadeDepth);

// "+1.5dB", "-12.0dB", "0.0dB" for a track-bar position.
std::string AmplificationText(int position);
// "2.1s": the hint of a fade track bar at a position.
std::string FadeHint(int position);
// The fade track-bar position for a click at y (0..42) on a fade-shape image.
int FadePositionFromY(int y);

// Spoils the preview file at path when the amplification warning first
// appears: its first 14 bytes XOR a fixed key. Does nothing when the file
// cannot be opened.
void ScramblePreviewFile(const std::string& path);
extern const char PreviewScrambleKey[14]; // 13 non-zero bytes and a zero

} // namespace mivelo
