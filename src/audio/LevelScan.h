// The loudness of a file over time, for the level strip of the window: every
// frame's level, decoded in the background on the pool of threads. A first
// pass samples a few frames at evenly spread places so that a picture of the
// whole file arrives at once; a second pass fills in every frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/ThreadPool.h"
#include "mpeg/ScanFrames.h"

namespace mivelo {

// A frame whose level is not known yet.
constexpr float UnknownLevel = -1000.0f;
// The floor of the scale: digital silence.
constexpr float SilenceLevel = -100.0f;

// A frame's largest sample as a share of full scale (0..1) of the file's own
// decode, from the largest sample of the measurement's lowered one.
float FramePeak(uint16_t loweredPeak);

// The level in dB of full scale of a frame whose measured energy is
// `energy` over `samples` samples (all channels) of the measurement's
// lowered decode.
float FrameLevelDb(int32_t energy, uint32_t samples);

struct TLevelColumn {
    bool Known = false;          // at least one of its frames has a level
    float PeakDb = SilenceLevel; // the loudest frame
    float MeanDb = SilenceLevel; // the power mean of its frames
    bool Silent = false;         // every frame of it is silent
    bool Damaged = false;        // a missing header or a CRC error lies in it
};

// Frames first .. end - 1 shared out over `width` columns; silent and
// damaged hold a flag a frame.
std::vector<TLevelColumn> ColumnLevels(std::span<const float> levels,
                                       std::span<const uint8_t> silent,
                                       std::span<const uint8_t> damaged, int32_t first, int32_t end,
                                       int width);

// The frames' silent flags, a byte each.
std::vector<uint8_t> SilentFlags(std::span<const TFrameInfo> frames, int32_t count);

// Frames that start where a header was missing, or whose CRC does not match.
std::vector<uint8_t> DamagedFrames(const TScanResult& model, std::span<const uint8_t> view);

class TLevelScan {
public:
    // Called on a worker thread with the levels of frames first .. first +
    // levels.size() - 1 and their peaks (FramePeak), each range once per pass.
    using TDelivery =
        std::function<void(int32_t first, std::vector<float> levels, std::vector<float> peaks)>;
    // Called on a worker thread once, after the last delivery or the stop.
    using TFinished = std::function<void(bool complete)>;

    // Starts at once. `columns` spreads the first pass; at most `threads`
    // pieces are decoded at a time, 0 meaning as many as the pool has workers.
    TLevelScan(std::string path, const TScanResult& model, int columns, unsigned threads,
               TDelivery deliver, TFinished finished);
    // Stops the scan and waits for the pieces being decoded.
    ~TLevelScan();
    TLevelScan(const TLevelScan&) = delete;
    TLevelScan& operator=(const TLevelScan&) = delete;

    void Stop() { stop_ = true; }

private:
    struct TItem {
        int32_t Warm, Begin, End;
    };
    void Measure(size_t item);
    std::unique_ptr<TScanResult> TakeModel();
    void GiveBack(std::unique_ptr<TScanResult> model);

    std::string path_;
    TScanResult model_;
    TDelivery deliver_;
    TFinished finished_;
    std::vector<TItem> items_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> delivered_{0};
    std::atomic<bool> failed_{false};
    // Each item being measured writes the energies into a copy of the frame
    // table of its own; copies are kept for the next items.
    std::mutex modelsMutex_;
    std::vector<std::unique_ptr<TScanResult>> spareModels_;
    std::optional<TBackgroundParts> work_; // last: goes first, waiting for the items
};

} // namespace mivelo
