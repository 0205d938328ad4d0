// Loudness changes without decoding: every granule and channel of a Layer III
// frame carries an 8-bit global_gain; one unit is a factor of 2^(1/4), 1.5 dB.
// The editing and the measurement both shift gains through this one engine.
#pragma once

#include <cstdint>

#include "mpeg/FrameHeader.h"

namespace mivelo {

// The amplification range, in gain steps.
constexpr int AmplificationMin = -8;
constexpr int AmplificationMax = 8;

// Where the global_gain fields lie in the side information, by the version
// and channel mode of a frame.
struct TGainLayout {
    int Fields = 0;
    int FirstBit = 0;
    int Distance = 0;
};

TGainLayout GainLayout(const TFrameHeader& header);

// The layout of one frame by its own header: a stream may switch between
// mono and the stereo modes from frame to frame, and the side information
// follows each frame's mode. A frame of another layer has no gains; a header
// that does not decode falls back to the first frame's.
TGainLayout FrameGainLayout(uint32_t headerWord, const TFrameHeader& first);

// Adds steps to every non-zero global_gain of one frame, clamped to 0..255.
// sideInfo: the frame's bytes from its side-information offset on; available:
// how many of them there are (a field that would reach past them is skipped).
void AdjustGlobalGain(uint8_t* sideInfo, uint32_t available, const TGainLayout& layout, int steps);
inline void AdjustGlobalGain(uint8_t* sideInfo, uint32_t available, const TFrameHeader& first,
                             int steps) {
    AdjustGlobalGain(sideInfo, available, GainLayout(first), steps);
}

// At most two granules of two channels.
constexpr int MaxGainFields = 4;

// The global_gain values of one frame's side information (as for
// AdjustGlobalGain); returns how many lie within the available bytes.
int ReadGlobalGains(const uint8_t* sideInfo, uint32_t available, const TGainLayout& layout,
                    uint8_t (&gains)[MaxGainFields]);
// Sets them all to zero: comparisons of frames that must not see their gains.
void ClearGlobalGains(uint8_t* sideInfo, uint32_t available, const TGainLayout& layout);

// Shifts the gains of a whole frame and keeps its CRC as it was: recomputed
// when the stored CRC was correct before the change (recordedCRC is the CRC
// the scanner computed for the frame), left alone when it was already wrong.
// frame: the frame's bytes, size: how many. The gains lie where the frame's
// own header puts them (FrameGainLayout). Does nothing for steps 0.
// Returns whether the frame's CRC is correct afterwards (true without a CRC).
bool ChangeFrameGain(uint8_t* frame, uint32_t size, uint32_t sideInfoOffset, uint16_t recordedCRC,
                     const TFrameHeader& first, int steps);

} // namespace mivelo
