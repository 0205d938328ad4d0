// The volume proposal: from a measurement's levels, how far the file can be
// raised or must be lowered to reach the normalization level, and where the
// window's amplification control and its marker go for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/LevelMeter.h"
#include "base/Caller.h"
#include "mpeg/ScanFrames.h"

namespace mivelo {

struct TSettings;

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

} // namespace mivelo
