// The command line's side of a core operation: a progress bar on stderr when
// it is a terminal, warnings on stderr, and Ctrl+C as the stop request.
#pragma once

#include <string>

#include "mpeg/Caller.h"

namespace mivelo::cli {

class TCliCaller : public TCaller {
public:
    explicit TCliCaller(std::string label = {});
    ~TCliCaller() override;
    TCliCaller(const TCliCaller&) = delete;
    TCliCaller& operator=(const TCliCaller&) = delete;

    void ProgressBar(int position) override;
    bool StopRequested() const override;
    void Warning(const std::string& text) override;
    // Ends the bar's line, if one was drawn.
    void Finish();

private:
    std::string label_;
    bool terminal_;
    bool drawn_ = false;
};

} // namespace mivelo::cli
