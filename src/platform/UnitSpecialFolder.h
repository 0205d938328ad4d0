// The user's folders and language as the desktop reports them: where the
// settings file, the language files and the preview files live, and which
// language the user reads.
#pragma once

#include <string>

namespace mivelo {

// The user's application-data folder, else the documents folder, else the
// home folder; no trailing separator.
std::string UserDataFolder();

// The folder of the settings file and the language files, ending with a
// separator. On Windows the program's own folder; elsewhere an installed
// program's folder is not writable, so the program's folder in the user's
// data (created when missing).
std::string ProgramFolder();

// The file the preview is written to; the other preview files are derived
// from its name.
std::string PreviewPath();

// The primary language identifier of the user's locale (9 English, 4 Chinese,
// 7 German, ...), as Windows numbers languages; 0 when the language has none.
int SystemLanguageId();

// The primary language of a Windows locale identifier written as four
// hexadecimal digits ("0804" is 4). Raises "Invalid country code" when the
// text is no such number.
int PrimaryLanguageIdFromHex(const std::string& digits);

} // namespace mivelo
