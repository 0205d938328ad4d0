// mivelo-cli settings: writes a settings file that later commands can start
// from with --settings.
#include <cstdio>
#include <optional>
#include <string>

#include "ArgReader.h"
#include "Commands.h"
#include "SettingsOption.h"
#include "settings/IniFile.h"

namespace mivelo::cli {

namespace {

int RunSettings(const TArgs& arguments) {
    TArgs args = arguments;
    const TSettings settings = LoadSettingsArg(args);
    const std::optional<std::string> path = TakeOption(args, "--export", "a file name");
    if (!path || !args.empty()) throw TUsageError{"expected --export FILE"};
    // Other sections and keys of an existing file stay as they are.
    TIniFile file(*path);
    SaveSettings(settings, file);
    return ExitOk;
}

const TRegisterCommand Register({
    "settings",
    "mivelo-cli settings --export FILE [--settings FILE]\n"
    "    writes the defaults, or the settings imported from --settings, into FILE",
    RunSettings,
});

} // namespace

} // namespace mivelo::cli
