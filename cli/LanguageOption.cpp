#include "LanguageOption.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Commands.h"
#include "base/Errors.h"
#include "lang/LanguageFile.h"
#include "settings/IniFile.h"
#include "settings/SettingsModel.h"

namespace mivelo::cli {

namespace {

namespace fs = std::filesystem;

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback under the home folder.
std::string XdgFolder(const char* variable, const char* underHome) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/" + underHome;
}

// Where the desktop program keeps the user's language files.
std::string UserDataFolder() {
    return XdgFolder("XDG_DATA_HOME", ".local/share") + "/Mivelo/";
}

// The language the user picked last in the desktop program, from its
// settings file.
std::string PickedLanguage() {
    try {
        TIniFile registry(XdgFolder("XDG_CONFIG_HOME", ".config") + "/Mivelo.conf");
        return registry.ReadString("General", RegistryValue::Language, "");
    } catch (const std::exception&) {
        return {};
    }
}

std::string InstalledFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (program.parent_path().parent_path() / "share/mivelo/lang").string() + "/";
}

bool IsFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

void Apply(const std::string& path) {
    TIniFile file = OpenLanguageFile(path);
    ApplyMessageTexts(file, CliMessages());
}

std::string ChosenFile(const std::string& choice) {
    if (choice.find('/') != std::string::npos || choice.ends_with(".ini")) return choice;
    for (const char* name : LanguageNames) {
        if (choice != name) continue;
        const std::string file = choice + LanguageExtension;
        const std::string installed = InstalledFolder() + file;
        return IsFile(UserDataFolder() + file) || !IsFile(installed) ? UserDataFolder() + file
                                                                     : installed;
    }
    throw TUsageError{"unknown language '" + choice + "'"};
}

} // namespace

TMessageTable& CliMessages() {
    static TMessageTable messages;
    return messages;
}

void ApplyLanguage(const std::optional<std::string>& choice) {
    if (choice) return Apply(ChosenFile(*choice));
    std::string current;
    try {
        current = CurrentFolder();
    } catch (const std::exception&) {
        // The other places are still searched.
    }
    for (const std::string& path :
         StartupLanguageFiles(current, UserDataFolder(), InstalledFolder(), PickedLanguage())) {
        try {
            return Apply(path);
        } catch (const std::exception&) {
            // The next place.
        }
    }
}

} // namespace mivelo::cli
