// The command line's side of a core operation: a progress bar on stderr when
// it is a terminal, warnings on stderr, and Ctrl+C as the stop request.
#pragma once

#include <set>
#include <string>

#include "base/Caller.h"

namespace mivelo::cli {

// What a progress bar stands for, said beside it on a terminal.
inline constexpr const char* Analysing = "analysing";
inline constexpr const char* Writing = "writing";
inline constexpr const char* Measuring = "measuring";

// A caller whose progress bar says what it stands for.
class TShownCaller : public TCaller {
public:
    // A bar already drawn for the activity before ends.
    virtual void SetActivity(std::string activity) { activity_ = std::move(activity); }

protected:
    // The activity in a column of its own, then the label given.
    std::string Shown(const std::string& label) const;

private:
    std::string activity_;
};

class TCliCaller : public TShownCaller {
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
    void SetActivity(std::string activity) override {
        Finish();
        TShownCaller::SetActivity(std::move(activity));
    }

private:
    std::string label_;
    std::set<TQuestion> yes_;
    std::string hint_;
    bool terminal_;
    bool drawn_ = false;
};

} // namespace mivelo::cli
