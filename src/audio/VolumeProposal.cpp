/*
 * Turns the level histogram of a decode lowered by 12 dB into a gain, its text and a track-bar
 * position. The file-based ProposeVolume converts trim counts to a frame range, MeasureVolume has
 * the levels measured, and the other ProposeVolume picks the peak from them. Text and position are
 * both derived from that peak, but separately: the text is exact to 0.1 dB, the position moves in
 * steps of about 1.5 dB.
 */
#include "audio/VolumeProposal.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "mpeg/GlobalGain.h"
#include "settings/SettingsModel.h"

namespace mivelo {

namespace {

constexpr uint32_t FullScaleWithTolerance = 32957; // 32768 and about 0.05 dB
constexpr double LoweringDb = 12;

} // namespace

// to_chars writes the minus itself, so only the plus is added here: 6.02 gives "+6.0dB".
std::string ProposalText(double gainDb) {
    char text[32];
    auto [end, error] =
        std::to_chars(text, text + sizeof text - 3, gainDb, std::chars_format::fixed, 1);
    if (error != std::errc()) return "?dB";
    std::string result = gainDb >= 0 ? "+" : "";
    result.append(text, end);
    return result + "dB";
}

// Each step is a factor of 2^(1/4); the 8 undoes the lowering (a factor of 4), and each
// normalizeAt item costs two steps, about 3 dB. Peak 8192 with item 0 stops at p = 0, since 8192 *
// 4 = 32768 is below the limit. AmplificationMin is returned even if the peak is still too high
// there.
int TrackBarAmplificationStep(uint32_t peak, int normalizeAt) {
    int p = AmplificationMax;
    while (p > AmplificationMin &&
           peak * std::pow(2.0, (p + 8 + 2 * normalizeAt) / 4.0) >= FullScaleWithTolerance)
        --p;
    return p;
}

int NormalizationMarkerLeft(int trackBarLeft, int trackBarWidth, int position) {
    // Position -8 lands at left + 11 and 8 at left + width - 13.
    return trackBarLeft + 11 + ((trackBarWidth - 24) * (position + 8)) / 16;
}

TVolumeProposal ProposeVolume(const TVolumeLevels& levels, uint8_t layer,
                              const TSettings& settings) {
    if (levels.Histogram.size() != HistogramSize) AssertionFailed("histogram of the wrong size");
    // Also catches a measurement without samples (0 == 0), which would otherwise divide by zero
    // below.
    if (levels.Histogram[0] == levels.TotalSamples || levels.MaxEnergy == 0)
        throw TUserError(layer == Layer3 ? TText::VolumeNotDecodable : TText::VolumeNeedsLayer3);
    if (levels.FailedFrames > 1) throw TUserError(TText::VolumeDecoderFailed);

    TVolumeProposal proposal;
    const int k = std::clamp(settings.ComboBoxNormalizeClippingThreshold, 0, 10);
    const int normalizeAt = std::clamp(settings.ComboBoxNormlizeAt, 0, 4);
    if (k == 0) {
        uint32_t top = HistogramSize - 1;
        while (top > 0 && levels.Histogram[top] == 0) --top;
        proposal.Peak = top + 1;
    } else {
        uint64_t count = 0;
        // Counts from the loudest level down until k per mille of the samples are reached: with k
        // = 5 and 100000 samples, at the 500th. The test for L == 0 keeps the unsigned index from
        // wrapping.
        for (uint32_t L = HistogramSize - 1;; --L) {
            count += levels.Histogram[L];
            if (count * 1000 / levels.TotalSamples >= static_cast<uint64_t>(k) || L == 0) {
                proposal.Peak = L + 1;
                break;
            }
        }
    }
    proposal.PeakDb = 20 * std::log10(proposal.Peak / 32768.0);
    proposal.GainDb = -(proposal.PeakDb + LoweringDb) - 3.0 * normalizeAt;
    // GainDb keeps its negative value here although the text reads "-0dB".
    if (proposal.GainDb < 0 && settings.CheckBoxNormalizationIncOnly) {
        proposal.Text = "-0dB";
        proposal.Position = 0;
        proposal.MarkerVisible = false;
        return proposal;
    }
    proposal.Text = ProposalText(proposal.GainDb);
    proposal.Position = TrackBarAmplificationStep(proposal.Peak, normalizeAt);
    proposal.MarkerVisible = true;
    return proposal;
}

std::optional<TVolumeProposal> MeasureVolume(const std::string& fileName, TScanResult& model,
                                             int32_t first, bool levelsOnly, int32_t end,
                                             const TSettings& settings, TCaller& caller,
                                             const TMeasureHooks& hooks) {
    const TVolumeLevels levels = MeasureLevels(fileName, model, first, end, caller, hooks);
    if (levelsOnly) return std::nullopt;
    return ProposeVolume(levels, model.FirstHeader.Layer, settings);
}

TVolumeProposal ProposeVolume(const std::string& fileName, TScanResult& model, int32_t beginTrim,
                              int32_t endTrim, const TSettings& settings, TCaller& caller,
                              const TMeasureHooks& hooks) {
    // Passing false for levelsOnly guarantees a value to dereference.
    return *MeasureVolume(fileName, model, beginTrim, false, model.FrameCount - endTrim, settings,
                          caller, hooks);
}

} // namespace mivelo
