#include "SettingsOption.h"

#include <algorithm>
#include <optional>

#include "lang/LanguageFile.h"
#include "settings/IniFile.h"

namespace mivelo::cli {

namespace {

// Removes "option VALUE" from args: the value, or nothing when the option is
// absent. A missing value or a second option is an error.
std::optional<std::string> TakeOption(TArgs& args, const std::string& option,
                                      const char* valueName) {
    const auto at = std::find(args.begin(), args.end(), option);
    if (at == args.end()) return std::nullopt;
    if (at + 1 == args.end()) throw TUsageError{option + " needs " + valueName};
    std::string value = *(at + 1);
    args.erase(at, at + 2);
    if (std::find(args.begin(), args.end(), option) != args.end())
        throw TUsageError{option + " given twice"};
    return value;
}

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
