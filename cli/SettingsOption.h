// "--settings FILE", which every command that takes options accepts: start
// from the settings imported from FILE instead of the defaults.
#pragma once

#include "Commands.h"
#include "settings/SettingsModel.h"

namespace mivelo::cli {

inline constexpr const char* SettingsOptionUsage = "[--settings FILE]";

// Removes "--settings FILE" from args and returns the defaults, or the
// defaults overlaid with the values FILE holds. A FILE that cannot be read,
// a missing name or a second "--settings" is an error.
TSettings LoadSettingsArg(TArgs& args);

} // namespace mivelo::cli
