// "--settings FILE", which every command that takes options accepts: start
// from the settings imported from FILE instead of the defaults; and
// "--tag-codepage NAME", the code page of older tags' texts (default GBK, the
// built-in texts' code page).
#pragma once

#include "Commands.h"
#include "settings/SettingsModel.h"

namespace mivelo::cli {

inline constexpr const char* SettingsOptionUsage = "[--settings FILE] [--tag-codepage NAME]";

// Removes "--settings FILE" and "--tag-codepage NAME" from args and returns
// the defaults, or the defaults overlaid with the values FILE holds, with the
// tag code page. A FILE that cannot be read, an unknown NAME, a missing value
// or an option given twice is an error.
TSettings LoadSettingsArg(TArgs& args);

} // namespace mivelo::cli
