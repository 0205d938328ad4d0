// The volume measurement: decodes a range of frames of the open file and
// either only records each frame's energy (levels-only mode, for the analysis
// and the CUE writer) or also proposes how far the file can be raised or must
// be lowered to reach the normalization level (proposal mode).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/Decoder.h"
#include "base/Caller.h"
#include "mpeg/FileModel.h"
#include "mpeg/ScanFrames.h"

namespace mivelo {

struct TSettings;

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

// What the proposal shows.
struct TVolumeProposal {
    uint32_t Peak = 0; // P, 1..32769: the peak of the lowered decode, plus 1
    double PeakDb = 0; // 20·log10(P / 32768)
    double GainDb = 0; // G: positive means louder
    std::string Text;  // PanelVolumeMax
    int Position = 0;  // TrackBarAmplification
    // PanelVolumeNormalization is placed under Position and shown; false
    // ("-0dB") leaves the marker as it was.
    bool MarkerVisible = false;
};

struct TMeasureHooks {
    // Empty: the program's decoder.
    TDecoderFactory OpenDecoder;
    // Ends a running internal preview and releases the wave output.
    std::function<void()> StopPreview;
    // Decoders working at once on a range of 1000 frames or more; 0: one
    // per processor this process may use. Each decodes at least 250 frames.
    unsigned Threads = 0;
};

// Levels of frames first .. end - 1 read from fileName (the open file's path):
// fills Frames[j].Energy. Raises the user's text on every failure.
TVolumeLevels MeasureLevels(const std::string& fileName, TScanResult& model, int32_t first,
                            int32_t end, TCaller& caller, const TMeasureHooks& hooks = {});
// The same on a mapped view of the whole file.
TVolumeLevels MeasureLevels(std::span<const uint8_t> view, TScanResult& model, int32_t first,
                            int32_t end, TCaller& caller, const TMeasureHooks& hooks = {});

// The proposal from a measurement's levels; raises when nothing could be
// measured. layer: FirstHeader.Layer (chooses the failure text).
TVolumeProposal ProposeVolume(const TVolumeLevels& levels, uint8_t layer,
                              const TSettings& settings);

// The whole measurement; the proposal only when levelsOnly is false.
std::optional<TVolumeProposal> MeasureVolume(const std::string& fileName, TScanResult& model,
                                             int32_t first, bool levelsOnly, int32_t end,
                                             const TSettings& settings, TCaller& caller,
                                             const TMeasureHooks& hooks = {});

// The automatic volume button: the proposal over the frames the trim counts
// keep. The window ignores the button while Busy.
TVolumeProposal ProposeVolume(const std::string& fileName, TScanResult& model, int32_t beginTrim,
                              int32_t endTrim, const TSettings& settings, TCaller& caller,
                              const TMeasureHooks& hooks = {});

// "+6.1dB", "-6.0dB": the proposal's text.
std::string ProposalText(double gainDb);
// The highest amplification position (-8..8) that keeps the predicted peak
// below full scale; normalizeAt is the ComboBoxNormlizeAt item.
int TrackBarAmplificationStep(uint32_t peak, int normalizeAt);
// PanelVolumeNormalization.Left under a track-bar position.
int NormalizationMarkerLeft(int trackBarLeft, int trackBarWidth, int position);

// The loudness of the ending, measured by the analysis on its mapped view:
// the last 105 frames, or 505 at the very aggressive level with 510 frames or
// more, where the quiet ones of the last 500 also become Silent; then
// EndingAbrupt.
void MeasureEnding(TFileModel& model, const uint8_t* view, uint32_t size,
                   const TAnalysisOptions& options, TCaller& caller,
                   const TMeasureHooks& hooks = {});
// The part of MeasureEnding after the decode, on the energies in the table.
void ApplyEndingLoudness(TFileModel& model, int trimAggressivity);

// Frames quieter than this (Energy) count as silent at the end of a file.
constexpr int32_t EndingQuietEnergy = 12;

} // namespace mivelo
