// The command line speaks the desktop program's language: the language file
// the window's start-up search finds, or the one --language names.
#pragma once

#include <optional>
#include <string>

#include "base/MessageTable.h"

namespace mivelo::cli {

// The messages every command shows.
TMessageTable& CliMessages();

// choice: a name of the language list (its file from the user's data
// folder, else from the installed ones) or a path to a language file;
// without one, the start-up search, whose failures keep the built-in texts.
// A chosen language that cannot be applied is an error.
void ApplyLanguage(const std::optional<std::string>& choice);

} // namespace mivelo::cli
