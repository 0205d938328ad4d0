/*
 * Picks one player from successive polls and converts its play position into frame counts for
 * trimming. Each poll advances a counter that serves as the clock for ranking players, and the
 * conversions are independent of that state.
 */
#include "audio/PlayerLink.h"

#include <algorithm>

namespace mivelo {

void TPlayerChoice::Update(const std::vector<TPlayerAnswer>& answers) {
    ++poll_;
    std::map<std::string, uint64_t> started;
    for (const TPlayerAnswer& a : answers) {
        if (a.Status != TPlaybackStatus::Playing) continue;
        const auto before = startedPlaying_.find(a.Name);
        // A player still playing keeps its first poll number; one that paused or was absent from a
        // poll gets a new number when it resumes.
        started[a.Name] = before != startedPlaying_.end() ? before->second : poll_;
        lastPlaying_[a.Name] = poll_;
    }
    startedPlaying_ = std::move(started);

    const TPlayerAnswer* best = nullptr;
    uint64_t bestKey = 0;
    for (const TPlayerAnswer& a : answers) {
        if (a.Status == TPlaybackStatus::Stopped) continue;
        const bool playing = a.Status == TPlaybackStatus::Playing;
        const auto& since = playing ? startedPlaying_ : lastPlaying_;
        const auto found = since.find(a.Name);
        // A paused player never seen playing gets 0 and ranks last.
        const uint64_t when = found != since.end() ? found->second : 0;
        // Playing players rank above every paused one.
        const uint64_t key = (playing ? uint64_t{1} << 62 : 0) + when;
        // Equal keys fall back to the smaller name, so the order of the answers does not matter.
        if (!best || key > bestKey || (key == bestKey && a.Name < best->Name)) {
            best = &a;
            bestKey = key;
        }
    }
    if (best)
        current_ = *best;
    else
        current_.reset();
}

void TPlayerChoice::Clear() {
    startedPlaying_.clear();
    lastPlaying_.clear();
    current_.reset();
}

namespace {

int32_t FramesBefore(const TFrameHeader& first, int64_t positionMs) {
    // Capped before the cast, since 4294967296 ms would otherwise wrap to 0.
    const auto ms = static_cast<uint32_t>(std::min<int64_t>(positionMs, UINT32_MAX));
    return static_cast<int32_t>(std::min<uint32_t>(MsToFrames(first, ms), INT32_MAX));
}

} // namespace

std::optional<int32_t> BeginCountAt(const TFrameHeader& first, int32_t frameCount,
                                    int64_t positionMs) {
    if (positionMs < 0) return std::nullopt;
    return std::min(FramesBefore(first, positionMs), frameCount);
}

std::optional<int32_t> EndCountAt(const TFrameHeader& first, int32_t frameCount,
                                  int64_t positionMs) {
    if (positionMs < 0) return std::nullopt;
    // At 600 frames into 1000 this cuts 400; a position past the end cuts none.
    return std::max(frameCount - FramesBefore(first, positionMs), 0);
}

} // namespace mivelo
