// What the program does between its start and its first message loop that
// is not a form's own creation: the titles, the hint timing and the fixed
// texts of the about box.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "base/Version.h"

class QWidget;

namespace mivelo {

class TFormAbout;
class TFormMain;

inline constexpr const char* ProductName = "Mivelo";
inline constexpr const char* ProductVersion = MiveloVersion;

class TMessageTable;

// "Mivelo 2.13" and the author suffix, in the language of messages.
QString MainWindowCaption(const TMessageTable& messages);

// Hints appear 300 ms after the mouse rests on a control and stay 15 s.
void InstallHintTiming();
void SetHintDuration(QWidget& form);

// Before the start-up language is loaded: the captions and the about texts
// that a language file may translate.
void StartupTexts(TFormMain& formMain, TFormAbout& formAbout);

// Errors of the start before its language is applied (the settings read
// from the registry): kept, and shown once the language is there, in it.
class TStartupErrors {
public:
    // Runs step; an error it raises is kept and the start goes on.
    void Run(const std::function<void()>& step);
    // Each kept error made in messages and given to show; then none is kept.
    void ShowAll(const TMessageTable& messages,
                 const std::function<void(const std::string&)>& show);

private:
    std::vector<std::exception_ptr> errors_;
};

// After the language file: texts no language file changes.
void StartupFixedTexts(TFormAbout& formAbout);

} // namespace mivelo
