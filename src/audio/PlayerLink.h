// Trim points from a running media player: which of the players on the
// desktop counts as the one playing, and how its play position becomes a
// trim count. The desktop's players are asked elsewhere; this is the rule.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mpeg/FrameHeader.h"

namespace mivelo {

enum class TPlaybackStatus { Stopped, Playing, Paused };

// One player's answer to a poll.
struct TPlayerAnswer {
    std::string Name; // its name on the bus
    TPlaybackStatus Status = TPlaybackStatus::Stopped;
    // What it plays, when it says so (a file: URL or another address).
    std::string Url;
};

// The player the buttons read, chosen from each poll's answers: a playing
// one before a paused one; among several playing, the one that started most
// recently; among several paused, the one that played most recently.
class TPlayerChoice {
public:
    // One poll's answers; a player that did not answer in time is absent.
    void Update(const std::vector<TPlayerAnswer>& answers);
    void Clear();
    // A player plays or is paused.
    bool Playing() const { return current_.has_value(); }
    const std::optional<TPlayerAnswer>& Current() const { return current_; }

private:
    uint64_t poll_ = 0;
    std::map<std::string, uint64_t> startedPlaying_;
    std::map<std::string, uint64_t> lastPlaying_;
    std::optional<TPlayerAnswer> current_;
};

// The begin count for a play position: the frames before it, at most the
// file. Nothing for a negative position.
std::optional<int32_t> BeginCountAt(const TFrameHeader& first, int32_t frameCount,
                                    int64_t positionMs);
// The end count: the frames after the position are cut; at least 0.
std::optional<int32_t> EndCountAt(const TFrameHeader& first, int32_t frameCount,
                                  int64_t positionMs);

} // namespace mivelo
