// The one message catalogue: every text with arguments has a key, a built-in
// text and an English one in the shipped file; errors carry ids and are made
// in the language of the place that shows them.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "base/MessageTable.h"
#include "edit/SizeEstimate.h"
#include "io/MapFile.h"
#include "io/WriteErrors.h"
#include "lang/LanguageFile.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

const std::string EnglishFile = std::string(MIVELO_SOURCE_DIR) + "/lang/English.Mivelo.ini";

bool HasCJK(const std::string& text) {
    // Every CJK ideograph and its punctuation lies in three-byte UTF-8 from
    // U+2E80 (lead bytes E2 BA .. E9) or in the full-width forms (EF BC..BF).
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(text[i + 1]);
        if ((a >= 0xE3 && a <= 0xE9) || (a == 0xE2 && b >= 0xBA) || (a == 0xEF && b >= 0xBC))
            return true;
    }
    return false;
}

// The %1 .. %9 a text uses.
std::set<char> Placeholders(const std::string& text) {
    std::set<char> used;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') used.insert(text[++i]);
    return used;
}

TMessageTable English() {
    TMessageTable messages;
    TIniFile file = OpenLanguageFile(EnglishFile);
    ApplyMessageTexts(file, messages);
    return messages;
}

TEST(MessageCatalogue, EveryTextHasAKeyAndAnEnglishText) {
    TIniFile file = OpenLanguageFile(EnglishFile);
    const TMessageTable english = English();
    std::set<std::string> keys;
    for (int i = 0; i < TextCount; ++i) {
        const auto id = static_cast<TText>(i);
        const std::string key = TextKey(id);
        EXPECT_TRUE(keys.insert(key).second) << "key given twice: " << key;
        const std::string builtIn = BuiltInText(id);
        EXPECT_FALSE(builtIn.empty()) << key;
        EXPECT_TRUE(file.ValueExists(TextsSection, key)) << "no English text for " << key;
        const std::string text = english.Get(id);
        EXPECT_FALSE(HasCJK(text)) << key << ": " << text;
        if (HasCJK(builtIn)) {
            EXPECT_NE(text, builtIn) << key;
        }
        EXPECT_EQ(Placeholders(text), Placeholders(builtIn)) << key << ": " << text;
    }
    // And the shipped file holds no text the program does not know.
    for (const std::string& key : file.Keys(TextsSection))
        EXPECT_TRUE(keys.contains(key)) << "unknown key " << key;
}

TEST(MessageCatalogue, EveryMessageAndMessageStringHasAnEnglishText) {
    const TMessageTable builtIn;
    const TMessageTable english = English();
    for (int i = 0; i < MessageStringCount; ++i) {
        if (builtIn.String(i).empty()) continue;
        EXPECT_FALSE(HasCJK(english.String(i)))
            << "MessageStrings" << i << ": " << english.String(i);
    }
    for (int i = 0; i < MessageCount; ++i) {
        const auto m = static_cast<TMessage>(i);
        EXPECT_FALSE(HasCJK(english.Text(m))) << TMessageTable::Key(m) << ": " << english.Text(m);
    }
}

TEST(MessageCatalogue, FormatPutsTheArgumentsInPlace) {
    struct TCase {
        const char* Pattern;
        std::vector<std::string> Args;
        const char* Expected;
    };
    const std::vector<TCase> cases = {
        {"%1 of %2", {"3", "9"}, "3 of 9"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"missing: '%2'", {"a"}, "missing: ''"},
        {"100%% sure, %1%", {"x"}, "100% sure, x%"},
        {"%x and %0 stay", {"a"}, "%x and %0 stay"},
        {"an argument with %1 in it: %1", {"%2"}, "an argument with %2 in it: %2"},
        {"", {"a"}, ""},
    };
    for (const TCase& c : cases) EXPECT_EQ(FormatText(c.Pattern, c.Args), c.Expected) << c.Pattern;
}

std::string ErrorOf(const auto& raise, const TMessageTable& messages, std::string* what) {
    try {
        raise();
    } catch (const std::exception& e) {
        *what = e.what();
        return UserText(e, messages);
    }
    return "no error";
}

// what() keeps the built-in text; the place that shows the error makes it in
// its own language, with the arguments the error carries.
TEST(MessageCatalogue, ErrorsAreMadeInTheLanguageOfThePlaceThatShowsThem) {
    const TMessageTable english = English();
    test::TTempDir dir;
    const std::string empty = dir.Write("empty.mp3", {});
    std::string what;

    EXPECT_EQ(ErrorOf([&] { MapFile(empty, false, nullptr, TMessageTable()); }, english, &what),
              "The file is empty (0 bytes): there is nothing to analyse");
    EXPECT_EQ(what, BuiltInText(TText::EmptyFile));

    const std::string full =
        ErrorOf([] { CreateFailed("/music/out.mp3", ENOSPC); }, english, &what);
    EXPECT_EQ(full, "Creating the file failed \"/music/out.mp3\" - " + SystemErrorText(ENOSPC) +
                        "\nIs your disk full?");
    EXPECT_EQ(what,
              "创建文件失败 \"/music/out.mp3\" - " + SystemErrorText(ENOSPC) + "\n您的磁盘已满？");
    // A missing folder is not helped by freeing space.
    EXPECT_EQ(ErrorOf([] { CreateFailed("/none/out.mp3", ENOENT); }, english, &what),
              "Creating the file failed \"/none/out.mp3\" - " + SystemErrorText(ENOENT));

    // A plain text stays as it is in any language.
    EXPECT_EQ(ErrorOf([] { throw TUserError("as it stands"); }, english, &what), "as it stands");
}

// Texts that were once literals of the code that raised or showed them, in
// both languages: the built-in Chinese and the shipped English file.
TEST(MessageCatalogue, TextsOnceBuiltInPlaceSpeakBothLanguages) {
    struct TCase {
        TText Id;
        std::vector<std::string> Args;
        const char* Chinese;
        const char* English;
    };
    const std::vector<TCase> cases = {
        {TText::StopRequested, {}, "用户请求停止", "Stopped at the user's request"},
        {TText::LanguagePleaseWait, {}, "请稍候...", "Please wait..."},
        {TText::LanguageDownloadFailed,
         {},
         "无法下载语言文件",
         "The language file could not be downloaded"},
        {TText::SettingNotSaved,
         {"Mivelo\\Language"},
         "无法保存设置 \"Mivelo\\Language\"",
         "The setting \"Mivelo\\Language\" could not be saved"},
        {TText::SettingsNotRead,
         {"/home/u/.config/Mivelo.conf"},
         "无法读取设置 \"/home/u/.config/Mivelo.conf\"，使用默认设置",
         "The settings \"/home/u/.config/Mivelo.conf\" could not be read; the defaults are used"},
        {TText::DecoderPrepareFailed,
         {"mpg123_open_feed"},
         "无法准备 MP3 解码器 (mpg123_open_feed 失败)",
         "The MP3 decoder could not be prepared (mpg123_open_feed failed)"},
        {TText::DecoderConvertFailed,
         {"0007"},
         "MP3 解码器转换失败 (0x0007)",
         "The MP3 decoder failed to convert (0x0007)"},
        {TText::DecoderCloseFailed,
         {"mpg123_close"},
         "无法关闭 MP3 解码器 (mpg123_close 失败)",
         "The MP3 decoder could not be closed (mpg123_close failed)"},
        {TText::InvalidCountryCode, {}, "无效的国家代码", "Invalid country code"},
        {TText::PathFailed,
         {"/m/a.cue", "No space left on device"},
         "\"/m/a.cue\" - No space left on device",
         "\"/m/a.cue\" - No space left on device"},
        {TText::AtBeyondEnd,
         {"3.00s", "2.58s"},
         "--at 3.00s 超出了文件的长度 2.58s",
         "--at 3.00s lies beyond the file's 2.58s"},
        {TText::OutputExists,
         {"out.mp3"},
         "out.mp3: 已存在；--force 会替换它",
         "out.mp3: exists; --force replaces it"},
        {TText::AutoTrimNote,
         {"16", "19"},
         "自动剪裁: 起始 16 帧，结束 19 帧",
         "auto trim: 16 frames at the start, 19 at the end"},
        {TText::SnapMovedClean,
         {"the first kept frame borrows from 3 cut frames", "frame 90 (2.35s)", "frame 40 (1.04s)"},
         "对齐: the first kept frame borrows from 3 cut frames；起点从 frame 90 (2.35s) 移到 frame "
         "40 "
         "(1.04s)，那里没有帧借用已剪掉的部分",
         "snap: the first kept frame borrows from 3 cut frames; begin moved from frame 90 (2.35s) "
         "to "
         "frame 40 (1.04s), where nothing borrows from the cut"},
        {TText::WarningLine, {"x"}, "警告: x", "warning: x"},
        {TText::CueNotInteger, {"x5"}, "“x5”不是有效的整数值", "'x5' is not a valid integer value"},
        // Quoted as it stands, in English, among the Chinese texts.
        {TText::CuePerformerAfterIndex,
         {},
         "CUE PERFORMER found after INDEX",
         "CUE PERFORMER found after INDEX"},
        {TText::MainCaption,
         {"Mivelo 2.13"},
         "Mivelo 2.13 - Mivelo 开发组 2007",
         "Mivelo 2.13 - Mivelo team 2007"},
        {TText::LanguagePrompt, {}, "请选择您的语言:", "Please choose your language:"},
        {TText::LanguageNoticeQuestion,
         {},
         "您想要获取更多信息吗？",
         "Do you want more information?"},
        {TText::NotStarted,
         {},
         "未开始，用户请求停止",
         "not started, stopped at the user's request"},
    };
    const TMessageTable builtIn;
    const TMessageTable english = English();
    for (const TCase& c : cases) {
        const TUserError error(c.Id, c.Args);
        EXPECT_STREQ(error.what(), c.Chinese) << TextKey(c.Id);
        EXPECT_EQ(UserText(error, builtIn), c.Chinese) << TextKey(c.Id);
        EXPECT_EQ(UserText(error, english), c.English) << TextKey(c.Id);
    }
}

// The add-silence lists are made of messages; the shipped English file's own
// items for them say the same, so the list does not change with the order
// in which the two are applied.
TEST(MessageCatalogue, TheSilenceListsAgreeWithTheirMessages) {
    TIniFile file = OpenLanguageFile(EnglishFile);
    const TMessageTable english = English();
    std::vector<std::string> made;
    for (int i = 0; i < SilenceItemCount; ++i) made.push_back(SilenceItemCaption(i, english));
    EXPECT_EQ(made.front(), "0.0 s");
    EXPECT_EQ(made[21], "60 s (1 min)");
    for (const char* key : {"ComboBoxAddSilenceBeginningItems", "ComboBoxAddSilenceEndItems"})
        EXPECT_EQ(ReadCommaTextValue(file, "FormOptions", key, {}), made) << key;
}

// A literal that reads as words: any character beyond ASCII, or a blank
// and two letters. Separators (" - ", ": ") and names of functions are not.
// Calls `check` on every line of the project's C++ sources below the
// folders (relative to the source tree); returns how many files it read.
int ForEachSourceLine(std::initializer_list<const char*> folders,
                      const std::function<void(const std::string& path, int number,
                                               const std::string& line)>& check) {
    int files = 0;
    for (const char* folder : folders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 std::string(MIVELO_SOURCE_DIR) + folder)) {
            const std::string path = entry.path().string();
            if (!path.ends_with(".cpp") && !path.ends_with(".h")) continue;
            ++files;
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) check(path, number, line);
        }
    }
    return files;
}

bool IsPhrase(std::string_view text) {
    bool blank = false, letters = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) return true;
        blank = blank || c == ' ';
        letters = letters || (i + 1 < text.size() && std::isalpha(c) &&
                              std::isalpha(static_cast<unsigned char>(text[i + 1])));
    }
    return blank && letters;
}

// The phrases in a line after a call that raises or shows a text, up to the
// end of its statement.
std::vector<std::string> PhrasesShown(const std::string& line) {
    static const std::regex call(
        R"((TUserError|TExistingOutput|Notes\.push_back|\bWarning|ShowError|QMessageBox::\w+|)"
        R"(showMessage)\w*\s*[({])");
    static const std::regex literal(R"re("(([^"\\]|\\.)*)")re");
    std::smatch found;
    if (!std::regex_search(line, found, call)) return {};
    const std::string rest = line.substr(static_cast<size_t>(found.position(0)));
    const std::string statement = rest.substr(0, rest.find(';'));
    std::vector<std::string> phrases;
    for (auto it = std::sregex_iterator(statement.begin(), statement.end(), literal);
         it != std::sregex_iterator(); ++it)
        if (IsPhrase((*it)[1].str())) phrases.push_back((*it)[1].str());
    return phrases;
}

// The cheap part of "every text is in the catalogue": no error, warning or
// note of the program is built from a phrase written in place, where no
// language file reaches it.
TEST(MessageCatalogue, NoUserTextIsBuiltFromAPhraseInPlace) {
    const std::vector<std::pair<const char*, bool>> probes = {
        {R"(throw TUserError("no such file");)", true},
        {R"(throw TUserError(std::string("standard output: ") + reason);)", true},
        {R"(caller.Warning(path + " holds a RIFF/WAVE file");)", true},
        {R"(report.Notes.push_back("auto trim: " + count);)", true},
        {R"(ShowErrorBox("无法下载");)", true},
        {R"(QMessageBox::critical(this, "Mivelo", "cannot open it");)", true},
        {R"(StatusBar->showMessage(QStringLiteral("请稍候..."));)", true},
        {R"(QMessageBox::critical(this, QStringLiteral("Mivelo"), ToQString(text));)", false},
        {R"(throw TUserError(TText::DecoderCloseFailed, {"mpg123_close"});)", false},
        {R"(throw TUserError(path + " - " + SystemErrorText(error));)", false},
        {R"(caller.Warning(text);)", false},
    };
    for (const auto& [line, flagged] : probes)
        EXPECT_EQ(PhrasesShown(line).empty(), !flagged) << line;

    const int files = ForEachSourceLine(
        {"/src", "/cli"}, [](const std::string& path, int number, const std::string& line) {
            if (line.find_first_not_of(' ') == line.find("//")) return;
            for (const std::string& phrase : PhrasesShown(line))
                ADD_FAILURE() << path << ":" << number << ": \"" << phrase
                              << "\" belongs in the message catalogue";
        });
    EXPECT_GT(files, 100);
}

// The window makes every error it shows in the language it shows: no
// handler of the desktop program shows an error's what(), which holds the
// built-in texts whatever language is applied.
TEST(MessageCatalogue, NoWindowShowsTheBuiltInTextOfAnError) {
    static const std::regex what(R"(\bwhat\s*\(\s*\))");
    const auto found = [](const std::string& line) {
        return line.find_first_not_of(' ') != line.find("//") && std::regex_search(line, what);
    };
    EXPECT_TRUE(found("    ShowErrorBox(e.what());"));
    EXPECT_TRUE(found("QMessageBox::critical(&w, t, QString::fromStdString(e.what ()));"));
    EXPECT_FALSE(found("    // what() keeps the built-in text"));
    EXPECT_FALSE(found("    ShowErrorBox(UserText(e, messages));"));
    const int files =
        ForEachSourceLine({"/src/main", "/src/dialogs", "/src/controls", "/src/platform"},
                          [&](const std::string& path, int number, const std::string& line) {
                              if (found(line))
                                  ADD_FAILURE() << path << ":" << number
                                                << ": an error shown by its what(); UserText "
                                                   "makes it in the language shown";
                          });
    EXPECT_GT(files, 30);
}

// The string literals of a line of code, up to a comment that ends it.
std::vector<std::string> LiteralsOf(const std::string& line) {
    std::vector<std::string> literals;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "//") == 0) break;
        if (line[i] == '\'' && i + 2 < line.size()) {
            i += line[i + 1] == '\\' ? 3 : 2; // a character literal, '"' among them
            continue;
        }
        if (line[i] != '"') continue;
        std::string text;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) text += line[i++];
            text += line[i];
        }
        literals.push_back(text);
    }
    return literals;
}

// Chinese is written only where a language file reaches it: in the
// catalogue, and in the forms' construction, whose texts are keyed by the
// controls' names (the template's round trip and the shipped English file
// cover each). Anywhere else a Chinese literal is a text no language file
// can change.
TEST(MessageCatalogue, ChineseIsWrittenOnlyInTheCatalogueAndTheForms) {
    EXPECT_EQ(LiteralsOf(R"(a("x") + "y // z"; // "w")"),
              (std::vector<std::string>{"x", "y // z"}));
    EXPECT_EQ(LiteralsOf(R"(c == '"' ? "\"q\"" : "")"), (std::vector<std::string>{R"(\"q\")", ""}));
    const std::set<std::string> reached = {
        // The catalogue.
        "src/base/Texts.cpp", "src/base/MessageTable.cpp",
        // The forms and what their sections hold besides the controls: the
        // file dialogs' texts, the about box's memos set at start-up.
        "src/main/FormMain.cpp", "src/controls/LevelStrip.cpp", "src/dialogs/OptionsDialog.cpp",
        "src/dialogs/AboutDialog.cpp", "src/dialogs/AdvancedInfoDialog.cpp",
        "src/main/MainCommands.cpp", "src/main/Startup.cpp"};
    const std::string root = MIVELO_SOURCE_DIR;
    const int files = ForEachSourceLine(
        {"/src", "/cli"}, [&](const std::string& path, int number, const std::string& line) {
            if (reached.contains(path.substr(root.size() + 1))) return;
            for (const std::string& literal : LiteralsOf(line))
                if (HasCJK(literal))
                    ADD_FAILURE() << path << ":" << number << ": \"" << literal
                                  << "\" is no catalogue text and no form text";
        });
    EXPECT_GT(files, 100);
}

} // namespace
} // namespace mivelo
