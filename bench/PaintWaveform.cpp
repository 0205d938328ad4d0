// Drawing the waveform view of a three-hour file: the time one paint of the
// strip takes, full-screen wide, from the whole file down to single frames,
// against one frame time of a 60 Hz screen. The levels are there already, as
// the background scan leaves them; taking them in is timed too.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "controls/LevelStrip.h"
#include "support/BenchTools.h"

using namespace mivelo;
using namespace mivelo::bench;

namespace {

constexpr double FrameTimeMs = 1000.0 / 60;

// Median milliseconds of `runs` paints of the strip into an image.
double PaintMs(TLevelStrip& strip, int runs) {
    QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const double start = Now();
        strip.render(&image);
        ms.push_back((Now() - start) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int width = argc > 1 ? std::atoi(argv[1]) : 1920;
    const int height = argc > 2 ? std::atoi(argv[2]) : 400;
    // Three hours of 1152-sample frames at 44.1 kHz.
    const auto frames = static_cast<int32_t>(3 * 3600 * 44100.0 / 1152);
    TFrameTable info(static_cast<size_t>(frames) + 2);
    std::vector<uint8_t> clean(static_cast<size_t>(frames)), borrows(static_cast<size_t>(frames));
    std::vector<float> levels(static_cast<size_t>(frames)), peaks(static_cast<size_t>(frames));
    for (int32_t j = 0; j < frames; ++j) {
        const auto k = static_cast<size_t>(j);
        const double t = j / 38.28;
        levels[k] = static_cast<float>(-20 + 12 * std::sin(t / 7) + 4 * std::sin(t * 3.1));
        peaks[k] = std::min(1.0f, std::pow(10.0f, (levels[k] + 9) / 20));
        info[k].Silent = j % 20000 < 80;
        borrows[k] = static_cast<uint8_t>(j % 3 != 0);
        clean[k] = j % 3 == 0;
    }
    TLevelStrip strip;
    strip.resize(width, height);
    strip.SetFile(info, frames, std::vector<uint8_t>(static_cast<size_t>(frames)), 38,
                  std::move(clean), std::move(borrows));
    strip.SetTrim(frames / 10, frames / 10);
    strip.SetPlayPosition(frames / 2);
    const double start = Now();
    // As the scan delivers them: 2048 frames at a time.
    for (int32_t first = 0; first < frames; first += 2048) {
        const auto end = static_cast<size_t>(std::min(frames, first + 2048));
        strip.SetLevels(
            first,
            std::vector<float>(levels.begin() + first, levels.begin() + static_cast<long>(end)),
            std::vector<float>(peaks.begin() + first, peaks.begin() + static_cast<long>(end)));
    }
    const double takeMs = (Now() - start) * 1000;
    std::printf("Waveform view of a three-hour file (%d frames), %d x %d pixels\n", frames, width,
                height);
    std::printf("  levels taken in from the scan: %.1f ms in all\n", takeMs);
    std::printf("  %-28s %10s %10s\n", "zoom", "paint ms", "of 16.7 ms");
    struct TZoom {
        const char* Name;
        double FramesPerPixel; // 0: the whole file
    };
    const TZoom zooms[] = {{"whole file", 0},
                           {"10 minutes", 22968.0 / width},
                           {"1 minute", 2297.0 / width},
                           {"10 seconds", 383.0 / width},
                           {"1 frame = 1 pixel", 1.0},
                           {"frame level (4 px)", 0.25},
                           {"single frames (32 px)", 1.0 / 32}};
    bool within = true;
    for (const TZoom& z : zooms) {
        strip.ShowWholeFile();
        if (z.FramesPerPixel > 0) {
            const QPoint middle(strip.XOfFrame(frames / 2), height / 2);
            strip.ZoomAt(middle.x(), strip.FramesPerPixel() / z.FramesPerPixel);
        }
        const double ms = PaintMs(strip, 21);
        within = within && ms < FrameTimeMs;
        std::printf("  %-28s %10.2f %9.0f%%\n", z.Name, ms, 100 * ms / FrameTimeMs);
    }
    std::printf("  every zoom within one frame time: %s\n", within ? "yes" : "NO");
    return within ? 0 : 1;
}
