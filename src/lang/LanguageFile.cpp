/*
 * Moves the program's texts and font between language files and memory, and finds the files to
 * load at start-up. A file's name, up to its extension, gives the language and so the code page it
 * is opened with; the caller's code page serves where the name tells nothing. On reading, the
 * values in use are handed over as defaults, so texts are laid over the current ones rather than
 * replacing the whole table. The file search returns candidate paths in order of preference and
 * leaves opening them to the caller. Separate helpers recognise a language file by its section
 * headers and rejoin wrapped memo lines.
 */
#include "lang/LanguageFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/Caller.h"
#include "base/PathName.h"
#include "lang/CommaText.h"

namespace mivelo {

namespace {

// Used by both ReadLanguageFont and WriteLanguageFont, so that a font written is looked up under
// the same keys.
constexpr const char* FontNameKey = "FontName";
constexpr const char* FontSizeKey = "FontSize";

// The number is 0-based and unpadded: the first string's key ends in "0", the eleventh's in "10".
std::string MessageStringKey(int index) {
    return MessageStringsKey + std::to_string(index);
}

// '*' any run of characters, '?' any one byte; everything else literally.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // Only the latest '*' is remembered. On a mismatch it takes in one more character and matching
    // resumes behind it: for "aab" and "*ab" the first try fails at the second 'a', then the '*'
    // takes the first 'a' and "ab" matches.
    size_t n = 0, p = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

struct TLanguageCodePage {
    const char* Language;
    TCodePage CodePage;
};

// The languages of the language list, in its order.
constexpr TLanguageCodePage LanguageCodePages[] = {
    {"English", TCodePage::Western},
    {"Bulgarian", TCodePage::Cyrillic},
    {"Chinese_Simplified", TCodePage::ChineseSimplified},
    {"Chinese_Traditional", TCodePage::ChineseTraditional},
    {"Croatian", TCodePage::CentralEuropean},
    {"Czech", TCodePage::CentralEuropean},
    {"Danish", TCodePage::Western},
    {"Nederlands", TCodePage::Western},
    {"French", TCodePage::Western},
    {"German", TCodePage::Western},
    {"Hebrew", TCodePage::Hebrew},
    {"Magyar", TCodePage::CentralEuropean},
    {"Italian", TCodePage::Western},
    {"Japanese", TCodePage::Japanese},
    {"Korean", TCodePage::Korean},
    {"Macedonian", TCodePage::Cyrillic},
    {"Polish", TCodePage::CentralEuropean},
    {"Portuguese", TCodePage::Western},
    {"Russian", TCodePage::Cyrillic},
    {"Serbian", TCodePage::Cyrillic},
    {"Spanish", TCodePage::Western},
    {"Swedish", TCodePage::Western},
    {"Turkce", TCodePage::Turkish},
    {"Ukrainian", TCodePage::Cyrillic},
};

// Compares byte by byte. The casts matter: tolower is undefined for the negative values a plain
// char can have.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::vector<std::string> ReadCommaTextValue(TIniFile& file, const std::string& section,
                                            const std::string& key,
                                            const std::vector<std::string>& current) {
    // The default is the current list in the same comma form, so both a stored value and the
    // default pass through one parser.
    return ReadCommaText(file.ReadString(section, key, WriteCommaText(current)));
}

void WriteCommaTextValue(TIniFile& file, const std::string& section, const std::string& key,
                         const std::vector<std::string>& items) {
    // Written raw because QuotedCommaText already supplies the outer pair of quotes.
    file.WriteRawString(section, key, QuotedCommaText(items));
}

// Name and size are settled separately: a size out of range falls back to the current one while
// the name read from the file is still taken.
TLanguageFont ReadLanguageFont(TIniFile& file, const TLanguageFont& current) {
    TLanguageFont font;
    font.Name = file.ReadString(GlobalSection, FontNameKey, current.Name);
    font.Size = file.ReadInteger(GlobalSection, FontSizeKey, current.Size);
    // A size no form was laid out for (a 72-point options dialog is larger
    // than the screen, 100000 points takes minutes to apply) is ignored.
    if (font.Size < MinLanguageFontSize || font.Size > MaxLanguageFontSize)
        font.Size = current.Size;
    return font;
}

void WriteLanguageFont(TIniFile& file, const TLanguageFont& font) {
    file.WriteString(GlobalSection, FontNameKey, font.Name);
    file.WriteInteger(GlobalSection, FontSizeKey, font.Size);
}

// Letter case is ignored; a language outside the table gives nullopt, which leaves the fallback to
// the caller.
std::optional<TCodePage> LanguageCodePage(std::string_view language) {
    for (const auto& entry : LanguageCodePages)
        if (SameLetters(language, entry.Language)) return entry.CodePage;
    return std::nullopt;
}

// No language chosen means the built-in texts and their code page; a chosen language that the
// table does not know counts as Western.
TCodePage CurrentLanguageCodePage(const std::string& currentLanguage) {
    if (currentLanguage.empty()) return BuiltInCodePage;
    return LanguageCodePage(currentLanguage).value_or(TCodePage::Western);
}

// A stored name that CodePageFromName recognises wins; otherwise the current language decides.
TCodePage TagCodePageFor(const std::string& storedName, const std::string& currentLanguage) {
    return CodePageFromName(storedName).value_or(CurrentLanguageCodePage(currentLanguage));
}

TIniFile OpenLanguageFile(const std::string& path, TCodePage current) {
    std::error_code error;
    // With the error_code overload, a path that cannot be examined is reported as not found too,
    // instead of throwing a filesystem error.
    if (!std::filesystem::exists(path, error)) throw TUserError(TText::NotFound, {path});
    // Stays empty when the extension is unknown or the name is not in the table; the caller's code
    // page is then used. The test for an extension also keeps LanguageNameFromFile from throwing.
    std::optional<TCodePage> own;
    // A file of an unknown extension is still applied; its name says nothing.
    if (path.find(LanguageExtension) != std::string::npos ||
        path.find(OldLanguageExtension) != std::string::npos)
        own = LanguageCodePage(LanguageNameFromFile(path));
    return TIniFile(path, true, own.value_or(current));
}

// Unlike OpenLanguageFile, this neither checks that the file exists nor derives a code page from
// its name: the caller's applies.
TIniFile OpenEnglishTemplate(const std::string& programFolder, TCodePage current) {
    return TIniFile(EnglishTemplatePath(programFolder), false, current);
}

void ApplyMessageTexts(TIniFile& file, TMessageTable& messages) {
    for (int i = 0; i < MessageCount; ++i) {
        const auto m = static_cast<TMessage>(i);
        messages.SetLines(
            m, ReadCommaTextValue(file, MainFormSection, TMessageTable::Key(m), messages.Lines(m)));
    }
    // Strings may come as one combined list or under numbered keys. The list is applied first and
    // then serves as the default for the numbered key, so the numbered key wins where both exist.
    const auto combined = ReadCommaText(file.ReadString(MainFormSection, MessageStringsKey, ""));
    for (int i = 0; i < MessageStringCount; ++i) {
        // A short list or an empty item leaves the string as it was: "a,,c" sets strings 0 and 2
        // and does not touch 1.
        if (static_cast<size_t>(i) < combined.size() && !combined[i].empty())
            messages.SetString(i, combined[i]);
        // messages.String(i) must be read after the line above, or the item from the combined list
        // would be lost again.
        messages.SetString(
            i, file.ReadString(MainFormSection, MessageStringKey(i), messages.String(i)));
    }
    for (int i = 0; i < TextCount; ++i) {
        const auto id = static_cast<TText>(i);
        messages.Set(id, file.ReadString(TextsSection, TextKey(id), messages.Get(id)));
    }
}

// Writes the strings under their numbered keys only, never as the combined list; ApplyMessageTexts
// gives those keys precedence when it reads them.
void WriteMessageTexts(TIniFile& file, const TMessageTable& messages) {
    for (int i = 0; i < MessageCount; ++i) {
        const auto m = static_cast<TMessage>(i);
        WriteCommaTextValue(file, MainFormSection, TMessageTable::Key(m), messages.Lines(m));
    }
    for (int i = 0; i < MessageStringCount; ++i)
        file.WriteString(MainFormSection, MessageStringKey(i), messages.String(i));
    for (int i = 0; i < TextCount; ++i) {
        const auto id = static_cast<TText>(i);
        file.WriteString(TextsSection, TextKey(id), messages.Get(id));
    }
}

std::string LanguageNameFromFile(const std::string& path) {
    // Takes the first place in the whole path where the extension occurs, folders included; the
    // old extension is tried only if the new one is nowhere in the path.
    size_t at = path.find(LanguageExtension);
    if (at == std::string::npos) at = path.find(OldLanguageExtension);
    if (at == std::string::npos) throw TUserError(UnknownExtensionText);
    const size_t separator = path.find_last_of("/\\");
    const size_t start = separator == std::string::npos ? 0 : separator + 1;
    // A separator after the extension leaves no name before it.
    return start > at ? std::string() : path.substr(start, at - start);
}

namespace {

// For each pattern the first file of folder matching it, other than the one
// named skip ("" where none does), from one listing of the folder: the
// start-up looks for two patterns, and the folder a command runs in may be
// large.
std::vector<std::string> FirstLanguageFiles(const std::string& folder,
                                            const std::vector<std::string>& patterns,
                                            const std::string& skip) {
    namespace fs = std::filesystem;
    std::vector<std::string> firsts(patterns.size());
    std::error_code error;
    // A folder that cannot be opened sets error, so the loop is skipped and every result stays
    // empty, as for a folder without matches.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == skip) continue;
        for (size_t k = 0; k < patterns.size(); ++k) {
            // The first file is the smallest name in byte order, because the listing comes in no
            // fixed order. With "German" held, "Danish" replaces it and "Polish" is passed over
            // before the costlier checks.
            if (!firsts[k].empty() && firsts[k] <= name) continue;
            if (!MatchesPattern(name, patterns[k])) continue;
            // Only regular files: a pipe or a device of a matching name would
            // block the start or never end.
            std::error_code kindError;
            // A file whose kind cannot be determined counts as not regular, and the name held so
            // far stays.
            if (it->is_regular_file(kindError)) firsts[k] = name;
        }
    }
    // The folder is added only now, since the comparisons above work on bare names.
    for (std::string& first : firsts)
        if (!first.empty()) first = WithTrailingSeparator(folder) + first;
    return firsts;
}

// The first file of folder matching pattern, other than the one named skip.
std::string FirstLanguageFile(const std::string& folder, const std::string& pattern,
                              const std::string& skip) {
    // One pattern in gives exactly one entry out, so front() is valid even when nothing matched.
    std::string first = FirstLanguageFiles(folder, {pattern}, skip).front();
    if (first.empty()) throw TUserError(TText::NotFound, {pattern});
    return first;
}

} // namespace

std::string FindLanguageFile(const std::string& folder, const std::string& pattern) {
    return FirstLanguageFile(folder, pattern, "");
}

std::string CurrentFolder() {
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    // The error_code overload does not throw, so the failure is turned into a user error here,
    // before the empty folder could be used.
    if (error) throw TUserError(error.message());
    return WithTrailingSeparator(std::move(folder));
}

// Spelled and ordered as in LanguageCodePages. A name added only here would have no code page of
// its own, and CurrentLanguageCodePage would treat it as Western.
const std::array<const char*, LanguageCount> LanguageNames = {
    "English",
    "Bulgarian",
    "Chinese_Simplified",
    "Chinese_Traditional",
    "Croatian",
    "Czech",
    "Danish",
    "Nederlands",
    "French",
    "German",
    "Hebrew",
    "Magyar",
    "Italian",
    "Japanese",
    "Korean",
    "Macedonian",
    "Polish",
    "Portuguese",
    "Russian",
    "Serbian",
    "Spanish",
    "Swedish",
    "Turkce",
    "Ukrainian",
};

// The result is in order of preference, may be empty and holds each path once. The folders must
// end with a separator, as names are appended to them directly; an empty folder is left out.
std::vector<std::string> StartupLanguageFiles(const std::string& currentFolder,
                                              const std::string& programFolder,
                                              const std::string& installedFolder,
                                              const std::string& picked) {
    std::vector<std::string> files;
    // Paths are compared as text. This drops the repeats that arise when two folders are the same
    // or the picked file is also the first one of its folder.
    const auto add = [&files](const std::string& path) {
        if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
    };
    // The language picked last, wherever it is. A name from the registry,
    // never a path. The program folder's English file is where the template
    // is written: the shipped English file goes before it.
    if (!picked.empty() && picked.find_first_of("/\\") == std::string::npos) {
        const bool english = picked == TemplateLanguage;
        for (const std::string& folder : {currentFolder, english ? installedFolder : programFolder,
                                          english ? programFolder : installedFolder}) {
            if (folder.empty()) continue;
            // Within a folder the new extension goes before the old, but an old file in an earlier
            // folder still precedes a new one in a later folder.
            for (const char* extension : {LanguageExtension, OldLanguageExtension}) {
                std::error_code error;
                const std::string path = folder + picked + extension;
                if (std::filesystem::is_regular_file(path, error)) add(path);
            }
        }
    }
    // Then the first language file of the current folder and of the program
    // folder; never the template there, which holds whatever texts were
    // shown when it was written.
    for (const std::string& folder : {currentFolder, programFolder}) {
        if (folder.empty()) continue;
        // Also applies when the current folder is the program folder. Only this search leaves the
        // template out: an English file picked by name can still be added above.
        const std::string skip =
            folder == programFolder ? std::string(TemplateLanguage) + LanguageExtension : "";
        for (const std::string& first : FirstLanguageFiles(
                 folder,
                 {std::string("*") + LanguageExtension, std::string("*") + OldLanguageExtension},
                 skip))
            if (!first.empty()) add(first);
    }
    return files;
}

bool LooksLikeLanguageFile(std::string_view bytes) {
    // Text in a two-byte encoding such as UTF-16 is turned away here too, since its section
    // headers contain NUL bytes.
    if (bytes.find('\0') != std::string_view::npos) return false;
    static const char* const sections[] = {GlobalSection, MainFormSection, "FormOptions",
                                           "FormAdvancedInfo", "FormAbout"};
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        // After a last line without a newline this is one past the size, which ends the loop.
        start = end + 1;
        // Trimming both ends also removes the '\r' that a CRLF file leaves before each '\n'.
        while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ')
            line.remove_prefix(1);
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ')
            line.remove_suffix(1);
        // The size test comes first because front() and back() need a non-empty line, and the
        // substr below needs both brackets.
        if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
        std::string_view name = line.substr(1, line.size() - 2);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        // One known section is enough, in any letter case: "[ formabout ]" matches "FormAbout".
        // Comparing the sizes first rules out mere prefixes and keeps std::equal inside the
        // section's name.
        for (const char* section : sections)
            if (name.size() == std::char_traits<char>::length(section) &&
                std::equal(name.begin(), name.end(), section, [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                }))
                return true;
    }
    return false;
}

// Turns single line breaks into spaces and keeps double ones as paragraph breaks: "one\r\ntwo"
// becomes "one two", while "one\r\n\r\ntwo" is unchanged.
std::string ReflowMemoText(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string s(text);
    // 0-based i stands for the 1-based position i + 1 while it is below L - 3.
    size_t i = 0;
    // The bound keeps s[i + 2] inside the string. It is checked against the current size, because
    // each joined line shortens s by one.
    while (i + 4 < s.size()) {
        if (s[i] == '\r' && s[i + 1] == '\n') {
            if (s[i + 2] == '\r') {
                i += 4; // a paragraph break stays
                continue;
            }
            // Erasing the '\r' moves the '\n' to position i, where the space then overwrites it.
            s.erase(i, 1);
            s[i] = ' ';
            continue;
        }
        ++i;
    }
    return s;
}

// No separator is inserted, so programFolder must end with one. The file name is the one
// StartupLanguageFiles skips in the program folder; the two must stay alike.
std::string EnglishTemplatePath(const std::string& programFolder) {
    return programFolder + TemplateLanguage + LanguageExtension;
}

} // namespace mivelo
