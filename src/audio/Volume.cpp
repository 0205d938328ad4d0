#include "audio/Volume.h"

#include "io/Processors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "io/FileHandle.h"
#include "io/FileLock.h"
#include "io/MapFile.h"
#include "mpeg/FrameCrc.h"
#include "mpeg/GlobalGain.h"
#include "settings/SettingsModel.h"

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
        : file_(OpenLocked(path, TLockKind::Shared, messages)) {}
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
            const ssize_t n =
                ::pread(file_.Get(), buffer_.data() + filled_, buffer_.size() - filled_,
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

    TFileHandle file_;
    std::array<uint8_t, 65536> buffer_{};
    uint64_t start_ = 0;
    uint32_t filled_ = 0;
};

TDecoderFormat DecoderFormatOf(const TFrameHeader& first) {
    return {first.SampleRate, first.Mode == ModeMono ? 1u : 2u};
}

// One decoder's work: each frame read, its gains lowered and its CRC
// renewed, decoded, and its samples counted.
class TFrameMeter {
public:
    TFrameMeter(TScanResult& model, std::unique_ptr<TFrameDecoder> decoder,
                std::unique_ptr<TFrameSource> source)
        : model_(model), decoder_(std::move(decoder)), source_(std::move(source)) {}

    // measured false: a frame decoded only to bring the decoder to the state
    // the frames before a chunk leave it in; nothing of it is counted.
    void Frame(int32_t j, bool measured) {
        TFrameInfo& info = model_.Frames[j];
        const uint32_t size = info.Size;
        if (size > frame_.size()) AssertionFailed("frame larger than 4096 bytes");
        source_->Read(info.Offset, size, frame_.data());
        // Each frame's own mode places its gains (and sizes its CRC).
        if (info.SideInfoOffset < size && size >= 4)
            AdjustGlobalGain(frame_.data() + info.SideInfoOffset, size - info.SideInfoOffset,
                             FrameGainLayout(ReadWord(frame_.data()), model_.FirstHeader),
                             MeasureGainSteps);
        if (size >= 6 && (frame_[1] & 1) == 0) {
            TFrameHeader H;
            if (!DecodeFrameHeader(H, ReadWord(frame_.data()))) H = model_.FirstHeader;
            const uint16_t crc = FrameCRC(H, frame_.data(), size);
            std::memcpy(frame_.data() + 4, &crc, 2);
        }

        TDecodedFrame decoded;
        const TDecodeResult result = decoder_->Decode(frame_.data(), size, decoded);
        if (result == TDecodeResult::Ok && decoded.BytesUsed != size)
            AssertionFailed("the decoder did not take the whole frame");
        if (!measured) return;
        if (result != TDecodeResult::Ok) {
            // Nothing came out of it: no energy, rather than a stale one.
            ++levels_.FailedFrames;
            info.Energy = 0;
            info.Peak = 0;
            return;
        }
        levels_.TotalSamples += decoded.SampleCount;
        // Neighbouring samples are mostly of one size: counting them in two
        // histograms, added up at the end, keeps one count's increment from
        // waiting for the one before.
        uint64_t sum = 0, sumOdd = 0;
        uint32_t* histogram = levels_.Histogram.data();
        uint32_t* odd = odd_.data();
        const int16_t* samples = decoded.Samples;
        uint32_t i = 0;
        int32_t peak = 0;
        for (; i + 2 <= decoded.SampleCount; i += 2) {
            const int32_t a = samples[i], b = samples[i + 1];
            const int32_t ua = a < 0 ? -a : a, ub = b < 0 ? -b : b;
            ++histogram[ua];
            ++odd[ub];
            peak = std::max(peak, std::max(ua, ub));
            sum += static_cast<uint64_t>(a * a);
            sumOdd += static_cast<uint64_t>(b * b);
        }
        if (i < decoded.SampleCount) {
            const int32_t a = samples[i];
            const int32_t ua = a < 0 ? -a : a;
            ++histogram[ua];
            peak = std::max(peak, ua);
            sum += static_cast<uint64_t>(a * a);
        }
        sum += sumOdd;
        info.Peak = static_cast<uint16_t>(peak);
        info.Energy = static_cast<int32_t>(sum / 65536);
        levels_.MaxEnergy = std::max(levels_.MaxEnergy, info.Energy);
    }

    // The source is closed before the decoder.
    void Close() {
        source_.reset();
        decoder_->Close();
    }

    TVolumeLevels& Levels() {
        for (uint32_t v = 0; v < HistogramSize; ++v)
            levels_.Histogram[v] += std::exchange(odd_[v], 0);
        return levels_;
    }

private:
    TScanResult& model_;
    std::unique_ptr<TFrameDecoder> decoder_;
    std::unique_ptr<TFrameSource> source_;
    std::array<uint8_t, MeasureSourceBufferSize> frame_{};
    TVolumeLevels levels_;
    std::vector<uint32_t> odd_ = std::vector<uint32_t>(HistogramSize);
};

// A part of the range decoded by a decoder of its own. Warm frames before it
// are decoded first, unmeasured, so that the bit reservoir, the overlap of the
// transform and the synthesis filter hold what one decoder running through
// the whole range would have: every chunk measures exactly what that decoder
// measures.
struct TChunk {
    int32_t Warm = 0;
    int32_t Begin = 0;
    int32_t End = 0;
};

// Ranges from this length on are shared out over every usable processor; a
// chunk costs a few warm-up frames, so chunks may be short.
constexpr int32_t MinParallelFrames = 1000;
constexpr int32_t MinChunkFrames = 250;
// main_data_begin reaches back at most 511 bytes (255 in MPEG-2 and 2.5).
constexpr uint32_t MaxReservoirBytes = 511;

int32_t WarmStart(const TScanResult& model, int32_t first, int32_t begin) {
    // Frame begin - 1 must decode as in one run, so its reservoir must lie in
    // frames fed before it.
    uint32_t bytes = 0;
    int32_t j = begin - 1;
    while (j > first && bytes <= MaxReservoirBytes) {
        --j;
        const TFrameInfo& info = model.Frames[j];
        const uint32_t mainData =
            info.SideInfoOffset + SideInfoSize(model.FirstHeader.Version, model.FirstHeader.Mode);
        if (info.Size > mainData) bytes += info.Size - mainData;
    }
    return j;
}

std::vector<TChunk> PlanChunks(const TScanResult& model, int32_t first, int32_t end,
                               unsigned threads) {
    const int32_t range = end - first;
    int32_t count = range < MinParallelFrames
                        ? 1
                        : static_cast<int32_t>(std::min<int64_t>(threads, range / MinChunkFrames));
    count = std::max(count, 1);
    std::vector<TChunk> chunks;
    for (int32_t c = 0; c < count; ++c) {
        TChunk chunk;
        chunk.Begin = first + static_cast<int32_t>(int64_t{range} * c / count);
        chunk.End = first + static_cast<int32_t>(int64_t{range} * (c + 1) / count);
        // The first chunk starts as the one decoder would: fresh.
        chunk.Warm = c == 0 ? chunk.Begin : WarmStart(model, first, chunk.Begin);
        chunks.push_back(chunk);
    }
    return chunks;
}

void Merge(TVolumeLevels& into, const TVolumeLevels& part) {
    for (uint32_t i = 0; i < HistogramSize; ++i) into.Histogram[i] += part.Histogram[i];
    into.TotalSamples += part.TotalSamples;
    into.MaxEnergy = std::max(into.MaxEnergy, part.MaxEnergy);
    into.FailedFrames += part.FailedFrames;
}

// The frames one after another on the calling thread, with the progress,
// the message pump every 128 frames and the stop request of each frame.
void MeasureInOne(TFrameMeter& meter, int32_t first, int32_t end, TCaller& caller,
                  TProgress* progress) {
    for (int32_t j = first; j < end; ++j) {
        meter.Frame(j, true);
        if (progress) progress->Show(j - first);
        if ((static_cast<uint32_t>(j) & MessagePumpMask) == MessagePumpMask)
            caller.ProcessMessages();
        if (caller.StopRequested()) throw TUserError(StopRequestedText);
    }
}

// The chunks on the pool's workers while this thread keeps the window alive:
// it shows the progress, pumps messages for every 128 frames done and passes
// a stop request on. Only this thread talks to the caller.
void MeasureInChunks(std::vector<TFrameMeter>& meters, const std::vector<TChunk>& chunks,
                     TCaller& caller, TProgress* progress) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> done{0};
    bool stopRequested = false;
    {
        // Whatever happens here, the chunks are told to stop and waited for
        // before the meters they use go away.
        struct TStopGuard {
            std::atomic<bool>& Stop;
            ~TStopGuard() { Stop = true; }
        };
        TBackgroundParts measuring(chunks.size(), [&](size_t c) {
            try {
                for (int32_t j = chunks[c].Warm; j < chunks[c].End && !stop; ++j) {
                    const bool measured = j >= chunks[c].Begin;
                    meters[c].Frame(j, measured);
                    if (measured) done.fetch_add(1, std::memory_order_relaxed);
                }
            } catch (...) {
                stop = true;
                throw;
            }
        });
        const TStopGuard guard{stop};
        int64_t pumped = 0;
        // The stop request is looked at once more after the last chunk has
        // ended, as one decoder looks at it after its last frame: chunks
        // that end before this thread gets here must not hide it.
        for (bool ended = false; !ended;) {
            ended = measuring.WaitFor(std::chrono::milliseconds(10));
            const int64_t now = done.load(std::memory_order_relaxed);
            if (progress) progress->Show(now);
            if (now / (MessagePumpMask + 1) != pumped / (MessagePumpMask + 1)) {
                pumped = now;
                caller.ProcessMessages();
            }
            if (caller.StopRequested()) stopRequested = stop = true;
        }
        if (const auto failure = measuring.Failure()) std::rethrow_exception(failure);
    }
    if (stopRequested) throw TUserError(StopRequestedText);
}

// The measurement of frames first .. end - 1. The sources are opened after
// the decoders and closed before them.
TVolumeLevels MeasureFrames(const std::function<std::unique_ptr<TFrameSource>()>& openSource,
                            TScanResult& model, int32_t first, int32_t end, TCaller& caller,
                            const TMeasureHooks& hooks) {
    if (hooks.StopPreview) hooks.StopPreview();
    first = std::max(first, 0);
    end = std::max(std::min(end, model.FrameCount), first);

    unsigned threads = hooks.Threads;
    if (threads == 0) threads = UsableProcessors();
    const std::vector<TChunk> chunks = PlanChunks(model, first, end, threads);

    const TDecoderFormat format = DecoderFormatOf(model.FirstHeader);
    std::vector<std::unique_ptr<TFrameDecoder>> decoders;
    for (size_t c = 0; c < chunks.size(); ++c) {
        decoders.push_back(hooks.OpenDecoder ? hooks.OpenDecoder(format)
                                             : OpenFrameDecoder(format, caller.Messages()));
        if (!decoders.back())
            throw TUserError(caller.Messages().Text(TMessage::AcmStreamOpenFailed));
    }

    TProgress progress(caller);
    const bool showProgress = end - first >= ProgressMinFrames;
    if (showProgress) {
        progress.SetTotal(end - first);
        progress.Show(0);
    }

    std::vector<TFrameMeter> meters;
    meters.reserve(chunks.size());
    for (size_t c = 0; c < chunks.size(); ++c)
        meters.emplace_back(model, std::move(decoders[c]), openSource());
    if (chunks.size() == 1)
        MeasureInOne(meters[0], first, end, caller, showProgress ? &progress : nullptr);
    else
        MeasureInChunks(meters, chunks, caller, showProgress ? &progress : nullptr);
    if (showProgress) progress.Show(end - first);

    for (auto& meter : meters) meter.Close();
    TVolumeLevels levels = std::move(meters[0].Levels());
    for (size_t c = 1; c < meters.size(); ++c) Merge(levels, meters[c].Levels());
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
    if (levels.Histogram.size() != HistogramSize) AssertionFailed("histogram of the wrong size");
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

TVolumeProposal ProposeVolume(const std::string& fileName, TScanResult& model, int32_t beginTrim,
                              int32_t endTrim, const TSettings& settings, TCaller& caller,
                              const TMeasureHooks& hooks) {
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
