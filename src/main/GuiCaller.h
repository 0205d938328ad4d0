// The window's side of a core operation: the progress bar, the message pump
// through which Esc, Close and Exit arrive while the program is busy, the
// stop request, and the warnings, questions and errors as message boxes.
#pragma once

#include <functional>
#include <string>

#include "base/Caller.h"
#include "base/MessageTable.h"

class QProgressBar;
class QWidget;

namespace mivelo {

class TGuiCaller : public TCaller {
public:
    TGuiCaller(QWidget* window, QProgressBar* bar);

    void ProgressBar(int position) override;
    void ProcessMessages() override;
    bool StopRequested() const override { return stopRequested_; }
    void Warning(const std::string& text) override;
    void Information(const std::string& text) override;
    bool Ask(TQuestion question, const std::string& text) override;
    const TMessageTable& Messages() const override { return messages_; }
    TMessageTable& Messages() { return messages_; }

    void RequestStop() { stopRequested_ = true; }
    void ClearStop() { stopRequested_ = false; }
    // An error of a command, shown with the error's text; the stop the user
    // asked for as an information.
    void ShowError(const std::string& text);

    // The boxes themselves; tests put recorders in their place.
    std::function<void(const std::string&)> ShowWarning;
    std::function<void(const std::string&)> ShowInformation;
    std::function<bool(const std::string&)> AskYesNo;
    std::function<void(const std::string&)> ShowErrorBox;

private:
    QWidget* window_;
    QProgressBar* bar_;
    bool stopRequested_ = false;
    TMessageTable messages_;
};

} // namespace mivelo
