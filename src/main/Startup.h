// What the program does between its start and its first message loop that
// is not a form's own creation: the titles, the hint timing and the fixed
// texts of the about box.
#pragma once

#include <QString>

#include "base/Version.h"

class QWidget;

namespace mivelo {

class TFormAbout;
class TFormMain;

inline constexpr const char* ProductName = "Mivelo";
inline constexpr const char* ProductVersion = MiveloVersion;

// "Mivelo 2.13" and the author suffix.
QString MainWindowCaption();

// Hints appear 300 ms after the mouse rests on a control and stay 15 s.
void InstallHintTiming();
void SetHintDuration(QWidget& form);

// Before the start-up language is loaded: the captions and the about texts
// that a language file may translate.
void StartupTexts(TFormMain& formMain, TFormAbout& formAbout);

// After the language file: texts no language file changes.
void StartupFixedTexts(TFormAbout& formAbout);

} // namespace mivelo
