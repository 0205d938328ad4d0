#include "audio/Volume.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "edit/UnitGain.h"
#include "mpeg/MapFile.h"
#include "mpeg/UnitCRC.h"
#include "settings/UnitOptions.h"

namespace mivelo {

namespace {

constexpr int ProgressMinFrames = 1000;
constexpr uint32_t MessagePumpMask = 127;          // every 128th frame
constexpr uint32_t FullScaleWithTolerance = 32957; // 32768 and about 0.05 dB
constexpr double LoweringDb = 12;
constexpr int EndingFrames = 105;
constexpr int EndingFramesVeryAggressive = 505;
constexpr int RefinedFrames = 500;
constexpr int RefinementMinFrames = 510;
constexpr int AbruptFrames = 100;

const char* const ReadPastEndText = "Read beyond end of file";

// Where the frames' bytes come from.
class TFrameSource {
public:
    virtual ~TFrameSource() = default;
    virtual void Read(uint32_t offset, uint32_t size, uint8_t* out) = 0;
};

class TViewSource final : public TFrameSource {
public:
    explicit TViewSource(std::span<const uint8_t> view) : view_(view) {}
    void Read(uint32_t offset, uint32_t size, uint8_t* out) override {
        if (offset > view_.size() || size > view_.size() - offset)
            throw TUserError(ReadPastEndText);
        std::memcpy(out, view_.data() + offset, size);
    }

private:
    std::span<const uint8_t> view_;
};

// The file read forward through a fixed buffer: frames lie one after another,
// so nearly every frame is served from memory.
class TFileSource final : public TFrameSource {
public:
    TFileSource(const std::string& path, const TMessageTable& messages)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0)
            throw TUserError(messages.String(OpenFailed) + " \"" + path + "\" - " +
                             SystemErrorText(errno));
    }
    ~TFileSource() override { ::close(fd_); }
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    void Read(uint32_t offset, uint32_t size, uint8_t* out) override {
        const uint64_t end = uint64_t{offset} + size;
        if (offset < start_ || end > start_ + filled_) Fill(offset, size);
        std::memcpy(out, buffer_.data() + (offset - start_), size);
    }

private:
    void Fill(uint32_t offset, uint32_t size) {
        filled_ = 0;
        start_ = offset;
        while (filled_ < buffer_.size()) {
            const ssize_t n = ::pread(fd_, buffer_.data() + filled_, buffer_.size() - filled_,
                                      static_cast<off_t>(uint64_t{offset} + filled_));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw TUserError(SystemErrorText(errno));
            }
            if (n == 0) break;
            filled_ += static_cast<uint32_t>(n);
        }
        if (filled_ < size) throw TUserError(ReadPastEndText);
    }

    int fd_;
    std::array<uint8_t, 65536> buffer_{};
    uint64_t start_ = 0;
    uint32_t filled_ = 0;
};

TDecoderFormat DecoderFormatOf(const TFrameHeader& first) {
    return {first.SampleRate, first.Mode == ModeMono ? 1u : 2u};
}

// Each frame read, its gains lowered and its CRC renewed, decoded once. The
// source is opened after the decoder and closed before it.
TVolumeLevels MeasureFrames(const std::function<std::unique_ptr<TFrameSource>()>& openSource,
                            TScanResult& model, int32_t first, int32_t end, TCaller& caller,
                            const TMeasureHooks& hooks) {
    TVolumeLevels levels;
    if (hooks.StopPreview) hooks.StopPreview();
    first = std::max(first, 0);
    end = std::min(end, model.FrameCount);

    const TDecoderFormat format = DecoderFormatOf(model.FirstHeader);
    const std::unique_ptr<TFrameDecoder> decoder =
        hooks.OpenDecoder ? hooks.OpenDecoder(format) : OpenFrameDecoder(format, caller.Messages());
    if (!decoder) throw TUserError(caller.Messages().Text(TMessage::AcmStreamOpenFailed));

    TProgress progress(caller);
    const bool showProgress = end - first >= ProgressMinFrames;
    if (showProgress) {
        progress.SetTotal(end - first);
        progress.Show(0);
    }

    std::unique_ptr<TFrameSource> source = openSource();
    const TGainLayout layout = GainLayout(model.FirstHeader);
    std::array<uint8_t, MeasureSourceBufferSize> frame{};
    for (int32_t j = first; j < end; ++j) {
        TFrameInfo& info = model.Frames[j];
        const uint32_t size = info.Size;
        if (size > frame.size()) AssertionFailed("MeasureVolume", "frame larger than 4096 bytes");
        source->Read(info.Offset, size, frame.data());
        if (info.SideInfoOffset < size)
            AdjustGlobalGain(frame.data() + info.SideInfoOffset, size - info.SideInfoOffset, layout,
                             MeasureGainSteps);
        if (size >= 6 && (frame[1] & 1) == 0) {
            TFrameHeader H;
            if (!DecodeFrameHeader(H, ReadWord(frame.data()))) H = model.FirstHeader;
            const uint16_t crc = FrameCRC(H, frame.data(), size);
            std::memcpy(frame.data() + 4, &crc, 2);
        }

        TDecodedFrame decoded;
        if (decoder->Decode(frame.data(), size, decoded) == TDecodeResult::Ok) {
            if (decoded.BytesUsed != size)
                AssertionFailed("MeasureVolume", "the decoder did not take the whole frame");
            levels.TotalSamples += decoded.SampleCount;
            uint64_t sum = 0;
            uint32_t* histogram = levels.Histogram.data();
            for (uint32_t i = 0; i < decoded.SampleCount; ++i) {
                const int32_t s = decoded.Samples[i];
                ++histogram[s < 0 ? -s : s];
                sum += static_cast<uint64_t>(s * s);
            }
            info.Energy = static_cast<int32_t>(sum / 65536);
            levels.MaxEnergy = std::max(levels.MaxEnergy, info.Energy);
        } else {
            // Nothing came out of it: no energy, rather than a stale one.
            ++levels.FailedFrames;
            info.Energy = 0;
        }

        if (showProgress) progress.Show(j - first);
        if ((static_cast<uint32_t>(j) & MessagePumpMask) == MessagePumpMask)
            caller.ProcessMessages();
        if (caller.StopRequested()) throw TUserError(StopRequestedText);
    }
    if (showProgress) progress.Show(end - first);

    source.reset();
    decoder->Close();
    return levels;
}

} // namespace

TVolumeLevels MeasureLevels(const std::string& fileName, TScanResult& model, int32_t first,
                            int32_t end, TCaller& caller, const TMeasureHooks& hooks) {
    const auto open = [&]() -> std::unique_ptr<TFrameSource> {
        return std::make_unique<TFileSource>(fileName, caller.Messages());
    };
    return MeasureFrames(open, model, first, end, caller, hooks);
}

TVolumeLevels MeasureLevels(std::span<const uint8_t> view, TScanResult& model, int32_t first,
                            int32_t end, TCaller& caller, const TMeasureHooks& hooks) {
    const auto open = [view]() -> std::unique_ptr<TFrameSource> {
        return std::make_unique<TViewSource>(view);
    };
    return MeasureFrames(open, model, first, end, caller, hooks);
}

std::string ProposalText(double gainDb) {
    char text[32];
    auto [end, error] =
        std::to_chars(text, text + sizeof text - 3, gainDb, std::chars_format::fixed, 1);
    if (error != std::errc()) return "?dB";
    std::string result = gainDb >= 0 ? "+" : "";
    result.append(text, end);
    return result + "dB";
}

int TrackBarAmplificationStep(uint32_t peak, int normalizeAt) {
    int p = AmplificationMax;
    while (p > AmplificationMin &&
           peak * std::pow(2.0, (p + 8 + 2 * normalizeAt) / 4.0) >= FullScaleWithTolerance)
        --p;
    return p;
}

int NormalizationMarkerLeft(int trackBarLeft, int trackBarWidth, int position) {
    return trackBarLeft + 11 + ((trackBarWidth - 24) * (position + 8)) / 16;
}

TVolumeProposal ProposeVolume(const TVolumeLevels& levels, uint8_t layer,
                              const TSettings& settings) {
    if (levels.Histogram.size() != HistogramSize)
        AssertionFailed("MeasureVolume", "histogram of the wrong size");
    if (levels.Histogram[0] == levels.TotalSamples || levels.MaxEnergy == 0)
        throw TUserError(layer == Layer3 ? "无法测定音量 (MP3 解码器无法解码此文件吗？)"
                                         : "无法测定音量 (文件必须是 MPEG layer III)");
    if (levels.FailedFrames > 1) throw TUserError("acm 解码器无法解码此文件");

    TVolumeProposal proposal;
    const int k = std::clamp(settings.ComboBoxNormalizeClippingThreshold, 0, 10);
    const int normalizeAt = std::clamp(settings.ComboBoxNormlizeAt, 0, 4);
    if (k == 0) {
        uint32_t top = HistogramSize - 1;
        while (top > 0 && levels.Histogram[top] == 0) --top;
        proposal.Peak = top + 1;
    } else {
        uint64_t count = 0;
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

TVolumeProposal ButtonAutoVolumeClick(const std::string& fileName, TScanResult& model,
                                      int32_t beginTrim, int32_t endTrim, const TSettings& settings,
                                      TCaller& caller, const TMeasureHooks& hooks) {
    return *MeasureVolume(fileName, model, beginTrim, false, model.FrameCount - endTrim, settings,
                          caller, hooks);
}

void ApplyEndingLoudness(TFileModel& model, int trimAggressivity) {
    const int32_t n = model.FrameCount;
    // Only a Layer III stream decodes: elsewhere every energy is 0, and taking
    // that for quiet would cut audible frames.
    if (trimAggressivity == 2 && n >= RefinementMinFrames && model.FirstHeader.Layer == Layer3)
        for (int32_t j = n - RefinedFrames; j < n; ++j)
            if (model.Frames[j].Energy < EndingQuietEnergy) model.Frames[j].Silent = true;
    bool abrupt = true;
    for (int32_t j = std::max(0, n - AbruptFrames); j < n; ++j)
        if (model.Frames[j].Energy < EndingQuietEnergy) abrupt = false;
    model.EndingAbrupt = abrupt;
}

void MeasureEnding(TFileModel& model, const uint8_t* view, uint32_t size,
                   const TAnalysisOptions& options, TCaller& caller, const TMeasureHooks& hooks) {
    const int32_t n = model.FrameCount;
    const int32_t frames = options.TrimAggressivity == 2 && n >= RefinementMinFrames
                               ? EndingFramesVeryAggressive
                               : EndingFrames;
    MeasureLevels(std::span<const uint8_t>(view, size), model, std::max(0, n - frames), n, caller,
                  hooks);
    ApplyEndingLoudness(model, options.TrimAggressivity);
}

} // namespace mivelo
