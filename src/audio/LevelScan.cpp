/*
 * Turns measured frame energies into decibel levels and gathers those levels into the columns of a
 * strip. The scan cuts the file into pieces when it is built, and pool workers take each piece
 * through measuring, conversion and delivery. The workers share a fixed list of pieces and a
 * mutex-guarded store of frame table copies, while atomics carry stop, failure and the delivery
 * count between them. The free functions keep no state of their own.
 */
#include "audio/LevelScan.h"

#include <algorithm>
#include <cmath>

#include "audio/LevelMeter.h"
#include "base/Caller.h"
#include "mpeg/FrameCrc.h"

namespace mivelo {

namespace {

// Frames measured at each place of the first pass.
constexpr int32_t SampleFrames = 16;
// Frames of one delivery of the second pass.
constexpr int32_t FillFrames = 2048;

// A worker's caller: silent, and stopped with the scan.
class TScanCaller : public TCaller {
public:
    explicit TScanCaller(const std::atomic<bool>& stop) : stop_(stop) {}
    bool StopRequested() const override { return stop_.load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>& stop_;
};

// The frame to start decoding at so that `begin` decodes as in one run: its
// reservoir and the granule before it.
int32_t WarmStartOf(const TScanResult& model, int32_t begin) {
    if (begin <= 0) return 0;
    // With begin 2048 and ReservoirFrames 2, decoding starts at 2045. The entry for begin itself
    // is read, so begin must lie inside the frame table.
    return std::max(0, begin - 1 - model.Frames[begin].ReservoirFrames);
}

uint32_t SamplesOfFrame(const TFrameHeader& h) {
    return SamplesPerFrame[h.Version & 3][h.Layer & 3] * (h.Mode == ModeMono ? 1u : 2u);
}

} // namespace

float FramePeak(uint16_t loweredPeak) {
    // The decode was lowered by 12 dB: a factor of 10^(12/20).
    constexpr float Lowered = 3.98107f;
    // A lowered peak of 4096 gives about 0.498; 10000 would give about 1.21 and is cut to 1.
    return std::min(1.0f, loweredPeak * Lowered / 32768.0f);
}

float FrameLevelDb(int32_t energy, uint32_t samples) {
    // The meter truncates energy to a whole number, so a very quiet frame can arrive as 0 and
    // lands on the floor too. The test also keeps log10 away from zero.
    if (energy <= 0 || samples == 0) return SilenceLevel;
    // Energy is the sum of squares over 65536 of a decode lowered by 12 dB.
    const double meanSquare = static_cast<double>(energy) * 65536.0 / samples;
    // Energy 2304 over 2304 samples is a mean square of 65536, about -42.1 dB, and -30.1 dB once
    // the 12 dB are put back.
    const double db = 10.0 * std::log10(meanSquare / (32768.0 * 32768.0)) + 12.0;
    return static_cast<float>(std::clamp(db, double{SilenceLevel}, 20.0));
}

std::vector<TLevelColumn> ColumnLevels(std::span<const float> levels,
                                       std::span<const uint8_t> silent,
                                       std::span<const uint8_t> damaged, int32_t first, int32_t end,
                                       int width) {
    std::vector<TLevelColumn> columns(static_cast<size_t>(std::max(width, 0)));
    const int64_t count = end - first;
    if (count <= 0 || width <= 0) return columns;
    for (int c = 0; c < width; ++c) {
        // Ten frames over four columns split as 0-1, 2-4, 5-6 and 7-9. The 64-bit count keeps the
        // product from overflowing.
        const int32_t a = first + static_cast<int32_t>(count * c / width);
        // With fewer frames than columns a range would come out empty, so it is widened to one
        // frame and neighbouring columns show the same frame.
        const int32_t b = std::max(a + 1, first + static_cast<int32_t>(count * (c + 1) / width));
        TLevelColumn& column = columns[static_cast<size_t>(c)];
        double power = 0;
        int known = 0;
        bool allSilent = true;
        for (int32_t j = a; j < b && j < end; ++j) {
            const size_t k = static_cast<size_t>(j);
            if (k < damaged.size() && damaged[k]) column.Damaged = true;
            if (k < silent.size() && !silent[k]) allSilent = false;
            // Skipped only after the damage and silence flags are taken, so those show before the
            // frame's level has arrived.
            if (k >= levels.size() || levels[k] <= UnknownLevel) continue;
            ++known;
            column.PeakDb = std::max(column.PeakDb, levels[k]);
            // Decibels are averaged as power: 0 dB and -10 dB give 0.55, or about -2.6 dB, not -5.
            power += std::pow(10.0, levels[k] / 10.0);
        }
        column.Silent = allSilent;
        if (known > 0) {
            column.Known = true;
            column.MeanDb = static_cast<float>(
                std::max(double{SilenceLevel}, 10.0 * std::log10(power / known)));
        }
    }
    return columns;
}

std::vector<uint8_t> SilentFlags(std::span<const TFrameInfo> frames, int32_t count) {
    std::vector<uint8_t> silent(static_cast<size_t>(std::max(count, 0)), 0);
    // Flags past the end of the frame table stay 0, meaning not silent.
    for (size_t j = 0; j < silent.size() && j < frames.size(); ++j) silent[j] = frames[j].Silent;
    return silent;
}

std::vector<uint8_t> DamagedFrames(const TScanResult& model, std::span<const uint8_t> view) {
    std::vector<uint8_t> damaged(static_cast<size_t>(std::max(model.FrameCount, 0)), 0);
    // The count may exceed what the array holds, so only the entries that fit are read.
    const int32_t listed = std::min<int32_t>(model.MissingHeaderCount,
                                             static_cast<int32_t>(model.MissingHeaderAt.size()));
    for (int32_t i = 0; i < listed; ++i) {
        const int32_t j = model.MissingHeaderAt[static_cast<size_t>(i)];
        if (j >= 0 && j < model.FrameCount) damaged[static_cast<size_t>(j)] = 1;
    }
    if (model.CRCErrorCount == 0) return damaged;
    for (int32_t j = 0; j < model.FrameCount; ++j) {
        const TFrameInfo& f = model.Frames[static_cast<size_t>(j)];
        // Six bytes cover the header and the CRC behind it. The sum is 64-bit so that an offset
        // near 4 GiB cannot wrap and pass the bounds check.
        if (f.Size < 6 || uint64_t{f.Offset} + f.Size > view.size()) continue;
        const uint8_t* frame = view.data() + f.Offset;
        // A cleared lowest bit in the second byte means the frame carries a CRC.
        if ((frame[1] & 1) == 0 && StoredCRC(frame) != f.CRC) damaged[static_cast<size_t>(j)] = 1;
    }
    return damaged;
}

TLevelScan::TLevelScan(std::string path, const TScanResult& model, int columns, unsigned threads,
                       TDelivery deliver, TFinished finished)
    : path_(std::move(path)), model_(model), deliver_(std::move(deliver)),
      finished_(std::move(finished)) {
    const int32_t n = model_.FrameCount;
    // First pass: a few frames at each column's start.
    if (columns > 0 && n > int64_t{columns} * SampleFrames * 2) {
        for (int c = 0; c < columns; ++c) {
            const auto begin = static_cast<int32_t>(int64_t{n} * c / columns);
            items_.push_back(
                {WarmStartOf(model_, begin), begin, std::min(n, begin + SampleFrames)});
        }
    }
    // Second pass: every frame.
    for (int32_t begin = 0; begin < n; begin += FillFrames)
        items_.push_back({WarmStartOf(model_, begin), begin, std::min(n, begin + FillFrames)});

    // Started last, because workers may call Measure at once and read items_, which must not
    // change from here on.
    work_.emplace(
        items_.size(), [this](size_t i) { Measure(i); }, threads,
        [this] {
            if (finished_) finished_(!failed_ && delivered_ == items_.size());
        });
}

TLevelScan::~TLevelScan() {
    // Set before the wait, so that queued pieces return at once instead of being decoded first.
    stop_ = true;
    work_.reset(); // waits
}

std::unique_ptr<TScanResult> TLevelScan::TakeModel() {
    {
        const std::lock_guard lock(modelsMutex_);
        if (!spareModels_.empty()) {
            std::unique_ptr<TScanResult> model = std::move(spareModels_.back());
            spareModels_.pop_back();
            return model;
        }
    }
    // Copied outside the lock, so workers can copy at the same time; model_ itself is not modified
    // after construction.
    return std::make_unique<TScanResult>(model_);
}

void TLevelScan::GiveBack(std::unique_ptr<TScanResult> model) {
    const std::lock_guard lock(modelsMutex_);
    spareModels_.push_back(std::move(model));
}

void TLevelScan::Measure(size_t i) {
    if (stop_) return;
    TScanCaller caller(stop_);
    TMeasureHooks hooks;
    // One decoder per piece: the pieces already run in parallel, and a 2048-frame range would
    // otherwise be split again.
    hooks.Threads = 1;
    try {
        std::unique_ptr<TScanResult> model = TakeModel();
        const uint32_t samples = SamplesOfFrame(model->FirstHeader);
        const TItem& item = items_[i];
        // Warm-up frames are measured as well, but the loop below reads from Begin. Every entry it
        // reads was just rewritten, so old energies in a reused copy do no harm.
        MeasureLevels(path_, *model, item.Warm, item.End, caller, hooks);
        std::vector<float> levels, peaks;
        levels.reserve(static_cast<size_t>(item.End - item.Begin));
        peaks.reserve(levels.capacity());
        for (int32_t j = item.Begin; j < item.End; ++j) {
            const TFrameInfo& frame = model->Frames[static_cast<size_t>(j)];
            levels.push_back(FrameLevelDb(frame.Energy, samples));
            peaks.push_back(FramePeak(frame.Peak));
        }
        GiveBack(std::move(model));
        if (stop_) return;
        deliver_(item.Begin, std::move(levels), std::move(peaks));
        ++delivered_;
    } catch (...) {
        // A file that cannot be read or decoded leaves the rest unknown.
        failed_ = true;
        // Ends the other pieces as well. A stop during decoding also arrives here as an exception,
        // so such a scan is reported as incomplete.
        stop_ = true;
    }
}

} // namespace mivelo
