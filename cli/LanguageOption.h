// The language the command line speaks: the one --language names, a
// language file in the current folder, else the locale's.
#pragma once

#include <optional>
#include <string>

#include "base/MessageTable.h"

namespace mivelo::cli {

// The messages every command shows.
TMessageTable& CliMessages();

// choice: a name of the language list in any case (its file from the user's
// data folder, else from the installed ones) or a path to a language file.
// Without one: the first language file of the current folder, else the
// locale's language (LC_ALL, LC_MESSAGES, LANG): the built-in texts for
// Chinese, the installed English file for any other; failures keep the
// built-in texts. A chosen language that cannot be applied is an error.
void ApplyLanguage(const std::optional<std::string>& choice);

// The locale that names the language of messages: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty.
std::string MessagesLocale();
bool IsChineseLocale(const std::string& locale);

} // namespace mivelo::cli
