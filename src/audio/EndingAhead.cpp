#include "audio/EndingAhead.h"

#include <climits>
#include <span>

#include "audio/EndingLoudness.h"
#include "audio/LevelMeter.h"
#include "base/ByteOrder.h"
#include "io/ThreadPool.h"
#include "mpeg/FrameHeader.h"

namespace mivelo {

namespace {

// The stream's format in a header word (as ReadWord reads it): version,
// layer and sample rate.
constexpr uint32_t FormatBits = 0xC1E00;
// Frames a run must have to be taken for the stream.
constexpr int RunFrames = 3;

// A frame whole within the view at p, of the format unless that is 0, with
// more than its header and side information (the scan passes the others).
bool FrameAt(const uint8_t* view, uint32_t size, uint32_t p, uint32_t format, TFrameHeader& H) {
    if (uint64_t{p} + 4 > size) return false;
    const uint32_t word = ReadWord(view + p);
    if (format != 0 && (word & FormatBits) != format) return false;
    if (!DecodeFrameHeader(H, word)) return false;
    return H.FrameSize > H.MainDataOffset && uint64_t{p} + H.FrameSize <= size;
}

// RunFrames frames of one format one after another from p.
bool StartsRun(const uint8_t* view, uint32_t size, uint32_t p, uint32_t format, TFrameHeader& H) {
    if (!FrameAt(view, size, p, format, H)) return false;
    const uint32_t own = ReadWord(view + p) & FormatBits;
    uint64_t q = uint64_t{p} + H.FrameSize;
    for (int k = 1; k < RunFrames; ++k) {
        TFrameHeader next;
        if (q > size || !FrameAt(view, size, static_cast<uint32_t>(q), own, next)) return false;
        q += next.FrameSize;
    }
    return true;
}

} // namespace

TTailFrames FindTailFrames(const uint8_t* view, uint32_t size, uint32_t from) {
    TTailFrames tail;
    uint32_t format = 0;
    TFrameHeader H;
    for (uint64_t p = from; p + 4 <= size;) {
        // Past bytes that hold no frame, to where a run of them begins.
        while (p + 4 <= size && !StartsRun(view, size, static_cast<uint32_t>(p), format, H)) ++p;
        if (p + 4 > size) break;
        if (format == 0) {
            format = ReadWord(view + p) & FormatBits;
            tail.First = H;
        }
        while (FrameAt(view, size, static_cast<uint32_t>(p), format, H)) {
            TFrameInfo frame;
            frame.Offset = static_cast<uint32_t>(p);
            frame.Size = H.FrameSize;
            frame.SideInfoOffset = static_cast<uint16_t>(H.SideInfoOffset);
            tail.Frames.push_back(frame);
            p += H.FrameSize;
        }
        ++p;
    }
    return tail;
}

struct TEndingAhead::TGuess {
    // The frames the ending takes, found from the end, as a model of their own.
    int32_t Count = 0;
    TScanResult Model;
    bool Decoded = false;

    void Decode(const uint8_t* view, uint32_t size) {
        // Room for the largest frames and a few more where damage lies.
        const uint64_t span = uint64_t{static_cast<uint32_t>(Count) + 8} * MaxFrameSize;
        const uint32_t from = size > span ? static_cast<uint32_t>(size - span) : 0;
        const TTailFrames tail = FindTailFrames(view, size, from);
        if (tail.Frames.size() < static_cast<size_t>(Count)) return;
        Model.FirstHeader = tail.First;
        Model.FrameCount = Count;
        Model.Frames.assign(tail.Frames.end() - Count, tail.Frames.end());
        // The end sentinels every frame table has.
        Model.Frames.resize(static_cast<size_t>(Count) + 2);
        // As MeasureEnding decodes: one decoder from the first of them, no histogram.
        TMeasureHooks hooks;
        hooks.Histogram = false;
        MeasureLevels(std::span<const uint8_t>(view, size), Model, 0, Count, QuietCaller(), hooks);
        Decoded = true;
    }
};

TEndingAhead::TEndingAhead(const uint8_t* view, uint32_t size, const TAnalysisOptions& options)
    : guess_(std::make_unique<TGuess>()) {
    TGuess& guess = *guess_;
    guess.Count = EndingFrameCount(INT32_MAX, options.TrimAggressivity);
    try {
        decode_ = std::make_unique<TBackgroundParts>(1, [&guess, view, size](size_t) {
            try {
                guess.Decode(view, size);
            } catch (...) {
                // The ending is measured after the scan instead, which tells
                // the failure where there is one.
                guess.Decoded = false;
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: measured after the scan.
    }
}

TEndingAhead::~TEndingAhead() = default;

bool TEndingAhead::Take(TFileModel& model, const TAnalysisOptions& options, TCaller& caller) {
    if (!decode_) return false;
    decode_->Wait();
    const TGuess& guess = *guess_;
    const int32_t n = model.FrameCount;
    if (!guess.Decoded || n < guess.Count ||
        EndingFrameCount(n, options.TrimAggressivity) != guess.Count)
        return false;
    // What the decoder is opened for.
    const TFrameHeader& format = guess.Model.FirstHeader;
    if (format.SampleRate != model.FirstHeader.SampleRate ||
        (format.Mode == ModeMono) != (model.FirstHeader.Mode == ModeMono))
        return false;
    const int32_t first = n - guess.Count;
    for (int32_t i = 0; i < guess.Count; ++i) {
        const TFrameInfo& a = guess.Model.Frames[static_cast<size_t>(i)];
        const TFrameInfo& b = model.Frames[static_cast<size_t>(first + i)];
        if (a.Offset != b.Offset || a.Size != b.Size || a.SideInfoOffset != b.SideInfoOffset)
            return false;
    }
    // MeasureEnding looks for a stop request after each frame.
    if (caller.StopRequested()) throw TUserError(TText::StopRequested);
    for (int32_t i = 0; i < guess.Count; ++i) {
        const TFrameInfo& a = guess.Model.Frames[static_cast<size_t>(i)];
        TFrameInfo& b = model.Frames[static_cast<size_t>(first + i)];
        b.Energy = a.Energy;
        b.Peak = a.Peak;
    }
    ApplyEndingLoudness(model, options.TrimAggressivity);
    return true;
}

} // namespace mivelo
