// A link to the desktop's media players that answers as the test sets it,
// at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/PlayerLinkBus.h"

namespace mivelo {

class TFakePlayerLink : public TPlayerLink {
public:
    void Poll() override {
        ++Polls;
        choice_.Update(Players);
        if (Changed) Changed();
    }
    void RequestPosition(std::function<void(std::optional<int64_t>)> answer) override {
        answer(choice_.Playing() ? PositionMs : std::nullopt);
    }
    std::vector<TPlayerAnswer> Players;
    std::optional<int64_t> PositionMs;
    int Polls = 0;
};

} // namespace mivelo
