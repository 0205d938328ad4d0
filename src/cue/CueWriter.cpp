#include "cue/CueWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "base/Caller.h"
#include "cue/CueSheet.h"
#include "io/FileHandle.h"
#include "io/MapFile.h"
#include "io/ReplacingFile.h"
#include "mpeg/TimeFormats.h"
#include "settings/SettingsModel.h"

namespace mivelo {

namespace {

constexpr int32_t DefaultMinTrackFrames = 10;
// Longer minimum lengths are beyond any file the model can hold anyway; the
// bound keeps the frame arithmetic in range.
constexpr int MaxMinimumCueTrackLength = 1000000;

} // namespace

int32_t MinTrackFrames(const TFrameHeader& first, int minimumCueTrackLength) {
    // A negative length means no minimum, like 0.
    if (minimumCueTrackLength <= 0) return DefaultMinTrackFrames;
    const auto seconds =
        static_cast<uint32_t>(std::min(minimumCueTrackLength, MaxMinimumCueTrackLength));
    return static_cast<int32_t>(SecondsToFrames(first, seconds));
}

int32_t QuietLimit(const TScanResult& model) {
    std::vector<int32_t> bins(EnergyBinCount);
    for (int32_t j = 0; j < model.FrameCount; ++j)
        ++bins[std::clamp(model.Frames[j].Energy / 256, 0, EnergyBinCount - 1)];
    int64_t count = 0;
    for (int32_t k = 0; k < EnergyBinCount; ++k) {
        count += bins[k];
        if (count * 16 >= model.FrameCount) return k + 1;
    }
    return EnergyBinCount;
}

std::vector<int32_t> FindCueTrackStarts(const TScanResult& model, int32_t minTrackFrames) {
    const int32_t n = std::max(model.FrameCount, 0);
    const int32_t limit = QuietLimit(model);
    const auto quiet = [&](int32_t j) { return model.Frames[j].Energy < limit; };
    const int64_t minFrames = minTrackFrames;

    std::vector<int32_t> starts{0};
    // One flag per frame and one for the end, where a run at the end stops.
    std::vector<bool> blocked(static_cast<size_t>(n) + 1);
    while (starts.size() < static_cast<size_t>(MaxCueTracks)) {
        int32_t bestLength = 0, bestStart = 0, bestEnd = 0, bestMid = 0;
        for (int32_t a = 0; a < n;) {
            if (!quiet(a)) {
                ++a;
                continue;
            }
            int32_t z = a;
            while (z < n && quiet(z)) ++z;
            const int32_t length = z - a;
            const int32_t mid = a + (length + 1) / 2;
            if (length > bestLength && mid >= minFrames && mid < n - minFrames && !blocked[a] &&
                !blocked[z]) {
                bestLength = length;
                bestStart = a;
                bestEnd = z;
                bestMid = mid;
            }
            a = z;
        }
        if (bestLength < MinCueBoundaryRun) break;
        starts.push_back(bestMid);
        const int64_t from = std::max<int64_t>(bestMid - minFrames, 0);
        const int64_t to = std::min<int64_t>(bestMid + minFrames, n + 1);
        for (int64_t j = from; j < to; ++j) blocked[j] = true;
        // A run longer than twice the zone would stay a candidate and be
        // chosen again and again: it is taken out as a whole.
        for (int32_t j = bestStart; j < bestEnd; ++j) blocked[j] = true;
    }
    if (int64_t{starts.back()} + CueEndMargin >= n) starts.pop_back();
    std::sort(starts.begin(), starts.end());
    return starts;
}

std::string CueSheetText(const std::string& sourcePath, const TFrameHeader& first,
                         const std::vector<int32_t>& starts, int framesPerSecond) {
    // The sheet lies beside the audio, so the bare name is the path relative to it.
    const std::string name = std::filesystem::path(sourcePath).filename().string();
    std::string text = "FILE \"" + name + "\" MP3\r\n";
    for (size_t i = 0; i < starts.size(); ++i) {
        char track[48];
        std::snprintf(track, sizeof track, "  TRACK %02zu AUDIO\r\n", i + 1);
        text += track;
        // Rounded up, not truncated: read back, the time gives this frame again.
        text += "    INDEX 01 " +
                FormatCueTimeOfFrame(first, static_cast<uint32_t>(starts[i]), framesPerSecond) +
                "\r\n";
    }
    return text;
}

std::string WriteCueSheet(const std::string& sourcePath, const TScanResult& model,
                          const TSettings& settings, size_t* trackCount) {
    const std::vector<int32_t> starts = FindCueTrackStarts(
        model, MinTrackFrames(model.FirstHeader, settings.SpinEditMinimumCueTrackLength));
    const std::string path = CuePathOf(sourcePath);
    // Written under a temporary name and renamed: a link at the sheet's path
    // is replaced, never written through, and a failure leaves no half sheet.
    TReplacingFile file(path);
    const std::string text =
        CueSheetText(sourcePath, model.FirstHeader, starts, CueFramesPerSecond(settings));
    if (!WriteAll(file.Get(), text.data(), text.size()))
        throw TUserError(TText::PathFailed, {path, SystemErrorText(errno)});
    file.Commit(TMessageTable{});
    if (trackCount) *trackCount = starts.size();
    return path;
}

} // namespace mivelo
