// The level strip's background scan of a long file: the time until every
// column has a level (the first pass) and until every frame has one, on 1, 4
// and all usable processors, against the volume measurement (one decode of
// every frame) and the peers' full decode.
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "audio/LevelMeter.h"
#include "audio/LevelScan.h"
#include "io/Processors.h"
#include "session/OpenFile.h"
#include "support/BenchTools.h"

using namespace mivelo;
using namespace mivelo::bench;

namespace {

constexpr int StripColumns = 364;

// Seconds until the first pass has delivered, and until the scan ends.
std::pair<double, double> TimeScan(const TFileModel& m, unsigned threads) {
    std::mutex mutex;
    std::condition_variable changed;
    int delivered = 0;
    bool finished = false;
    double sketch = 0, whole = 0;
    const double start = Now();
    const auto since = [&] { return Now() - start; };
    {
        TLevelScan scan(
            m.Path, m, StripColumns, threads,
            [&](int32_t, std::vector<float>, std::vector<float>) {
                const std::lock_guard lock(mutex);
                if (++delivered == StripColumns) sketch = since();
            },
            [&](bool) {
                const std::lock_guard lock(mutex);
                whole = since();
                finished = true;
                changed.notify_one();
            });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished; });
    }
    return {sketch, whole};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: benchlevels FILE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const TFileModel m = OpenFile(argv[i], {}, QuietCaller());
        std::vector<TRow> rows;
        for (unsigned threads : {4u, 1u, UsableProcessors()}) {
            double sketch = 1e9, whole = 1e9;
            for (int run = 0; run < 3; ++run) {
                const auto [s, w] = TimeScan(m, threads);
                sketch = std::min(sketch, s);
                whole = std::min(whole, w);
            }
            const std::string n = std::to_string(threads);
            rows.push_back({"strip, every column, " + n + " threads", sketch});
            rows.push_back({"strip, every frame, " + n + " threads", whole});
        }
        rows.push_back({"volume measurement, all threads",
                        BestSeconds(
                            [&] {
                                TFileModel copy = m;
                                MeasureLevels(m.Path, copy, 0, m.FrameCount, QuietCaller());
                            },
                            3)});
        if (CommandExists("mpg123"))
            rows.push_back({"mpg123 -t (one decode)",
                            BestCommandSeconds("mpg123 -q -t " + ShellQuote(m.Path))});
        PrintTable("Level strip of " + m.Path + ", " + std::to_string(m.FrameCount) + " frames",
                   m.FileSize, rows);
    }
    return 0;
}
