// The file side of language files: their names and where they are found,
// the comma-text values, the "Global" font keys, and the message table's part
// of applying a language file and of writing the English template. Walking
// the forms' components belongs to the desktop program.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/MessageTable.h"
#include "settings/IniFile.h"

namespace mivelo {

inline constexpr const char* LanguageExtension = ".Mivelo.ini";
// Files of the program's earlier name are still recognised.
inline constexpr const char* OldLanguageExtension = ".Corvade.ini";
inline constexpr const char* TemplateLanguage = "English";
inline constexpr const char* UnknownExtensionText = "Unknown extension";
inline constexpr const char* GlobalSection = "Global";
inline constexpr const char* MainFormSection = "FormMain";
inline constexpr const char* MessageStringsKey = "MessageStrings";

// Components whose tag is odd and below 8 show values and keep their text.
constexpr bool IsTranslatableTag(int tag) {
    return !(tag < 8 && tag % 2 != 0);
}

// The list under key as a comma text; an absent key keeps current.
std::vector<std::string> ReadCommaTextValue(TIniFile& file, const std::string& section,
                                            const std::string& key,
                                            const std::vector<std::string>& current);
// The list as a comma text in a further pair of double quotes.
void WriteCommaTextValue(TIniFile& file, const std::string& section, const std::string& key,
                         const std::vector<std::string>& items);

struct TLanguageFont {
    std::string Name;
    int Size = 0; // points
};
inline constexpr int MinLanguageFontSize = 6;
inline constexpr int MaxLanguageFontSize = 24;
// "Global"/"FontName" and "FontSize"; absent keys, a size that is no
// number and one outside 6..24 points keep the current font's.
TLanguageFont ReadLanguageFont(TIniFile& file, const TLanguageFont& current);
void WriteLanguageFont(TIniFile& file, const TLanguageFont& font);

// The code page in which the files of a language of the language list are
// written (names compared without regard to case); nothing for other names.
std::optional<TCodePage> LanguageCodePage(std::string_view language);
// The code page of the texts in use: the built-in Chinese texts' before any
// language file is applied (currentLanguage empty), else the language's, and
// Windows-1252 for a language not in the list.
TCodePage CurrentLanguageCodePage(const std::string& currentLanguage);
// The legacy tag code page in use: the one named by the stored value, or the
// current language's when the value is empty or names none.
TCodePage TagCodePageFor(const std::string& storedName, const std::string& currentLanguage);

// The language file at path, to be applied; a missing file raises the path
// followed by " 没有找到" before anything is changed. A file that is not
// UTF-8 is read in the code page of the language its name gives, else in
// current (the code page of the texts in use).
TIniFile OpenLanguageFile(const std::string& path, TCodePage current = BuiltInCodePage);
// The English template for writing: created UTF-8 when missing, an existing
// one that is not UTF-8 taken to be in current, the code page of the texts it
// was written from.
TIniFile OpenEnglishTemplate(const std::string& programFolder, TCodePage current);

// Replaces the nine multi-line messages from their keys' comma texts, then
// the MessageStrings entries: first from the non-empty items of the combined
// key "MessageStrings", then from the single-entry keys "MessageStrings0".. ,
// which win; then the texts with arguments from the "Messages" section.
// Absent keys keep the current texts.
void ApplyMessageTexts(TIniFile& file, TMessageTable& messages);
// The template's part of the message table: the nine messages as quoted comma
// texts, the single-entry keys (never the combined one), then the texts with
// arguments in the "Messages" section.
void WriteMessageTexts(TIniFile& file, const TMessageTable& messages);

// The name before ".Mivelo.ini" (else ".Corvade.ini"), after the last folder
// separator; raises "Unknown extension" when neither occurs.
std::string LanguageNameFromFile(const std::string& path);
// folder + the name of the first file in folder matching pattern ('*' and
// '?' wildcards, names compared exactly, files listed in ascending byte order
// of their names); raises pattern + " 没有找到" when none matches.
std::string FindLanguageFile(const std::string& folder, const std::string& pattern);
// The process's current folder with a trailing separator.
std::string CurrentFolder();
// The languages the language dialog offers; a name's file is the name
// followed by ".Mivelo.ini".
inline constexpr int LanguageCount = 24;
extern const std::array<const char*, LanguageCount> LanguageNames;

// The files the start-up search tries, in order: the file of the language
// picked last in the current folder, the program folder and the installed
// ones (for English the installed file before the program folder's, which
// is the template's place); then the first language file of the current
// folder and of the program folder (each with both extensions), where the
// program folder's English template is never taken. Only regular files;
// folders end with a separator, empty ones are left out.
std::vector<std::string> StartupLanguageFiles(const std::string& currentFolder,
                                              const std::string& programFolder,
                                              const std::string& installedFolder,
                                              const std::string& picked);

// Whether bytes from outside (a download) are a language file: text without
// NUL bytes with at least one section of the program's own.
bool LooksLikeLanguageFile(std::string_view bytes);
// The memo re-flow of a long about text: single line breaks of the CR LF
// joined lines become blanks, paragraph breaks (an empty line) stay, and
// blanks and control characters at both ends go.
std::string ReflowMemoText(std::string_view text);

// programFolder + "English" + ".Mivelo.ini".
std::string EnglishTemplatePath(const std::string& programFolder);

} // namespace mivelo
