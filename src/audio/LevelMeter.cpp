#include "audio/LevelMeter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "audio/FrameSource.h"
#include "io/Processors.h"
#include "io/ThreadPool.h"
#include "mpeg/FrameCrc.h"
#include "mpeg/GlobalGain.h"

namespace mivelo {

namespace {

constexpr int ProgressMinFrames = 1000;
constexpr uint32_t MessagePumpMask = 127; // every 128th frame

TDecoderFormat DecoderFormatOf(const TFrameHeader& first) {
    return {first.SampleRate, first.Mode == ModeMono ? 1u : 2u};
}

// One decoder's work: each frame read, its gains lowered and its CRC
// renewed, decoded, and its samples counted.
class TFrameMeter {
public:
    TFrameMeter(TScanResult& model, std::unique_ptr<TFrameDecoder> decoder,
                std::unique_ptr<TFrameSource> source, bool histogram)
        : model_(model), decoder_(std::move(decoder)),
          source_(std::move(source)), levels_{std::vector<uint32_t>(histogram ? HistogramSize : 0)},
          odd_(histogram ? HistogramSize : 0) {}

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
        const auto [energy, peak] = levels_.Histogram.empty()
                                        ? Measure<false>(decoded.Samples, decoded.SampleCount)
                                        : Measure<true>(decoded.Samples, decoded.SampleCount);
        info.Peak = static_cast<uint16_t>(peak);
        info.Energy = energy;
        levels_.MaxEnergy = std::max(levels_.MaxEnergy, info.Energy);
    }

    // The source is closed before the decoder.
    void Close() {
        source_.reset();
        decoder_->Close();
    }

    TVolumeLevels& Levels() {
        for (size_t v = 0; v < odd_.size(); ++v) levels_.Histogram[v] += std::exchange(odd_[v], 0);
        return levels_;
    }

private:
    // A frame's energy and peak, and with Counted its samples in the histogram.
    template <bool Counted>
    std::pair<int32_t, int32_t> Measure(const int16_t* samples, uint32_t count) {
        // Neighbouring samples are mostly of one size: counting them in two
        // histograms, added up at the end, keeps one count's increment from
        // waiting for the one before.
        uint64_t sum = 0, sumOdd = 0;
        uint32_t* histogram = levels_.Histogram.data();
        uint32_t* odd = odd_.data();
        uint32_t i = 0;
        int32_t peak = 0;
        for (; i + 2 <= count; i += 2) {
            const int32_t a = samples[i], b = samples[i + 1];
            const int32_t ua = a < 0 ? -a : a, ub = b < 0 ? -b : b;
            if constexpr (Counted) {
                ++histogram[ua];
                ++odd[ub];
            }
            peak = std::max(peak, std::max(ua, ub));
            sum += static_cast<uint64_t>(a * a);
            sumOdd += static_cast<uint64_t>(b * b);
        }
        if (i < count) {
            const int32_t a = samples[i];
            const int32_t ua = a < 0 ? -a : a;
            if constexpr (Counted) ++histogram[ua];
            peak = std::max(peak, ua);
            sum += static_cast<uint64_t>(a * a);
        }
        sum += sumOdd;
        return {static_cast<int32_t>(sum / 65536), peak};
    }

    TScanResult& model_;
    std::unique_ptr<TFrameDecoder> decoder_;
    std::unique_ptr<TFrameSource> source_;
    std::array<uint8_t, MeasureSourceBufferSize> frame_{};
    TVolumeLevels levels_;
    std::vector<uint32_t> odd_;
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
    for (size_t i = 0; i < into.Histogram.size(); ++i) into.Histogram[i] += part.Histogram[i];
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
        if (caller.StopRequested()) throw TUserError(TText::StopRequested);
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
    if (stopRequested) throw TUserError(TText::StopRequested);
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
        meters.emplace_back(model, std::move(decoders[c]), openSource(), hooks.Histogram);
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

} // namespace mivelo
