// The ending's decode begun before the analysis knows the frames: the last
// frames are found from the end of the file and decoded on a worker of the
// pool while the scan runs. The result is taken only where the analysis
// finds those same frames (places, sizes, side information) of a stream of
// the same format; the decode depends on nothing else, so the energies and
// peaks are those MeasureEnding gives. Elsewhere MeasureEnding runs after
// the scan, as without it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Caller.h"
#include "mpeg/FileModel.h"
#include "mpeg/ScanFrames.h"

namespace mivelo {

class TBackgroundParts;

// From this size on (17 minutes at 128 kbit/s) the scan takes longer than
// the decode on a worker, which starts cold and may wait for a processor;
// before it, decoding after the scan measured as fast or faster.
constexpr uint32_t EndingAheadMinBytes = 16u << 20;

// The frames that follow one another up to the end of [view, view + size)
// from the first place at or after `from` where three do, past any bytes
// that hold no frame of the stream's format; the first of them gives that
// format (First).
struct TTailFrames {
    TFrameHeader First{};
    std::vector<TFrameInfo> Frames;
};
TTailFrames FindTailFrames(const uint8_t* view, uint32_t size, uint32_t from);

class TEndingAhead {
public:
    // view: the whole file, mapped until this object is gone.
    TEndingAhead(const uint8_t* view, uint32_t size, const TAnalysisOptions& options);
    // Waits for the decode.
    ~TEndingAhead();
    TEndingAhead(const TEndingAhead&) = delete;
    TEndingAhead& operator=(const TEndingAhead&) = delete;

    // After the analysis: when the frames decoded are the model's last ones,
    // their energies and peaks are put in the model, ApplyEndingLoudness is
    // done, and the result is true (a stop requested meanwhile ends it, as
    // it ends MeasureEnding). False: MeasureEnding is still to be done.
    bool Take(TFileModel& model, const TAnalysisOptions& options, TCaller& caller);

private:
    struct TGuess;
    std::unique_ptr<TGuess> guess_;
    std::unique_ptr<TBackgroundParts> decode_;
};

} // namespace mivelo
