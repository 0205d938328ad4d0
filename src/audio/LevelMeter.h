// The level measurement: decodes a range of frames of the open file, records
// each frame's energy and peak and gathers the histogram of sample values the
// volume proposal is made from. Long ranges are shared out over decoders
// working at once, each measuring exactly what one decoder running through
// the whole range would.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "audio/Decoder.h"
#include "base/Caller.h"
#include "mpeg/ScanFrames.h"

namespace mivelo {

// Decoded frames are lowered by this many gain steps (12 dB) so that loud
// material does not clip inside the decoder; the results are corrected for it.
constexpr int MeasureGainSteps = -8;
constexpr uint32_t MeasureSourceBufferSize = 4096;
constexpr uint32_t HistogramSize = 32769; // absolute sample values 0..32768

// The working state of one measurement.
struct TVolumeLevels {
    std::vector<uint32_t> Histogram = std::vector<uint32_t>(HistogramSize);
    uint32_t TotalSamples = 0; // all channels
    int32_t MaxEnergy = 0;
    uint32_t FailedFrames = 0; // frames the decoder refused
};

struct TMeasureHooks {
    // Empty: the program's decoder.
    TDecoderFactory OpenDecoder;
    // Ends a running internal preview and releases the wave output.
    std::function<void()> StopPreview;
    // Decoders working at once on a range of 1000 frames or more; 0: one
    // per processor this process may use. Each decodes at least 250 frames.
    unsigned Threads = 0;
    // The histogram of sample values, which only the volume proposal reads;
    // without it the frames' energies and peaks are measured alone.
    bool Histogram = true;
};

// Levels of frames first .. end - 1 read from fileName (the open file's path):
// fills Frames[j].Energy. Raises the user's text on every failure.
TVolumeLevels MeasureLevels(const std::string& fileName, TScanResult& model, int32_t first,
                            int32_t end, TCaller& caller, const TMeasureHooks& hooks = {});
// The same on a mapped view of the whole file.
TVolumeLevels MeasureLevels(std::span<const uint8_t> view, TScanResult& model, int32_t first,
                            int32_t end, TCaller& caller, const TMeasureHooks& hooks = {});

} // namespace mivelo
