// The command line's side of a core operation: a progress bar on stderr when
// it is a terminal, warnings on stderr, and Ctrl+C as the stop request.
#pragma once

#include <set>
#include <string>

#include "base/Caller.h"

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
    // The command itself is the user's yes to UpdateWarning. Other questions
    // are refused with their text and the hint, unless an option answered
    // them beforehand with AnswerYes.
    bool Ask(TQuestion question, const std::string& text) override;
    void AnswerYes(TQuestion question) { yes_.insert(question); }
    // The messages of the language the command line speaks.
    const TMessageTable& Messages() const override;
    void SetRefusalHint(std::string hint) { hint_ = std::move(hint); }
    // Ends the bar's line, if one was drawn.
    void Finish();

private:
    std::string label_;
    std::set<TQuestion> yes_;
    std::string hint_;
    bool terminal_;
    bool drawn_ = false;
};

} // namespace mivelo::cli
