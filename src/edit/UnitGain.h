// Loudness changes without decoding: every granule and channel of a Layer III
// frame carries an 8-bit global_gain; one unit is a factor of 2^(1/4), 1.5 dB.
// Amplification and fades are counted in such gain steps.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "mpeg/UnitMP3.h"

namespace mivelo {

constexpr int AmplificationMin = -8;
constexpr int AmplificationMax = 8;
constexpr int FadePositionMax = 32;
constexpr int FadeTrackBarFrequency = 11;
constexpr int FadeDepthItems = 4; // ComboBoxFadeDepth: -15, -30, -45, -60 dB

// Where the global_gain fields lie in the side information, by the version
// and channel mode of the first frame.
struct TGainLayout {
    int Fields = 0;
    int FirstBit = 0;
    int Distance = 0;
};

TGainLayout GainLayout(const TFrameHeader& first);

// Adds steps to every non-zero global_gain of one frame, clamped to 0..255.
// sideInfo: the frame's bytes from its side-information offset on; available:
// how many of them there are (a field that would reach past them is skipped).
void AdjustGlobalGain(uint8_t* sideInfo, uint32_t available, const TGainLayout& layout, int steps);
inline void AdjustGlobalGain(uint8_t* sideInfo, uint32_t available, const TFrameHeader& first,
                             int steps) {
    AdjustGlobalGain(sideInfo, available, GainLayout(first), steps);
}

// Shifts the gains of a whole frame and keeps its CRC as it was: recomputed
// when the stored CRC was correct before the change (recordedCRC is the CRC
// the scanner computed for the frame), left alone when it was already wrong.
// frame: the frame's bytes, size: how many. Does nothing for steps 0.
// Returns whether the frame's CRC is correct afterwards (true without a CRC).
bool ChangeFrameGain(uint8_t* frame, uint32_t size, uint32_t sideInfoOffset, uint16_t recordedCRC,
                     const TFrameHeader& first, const TGainLayout& layout, int steps);

// Fade durations in ms by track-bar position 0..32.
extern const std::array<uint32_t, FadePositionMax + 1> FadeTimes;

// The per-frame step counts of one write: amplification and both fades.
struct TGainPlan {
    int Amplification = 0;
    int32_t FadeInFrames = 0, FadeOutFrames = 0;
    int32_t CapIn = 0, CapOut = 0;
    int32_t DivisorIn = 1, DivisorOut = 1;
    int32_t FrameCount = 0;
    // No frame of the run changes.
    bool Neutral() const { return Amplification == 0 && CapIn == 0 && CapOut == 0; }
};

// ref: the first frame's header (fade lengths in frames). Positions outside
// their ranges are clamped; fadeDepth is the ComboBoxFadeDepth item.
TGainPlan MakeGainPlan(const TFrameHeader& ref, int32_t frameCount, int32_t rangeLength,
                       int fadeInPos, int fadeOutPos, int amplification, int fadeDepth);
int FrameGainSteps(const TGainPlan& plan, int32_t i);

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
