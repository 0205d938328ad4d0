// The frames of a byte range found without any of the scanner's damage rules:
// every run of valid headers, each frame followed directly by the next, long
// enough (or reaching the end of the range) not to be bytes that only look
// like a frame. What a save may not lose is measured against it.
#pragma once

#include <cstdint>
#include <vector>

#include "mpeg/FileModel.h"

namespace mivelo {

struct TValidFrame {
    uint32_t Offset = 0; // as given by base
    uint32_t Size = 0;
    uint32_t Header = 0;
};

// A run this long is audio wherever it lies; a shorter one only when it
// ends exactly at the end of the range (before the tail tags, say).
constexpr int MinValidRun = 3;

// The frames of [start, start + length), offsets counted from base.
std::vector<TValidFrame> FindValidFrames(const uint8_t* start, uint32_t length, uint32_t base);

// Where the first run of valid frames at or after `from` begins; length when none.
uint32_t FirstValidRun(const uint8_t* start, uint32_t length, uint32_t from);

// Playing time of frames, each by its own header.
uint64_t FramesMicroseconds(const std::vector<TValidFrame>& frames);

// Valid frames of the file that are neither in the frame table nor the
// seek frame: audio the analysis does not offer to keep. Only the gaps
// between the table's frames are walked.
TLeftOut LeftOutFrames(const TFileModel& model, const uint8_t* view, uint32_t audioStart,
                       uint32_t audioEnd);

} // namespace mivelo
