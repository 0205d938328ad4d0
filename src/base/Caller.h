// What a long core operation needs from whoever started it: the progress bar,
// a chance to process pending window messages, the user's stop request, the
// warnings the window shows, and the message table of the current language.
// The desktop program and the command line each implement it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/Errors.h"
#include "base/MessageTable.h"

namespace mivelo {

// The yes/no questions an operation asks the user before it goes on.
enum class TQuestion {
    UpdateWarning,               // Save: the file will be updated
    SaveWAVWithoutHeaderWarning, // Save: a .wav file loses its RIFF header
    PreviewLayer3Only,           // preview: use the external player instead?
    PreviewFailed,               // preview: the internal player failed; try the external one?
};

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
    // An information message with an OK button.
    virtual void Information(const std::string& text) { Warning(text); }
    // A warning with Yes and No (already joined text); true to go on. A
    // caller that cannot ask answers no, or raises its own refusal.
    virtual bool Ask(TQuestion /*question*/, const std::string& /*text*/) { return false; }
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
