// The user's folders as the desktop reports them: where the settings file,
// the language files and the preview files live.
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

} // namespace mivelo
