// Qt's own texts (the buttons of message boxes, the file dialogs, the edit
// menus) in the language of the window's texts, from the translations the
// system installs with Qt.
#pragma once

#include <QString>
#include <string>

namespace mivelo {

// The Qt locale name of a language of the language list ("zh_CN" for
// "Chinese_Simplified"), compared without regard to case; the built-in
// Chinese texts (an empty name) are "zh_CN"; empty for English, whose texts
// Qt has itself, and for a language it does not know.
QString QtLocaleOf(const std::string& language);

// Replaces the Qt translation in use by the one of language (as for
// QtLocaleOf); returns whether one was installed.
bool UseQtTranslation(const std::string& language);

} // namespace mivelo
