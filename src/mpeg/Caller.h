// What a long core operation needs from whoever started it: the progress bar,
// a chance to process pending window messages, the user's stop request, the
// warnings the window shows, and the message table of the current language.
// The desktop program and the command line each implement it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "main/MessageTable.h"

namespace mivelo {

// An error whose text is shown to the user as it stands.
class TUserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An internal inconsistency: the operation stops, the text names the check.
class TAssertionError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] void AssertionFailed(const char* unit, const char* what);

class TCaller {
public:
    virtual ~TCaller() = default;

    // The bar position, 0..62; called only when it changes.
    virtual void ProgressBar(int /*position*/) {}
    // Lets the user interface process its pending messages.
    virtual void ProcessMessages() {}
    virtual bool StopRequested() const { return false; }
    // A warning the caller shows with an OK button (already joined text).
    virtual void Warning(const std::string& /*text*/) {}
    virtual const TMessageTable& Messages() const;
};

// A caller that shows nothing and never stops.
TCaller& QuietCaller();

// The 0..62 progress bar: a total, then positions; the caller hears of the
// bar only when its position changes.
class TProgress {
public:
    static constexpr int BarRange = 62;

    explicit TProgress(TCaller& caller) : caller_(caller) {}
    void SetTotal(int64_t total) {
        total_ = total;
        current_ = next_ = 0;
    }
    void Show(int64_t position) {
        // Most calls leave the bar where it is; they cost one comparison.
        if (position < next_ && position >= current_) return;
        if (total_ <= 0) return;
        position = std::clamp<int64_t>(position, 0, total_);
        const int bar = static_cast<int>(position * BarRange / total_);
        // The bar stays at `bar` over [current_, next_).
        current_ = (int64_t{bar} * total_ + BarRange - 1) / BarRange;
        next_ = (int64_t{bar + 1} * total_ + BarRange - 1) / BarRange;
        if (bar != last_) {
            last_ = bar;
            caller_.ProgressBar(bar);
        }
    }

private:
    TCaller& caller_;
    int64_t total_ = 0;
    int last_ = -1;
    int64_t current_ = 0;
    int64_t next_ = 0;
};

} // namespace mivelo
