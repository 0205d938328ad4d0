#include "SettingsOption.h"

#include <algorithm>
#include <optional>

#include "ArgReader.h"
#include "lang/LanguageFile.h"
#include "settings/IniFile.h"

namespace mivelo::cli {

namespace {

std::string CodePageNames() {
    std::string names;
    for (const TCodePage codePage : AllCodePages())
        names += (names.empty() ? "" : ", ") + std::string(CodePageName(codePage));
    return names;
}

} // namespace

TSettings LoadSettingsArg(TArgs& args) {
    TSettings settings;
    SetDefaults(settings);
    // The command line has no language of its own: the built-in texts'.
    settings.TagCodePage = CurrentLanguageCodePage("");
    if (const auto name = TakeOption(args, "--tag-codepage", "a code page name")) {
        const auto codePage = CodePageFromName(*name);
        if (!codePage)
            throw TUsageError{"unknown code page " + *name + " (known: " + CodePageNames() + ")"};
        settings.TagCodePage = *codePage;
    }
    const auto path = TakeOption(args, "--settings", "a file name");
    if (!path) return settings;
    // Unlike the desktop import, a file that is not there is an error: on a
    // command line it is a mistyped name, not a first run.
    TIniFile file(*path, true);
    LoadSettings(settings, file);
    return settings;
}

} // namespace mivelo::cli
