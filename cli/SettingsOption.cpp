#include "SettingsOption.h"

#include <algorithm>

#include "settings/IniFile.h"

namespace mivelo::cli {

TSettings LoadSettingsArg(TArgs& args) {
    TSettings settings;
    SetDefaults(settings);
    const auto option = std::find(args.begin(), args.end(), "--settings");
    if (option == args.end()) return settings;
    if (option + 1 == args.end()) throw TUsageError{"--settings needs a file name"};
    const std::string path = *(option + 1);
    args.erase(option, option + 2);
    if (std::find(args.begin(), args.end(), "--settings") != args.end())
        throw TUsageError{"--settings given twice"};
    // Unlike the desktop import, a file that is not there is an error: on a
    // command line it is a mistyped name, not a first run.
    TIniFile file(path, true);
    LoadSettings(settings, file);
    return settings;
}

} // namespace mivelo::cli
