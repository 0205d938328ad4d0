#include "LanguageOption.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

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

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The languages whose files are there: in the user's data folder or among
// the installed ones.
std::vector<std::string> AvailableLanguages() {
    std::vector<std::string> names;
    for (const char* name : LanguageNames) {
        const std::string file = std::string(name) + LanguageExtension;
        if (IsFile(UserDataFolder() + file) || IsFile(InstalledFolder() + file))
            names.emplace_back(name);
    }
    return names;
}

std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

std::string ChosenFile(const std::string& choice) {
    if (choice.find('/') != std::string::npos || choice.ends_with(".ini")) return choice;
    for (const char* name : LanguageNames) {
        if (!SameName(choice, name)) continue;
        const std::string file = name + std::string(LanguageExtension);
        const std::string installed = InstalledFolder() + file;
        if (IsFile(UserDataFolder() + file)) return UserDataFolder() + file;
        if (IsFile(installed)) return installed;
        throw TUsageError{"no language file for " + std::string(name) +
                          " is installed (installed: " + Listed(AvailableLanguages()) + ")"};
    }
    throw TUsageError{"unknown language '" + choice +
                      "' (installed: " + Listed(AvailableLanguages()) + ")"};
}

} // namespace

TMessageTable& CliMessages() {
    static TMessageTable messages;
    return messages;
}

std::string MessagesLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && value[0] != '\0') return value;
    return {};
}

bool IsChineseLocale(const std::string& locale) {
    return locale == "zh" || locale.starts_with("zh_") || locale.starts_with("zh.") ||
           locale.starts_with("zh@");
}

void ApplyLanguage(const std::optional<std::string>& choice) {
    if (choice) return Apply(ChosenFile(*choice));
    std::string current;
    try {
        current = CurrentFolder();
    } catch (const std::exception&) {
        // The locale still decides.
    }
    // A language file put in the folder the command runs in wins.
    for (const std::string& path : StartupLanguageFiles(current, "", "", PickedLanguage())) {
        try {
            return Apply(path);
        } catch (const std::exception&) {
            // The next one.
        }
    }
    // The built-in texts are Chinese; every other reader gets the English
    // file shipped with the program (not the user's Shift+F12 template,
    // which holds whatever texts were in use when it was written).
    if (IsChineseLocale(MessagesLocale())) return;
    const std::string english = InstalledFolder() + TemplateLanguage + LanguageExtension;
    try {
        if (IsFile(english)) Apply(english);
    } catch (const std::exception&) {
        // The built-in texts stay.
    }
}

} // namespace mivelo::cli
