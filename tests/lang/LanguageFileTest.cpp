/*
 * Checks how texts travel between a message table, a language file on disk and the list of files
 * tried at start-up. Tests that need files get an empty folder from the fixture, write raw bytes
 * there, and apply them to a TMessageTable; a default-made table supplies the expected value for
 * what a file leaves out. The template tests go the other way, writing a table and reading it
 * back. The code page tests compare bytes on disk with UTF-8 literals, so this source must stay
 * UTF-8. The tests without the fixture write no files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "base/Caller.h"
#include "lang/CommaText.h"
#include "lang/LanguageFile.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;

// Gives a test a folder that is empty when it begins and removed when it ends.
class LanguageFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name together keep test processes that run at the same
        // time out of each other's folder.
        folder_ = fs::path(testing::TempDir()) /
                  ("mivelo_lang_" + std::to_string(::getpid()) + "_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left; removing an absent
        // folder is no error.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Folder() const { return folder_.string() + "/"; }
    // The name may hold a subfolder, as in "program/B.Mivelo.ini", which must exist already
    // because the stream creates none and reports nothing.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = Folder() + name;
        // The unnamed stream closes at the end of the statement, so the bytes are on disk before
        // the path is returned. Binary mode keeps "\r\n" and code page bytes unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Returns the raw bytes, so that a test can check the encoding and line ends. A file that
    // cannot be opened gives an empty string.
    std::string Read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder_;
};

// Turns the outcome into a string to compare: the message of a TUserError, or a fixed marker when
// nothing was thrown. An exception of another type passes through and fails the test.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const TUserError& e) {
        return e.what();
    }
    return "(no error)";
}

// The value ",,x" reads as two empty items and "x". Entries 0 and 1 keep the built-in text, entry
// 2 changes, and entries past the end of the list stay too.
TEST_F(LanguageFileTest, EmptyItemsOfTheCombinedKeyReplaceNothing) {
    const std::string path = Write("X.Mivelo.ini", "[FormMain]\nMessageStrings=,,x\n");
    TMessageTable messages;
    const TMessageTable builtIn;
    TIniFile file = OpenLanguageFile(path);
    ApplyMessageTexts(file, messages);
    EXPECT_EQ(messages.String(0), builtIn.String(0));
    EXPECT_EQ(messages.String(1), builtIn.String(1));
    EXPECT_EQ(messages.String(2), "x");
    for (int i = 3; i < MessageStringCount; ++i) EXPECT_EQ(messages.String(i), builtIn.String(i));
    for (int i = 0; i < MessageCount; ++i)
        EXPECT_EQ(messages.Lines(TMessage(i)), builtIn.Lines(TMessage(i)));
}

// The INI reading drops the outer pair of quotes, which leaves a list of "No file", Done and "No
// tag". Done then loses to the single key for entry 1. Section and key names match in any case.
TEST_F(LanguageFileTest, SingleEntryKeysWinAndMessagesTakeTheirLines) {
    const std::string path = Write(
        "X.Mivelo.ini", "[formmain]\n"
                        "MessageStrings=\"\"No file\",Done,\"No tag\"\"\n"
                        "MESSAGESTRINGS1=Finished\n"
                        "MessageStrings16=\n"
                        "MessageDlgAmpWarning=\"\"Careful with the volume.\",,\"Only once.\"\"\n"
                        "MessageDlgErrorMissingFH=\"\"\n");
    TMessageTable messages;
    TIniFile file = OpenLanguageFile(path);
    ApplyMessageTexts(file, messages);
    EXPECT_EQ(messages.String(0), "No file");
    EXPECT_EQ(messages.String(1), "Finished");
    EXPECT_EQ(messages.String(2), "No tag");
    EXPECT_EQ(messages.String(16), ""); // present and empty: the text becomes empty
    // The empty item between the two commas stays as an empty line here, whereas in the combined
    // key an empty item means no change.
    EXPECT_EQ(messages.Lines(TMessage::AmpWarning),
              (std::vector<std::string>{"Careful with the volume.", "", "Only once."}));
    // An empty value is an empty list.
    EXPECT_TRUE(messages.Lines(TMessage::ErrorMissingFH).empty());
    EXPECT_EQ(messages.Lines(TMessage::PreviewFailed),
              TMessageTable().Lines(TMessage::PreviewFailed));
}

TEST_F(LanguageFileTest, ATemplateReadBackLeavesEveryTextAsItWas) {
    TMessageTable written;
    // Texts that test the quoting: blanks at the ends, quotes, commas, empty lines.
    written.SetLines(TMessage::UpdateWarning, {"  '%s', \"quoted\"  ", "", "end "});
    // One empty line and no lines at all must stay different. Quoted, {""} becomes four quote
    // marks, of which two remain after reading and give one empty item; {} leaves nothing.
    written.SetLines(TMessage::PreviewFailed, {""});
    written.SetLines(TMessage::RemovedBeginning, {});
    written.SetString(3, " - 无 - ");
    written.SetString(4, "\"whole\"");
    written.SetString(9, "a,b");
    const std::string path = EnglishTemplatePath(Folder());
    EXPECT_EQ(path, Folder() + "English.Mivelo.ini");
    Write("English.Mivelo.ini", "[FormMain]\nMenuOpen=Open\n[FormAbout]\nCaption=About\n");
    {
        // The scope ends the writer before the path is opened again, so the checks below see what
        // reached the disk.
        TIniFile file(path);
        WriteLanguageFont(file, {"Tahoma", 8});
        WriteMessageTexts(file, written);
    }
    TIniFile file = OpenLanguageFile(path);
    // Other keys stay; the combined key is not written, the 17 single ones are.
    EXPECT_EQ(file.ReadString("FormMain", "MenuOpen", ""), "Open");
    EXPECT_EQ(file.ReadString("FormAbout", "Caption", ""), "About");
    EXPECT_FALSE(file.ValueExists("FormMain", "MessageStrings"));
    for (int i = 0; i < MessageStringCount; ++i)
        EXPECT_TRUE(file.ValueExists("FormMain", "MessageStrings" + std::to_string(i))) << i;
    EXPECT_NE(Read(path).find(
                  "MessageDlgAmpWarning=\"请坚持使用音量控制。,逐渐增加音量会引起削波和失真。,,"),
              std::string::npos);

    TMessageTable read;
    // Fills the table with a foreign text first. Otherwise a key missing from the template would
    // go unnoticed, because the default text would equal the expected one.
    for (int i = 0; i < MessageCount; ++i) read.SetLines(TMessage(i), {"other"});
    for (int i = 0; i < MessageStringCount; ++i) read.SetString(i, "other");
    ApplyMessageTexts(file, read);
    for (int i = 0; i < MessageCount; ++i)
        EXPECT_EQ(read.Lines(TMessage(i)), written.Lines(TMessage(i)))
            << TMessageTable::Key(TMessage(i));
    for (int i = 0; i < MessageStringCount; ++i) EXPECT_EQ(read.String(i), written.String(i)) << i;
    // The fallback differs from the written font in both parts, so a key that was not read shows
    // up.
    const TLanguageFont font = ReadLanguageFont(file, {"Other", 12});
    EXPECT_EQ(font.Name, "Tahoma");
    EXPECT_EQ(font.Size, 8);
}

TEST_F(LanguageFileTest, DownloadedFilesReadInTheirLanguagesCodePages) {
    struct TCase {
        const char* Name;
        const char* Bytes;
        const char* Text;
    };
    // Each row pairs a word's bytes in the language's own code page with the same word in UTF-8.
    // The Japanese bytes 0x8A 0x4A form one character although 0x4A alone is the letter J, so
    // decoding must take bytes in pairs.
    const TCase cases[] = {
        {"Chinese_Simplified", "\xB4\xF2\xBF\xAA", "打开"},
        {"Russian", "\xCE\xF2\xEA\xF0\xFB\xF2\xFC", "Открыть"},
        {"Japanese", "\x8A\x4A\x82\xAD", "開く"},
        {"Chinese_Traditional", "\xB6\x7D\xB1\xD2", "開啟"},
        {"Korean", "\xBF\xAD\xB1\xE2", "열기"},
        {"Czech", "Otev\xF8\xEDt", "Otevřít"},
        {"Turkce", "A\xE7", "Aç"},
        {"Hebrew", "\xF4\xFA\xE7", "פתח"},
        {"French", "Ouvrir \xE0 nouveau", "Ouvrir à nouveau"},
    };
    for (const auto& c : cases) {
        const std::string path = Write(std::string(c.Name) + LanguageExtension,
                                       std::string("[FormMain]\r\nMessageStrings0=") + c.Bytes +
                                           "\r\nMessageStrings1=ok\r\n");
        // Whatever the texts in use, the file's name says its code page.
        TMessageTable messages;
        TIniFile file = OpenLanguageFile(path, TCodePage::Western);
        ApplyMessageTexts(file, messages);
        EXPECT_EQ(messages.String(0), c.Text) << c.Name;
        // Written back (a template over it) in the same code page.
        file.WriteString(MainFormSection, "MessageStrings1", c.Text);
        // Including "\r\n" in the search also proves that nothing follows the encoded text and
        // that the line end is kept.
        EXPECT_NE(Read(path).find(std::string("MessageStrings1=") + c.Bytes + "\r\n"),
                  std::string::npos)
            << c.Name;
    }
    // A name outside the list: the code page of the texts in use.
    const std::string other = Write("Mine.Mivelo.ini", "[FormMain]\nMessageStrings0=\xCF\xF0\n");
    // The bytes 0xCF 0xF0 are "Пр" in the Cyrillic code page but "Ïð" in the Western one, so the
    // result shows which was used.
    TMessageTable messages;
    TIniFile file = OpenLanguageFile(other, TCodePage::Cyrillic);
    ApplyMessageTexts(file, messages);
    EXPECT_EQ(messages.String(0), "Пр");
}

TEST_F(LanguageFileTest, TheTemplateKeepsTheCodePageOfTheTextsItWasWrittenFrom) {
    // Made by the older program while the built-in texts were in use: GBK.
    Write("English.Mivelo.ini", "[FormMain]\r\nMenuOpen=\xB4\xF2\xBF\xAA\r\n");
    TMessageTable written;
    written.SetString(0, "没有打开文件");
    {
        // An empty language name stands for the built-in texts, so this passes the Chinese code
        // page, the one the existing template is in.
        TIniFile file = OpenEnglishTemplate(Folder(), CurrentLanguageCodePage(""));
        WriteMessageTexts(file, written);
    }
    const std::string bytes = Read(EnglishTemplatePath(Folder()));
    EXPECT_NE(bytes.find("MenuOpen=\xB4\xF2\xBF\xAA\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("MessageStrings0=\xC3\xBB\xD3\xD0\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE"),
              std::string::npos);
    // The code page must be given again when reading: by its name alone, English would be taken as
    // Western.
    TIniFile file = OpenEnglishTemplate(Folder(), TCodePage::ChineseSimplified);
    EXPECT_EQ(file.ReadString("FormMain", "MenuOpen", ""), "打开");
    // A template that did not exist is written as UTF-8.
    std::filesystem::remove(EnglishTemplatePath(Folder()));
    OpenEnglishTemplate(Folder(), TCodePage::Cyrillic).WriteString("FormMain", "MenuOpen", "打开");
    EXPECT_EQ(Read(EnglishTemplatePath(Folder())), "[FormMain]\r\nMenuOpen=打开\r\n");
}

TEST(LanguageCodePageTest, EveryListedLanguageHasItsCodePage) {
    using enum TCodePage;
    // Names are listed as they appear in file names, so some are in the language itself, such as
    // Magyar and Turkce.
    const std::pair<const char*, TCodePage> listed[] = {
        {"English", Western},
        {"Bulgarian", Cyrillic},
        {"Chinese_Simplified", ChineseSimplified},
        {"Chinese_Traditional", ChineseTraditional},
        {"Croatian", CentralEuropean},
        {"Czech", CentralEuropean},
        {"Danish", Western},
        {"Nederlands", Western},
        {"French", Western},
        {"German", Western},
        {"Hebrew", Hebrew},
        {"Magyar", CentralEuropean},
        {"Italian", Western},
        {"Japanese", Japanese},
        {"Korean", Korean},
        {"Macedonian", Cyrillic},
        {"Polish", CentralEuropean},
        {"Portuguese", Western},
        {"Russian", Cyrillic},
        {"Serbian", Cyrillic},
        {"Spanish", Western},
        {"Swedish", Western},
        {"Turkce", Turkish},
        {"Ukrainian", Cyrillic},
    };
    for (const auto& [name, codePage] : listed) EXPECT_EQ(LanguageCodePage(name), codePage) << name;
    EXPECT_EQ(LanguageCodePage("japanese"), Japanese);
    // No value, rather than a default, leaves the fallback to the caller: CurrentLanguageCodePage
    // settles on Western below, OpenLanguageFile on its second argument.
    EXPECT_EQ(LanguageCodePage("Klingon"), std::nullopt);
    // The texts in use: the built-in Chinese ones before any file is applied.
    EXPECT_EQ(CurrentLanguageCodePage(""), ChineseSimplified);
    EXPECT_EQ(CurrentLanguageCodePage("Russian"), Cyrillic);
    EXPECT_EQ(CurrentLanguageCodePage("Klingon"), Western);
    // The tag code page: a stored name wins, else the texts in use decide.
    EXPECT_EQ(TagCodePageFor("", ""), ChineseSimplified);
    EXPECT_EQ(TagCodePageFor("", "English"), Western);
    EXPECT_EQ(TagCodePageFor("ISO-8859-1", ""), Western);
    EXPECT_EQ(TagCodePageFor("nonsense", "Korean"), Korean);
}

TEST_F(LanguageFileTest, FontKeysThatAreMissingOrNoNumberKeepTheCurrentFont) {
    // The size is no number and there is no name at all, so both parts must come from the font
    // passed in.
    TIniFile file(Write("F.Mivelo.ini", "[Global]\nFontSize=big\n"));
    const TLanguageFont font = ReadLanguageFont(file, {"Current", 9});
    EXPECT_EQ(font.Name, "Current");
    EXPECT_EQ(font.Size, 9);
}

TEST_F(LanguageFileTest, AMissingFileIsNotFound) {
    const std::string path = Folder() + "German.Mivelo.ini";
    EXPECT_EQ(ErrorOf([&] { OpenLanguageFile(path); }), path + " 没有找到");
}

TEST(LanguageNameTest, NameBetweenTheLastSeparatorAndTheExtension) {
    // Both kinds of separator count, whatever the platform. The extension need not end the path,
    // and one that stands before the last separator gives an empty name instead of an error.
    const struct {
        const char* Path;
        const char* Name;
    } cases[] = {
        {"/usr/share/mivelo/German.Mivelo.ini", "German"},
        {"C:\\Programs\\Mivelo\\French.Corvade.ini", "French"},
        {"C:\\mixed/sep\\Magyar.Mivelo.ini", "Magyar"},
        {"Polish.Mivelo.ini", "Polish"},
        {"/x/Old.Corvade.ini.Mivelo.ini", "Old.Corvade.ini"}, // the new extension first
        {"/x/Copy.Mivelo.ini.bak", "Copy"},
        {"/x.Mivelo.ini/y", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LanguageNameFromFile(c.Path), c.Name) << c.Path;
    // Unlike section and key names, the extension is matched with its exact case.
    for (const char* path : {"/x/German.mivelo.ini", "/x/German.ini", ""})
        EXPECT_EQ(ErrorOf([&] { LanguageNameFromFile(path); }), "Unknown extension") << path;
}

TEST_F(LanguageFileTest, FindLanguageFileTakesTheFirstMatchingFile) {
    Write("b.Mivelo.ini", "");
    Write("a.Mivelo.ini", "");
    Write("c.Corvade.ini", "");
    Write("E.MIVELO.INI", "");
    // The name begins with a digit and would come before "a", so the result below also shows that
    // folders are passed over.
    fs::create_directory(folder_ / "0.Mivelo.ini");
    EXPECT_EQ(FindLanguageFile(Folder(), "*.Mivelo.ini"), Folder() + "a.Mivelo.ini");
    EXPECT_EQ(FindLanguageFile(Folder(), "*.Corvade.ini"), Folder() + "c.Corvade.ini");
    EXPECT_EQ(FindLanguageFile(folder_.string(), "?.Corvade.ini"), Folder() + "c.Corvade.ini");
    EXPECT_EQ(FindLanguageFile(Folder(), "E.*"), Folder() + "E.MIVELO.INI");
    EXPECT_EQ(ErrorOf([&] { FindLanguageFile(Folder(), "*.Other.ini"); }), "*.Other.ini 没有找到");
    // A folder that does not exist gives the same message as one without a match, not a file
    // system error.
    EXPECT_EQ(ErrorOf([&] { FindLanguageFile(Folder() + "absent/", "*.Mivelo.ini"); }),
              "*.Mivelo.ini 没有找到");
}

TEST(CurrentFolderTest, IsTheWorkingFolderWithASeparator) {
    const std::string folder = CurrentFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(fs::path(folder).parent_path(), fs::current_path());
}

// Negative odd tags count as odd too. In C++ -1 % 2 is -1, so a check that compares the remainder
// with 1 would get them wrong.
TEST(TranslatableTagTest, OddTagsBelowEightShowValues) {
    for (int tag : {1, 3, 5, 7, -1, -3}) EXPECT_FALSE(IsTranslatableTag(tag)) << tag;
    for (int tag : {0, 2, 4, 8, 9, 11, -2}) EXPECT_TRUE(IsTranslatableTag(tag)) << tag;
}

TEST_F(LanguageFileTest, StartupSearchOrderAndThePickedLanguage) {
    const std::string current = Folder() + "current/", program = Folder() + "program/",
                      installed = Folder() + "installed/";
    for (const auto& f : {current, program, installed}) fs::create_directory(f);
    Write("program/B.Mivelo.ini", "");
    Write("program/Z.Mivelo.ini", "");
    Write("program/Old.Corvade.ini", "");
    Write("installed/English.Mivelo.ini", "");
    Write("installed/German.Mivelo.ini", "");
    using TFiles = std::vector<std::string>;
    // With nothing picked, the program folder gives its first file of each extension, B before Z.
    // The installed folder adds nothing until a language is picked.
    EXPECT_EQ(StartupLanguageFiles(current, program, installed, ""),
              (TFiles{program + "B.Mivelo.ini", program + "Old.Corvade.ini"}));
    // The language picked last comes first, wherever it is.
    EXPECT_EQ(
        StartupLanguageFiles(current, program, installed, "Z"),
        (TFiles{program + "Z.Mivelo.ini", program + "B.Mivelo.ini", program + "Old.Corvade.ini"}));
    EXPECT_EQ(StartupLanguageFiles(current, program, installed, "English"),
              (TFiles{installed + "English.Mivelo.ini", program + "B.Mivelo.ini",
                      program + "Old.Corvade.ini"}));
    // The English template the language dialog leaves in the program folder
    // is never found in place of the language picked after it, and never
    // as a first match; with English picked the shipped file goes first.
    Write("program/English.Mivelo.ini", "");
    Write("installed/Chinese_Simplified.Mivelo.ini", "");
    fs::remove(program + "B.Mivelo.ini");
    EXPECT_EQ(StartupLanguageFiles(current, program, installed, "Chinese_Simplified"),
              (TFiles{installed + "Chinese_Simplified.Mivelo.ini", program + "Z.Mivelo.ini",
                      program + "Old.Corvade.ini"}));
    fs::remove(program + "Z.Mivelo.ini");
    // Only the English template is left with the new extension, and it is passed over in favour of
    // the older one.
    EXPECT_EQ(StartupLanguageFiles(current, program, installed, ""),
              (TFiles{program + "Old.Corvade.ini"}));
    EXPECT_EQ(StartupLanguageFiles(current, program, installed, "English"),
              (TFiles{installed + "English.Mivelo.ini", program + "English.Mivelo.ini",
                      program + "Old.Corvade.ini"}));
    // A pipe or a folder of a matching name is no language file.
    ASSERT_EQ(::mkfifo((current + "Fifo.Mivelo.ini").c_str(), 0600), 0);
    fs::create_directory(current + "Folder.Mivelo.ini");
    // The empty strings stand for folders that are not there and must add nothing.
    EXPECT_EQ(StartupLanguageFiles(current, "", "", ""), TFiles{});
    EXPECT_THROW(FindLanguageFile(current, "*.Mivelo.ini"), TUserError);
    fs::remove(current + "Fifo.Mivelo.ini");
    fs::remove(current + "Folder.Mivelo.ini");
    // A picked name is a name, not a way into another folder.
    EXPECT_EQ(StartupLanguageFiles("", "", installed, "../installed/German"), TFiles{});
    Write("current/A.Mivelo.ini", "");
    EXPECT_EQ(StartupLanguageFiles(current, "", "", "").front(), current + "A.Mivelo.ini");
}

TEST(LooksLikeLanguageFileTest, TextWithOneOfTheProgramsSections) {
    // Bytes is a std::string because one case holds a NUL, with its length given; a plain C string
    // would end there.
    struct TCase {
        std::string Bytes;
        bool Language;
    };
    const TCase cases[] = {
        {"[FormMain]\r\nMenuOpen=Open\r\n", true},
        {"; comment\n  [ global ]  \n", true}, // names as the INI file reads them
        {"\xEF\xBB\xBFx=1\n[formoptions]\n", true},
        {"<html><body>Not Found</body></html>", false},
        {"[Other]\nkey=value\n", false},
        {std::string("[FormMain]\n\0binary", 17), false},
        {"", false},
        {"[FormAbout]", true},
    };
    for (const TCase& c : cases) EXPECT_EQ(LooksLikeLanguageFile(c.Bytes), c.Language) << c.Bytes;
}

TEST(ReflowMemoTextTest, SingleBreaksBecomeBlanksParagraphsStay) {
    EXPECT_EQ(ReflowMemoText("  one\r\ntwo\r\n\r\nthree\r\nfour\r\n\r\n"),
              "one two\r\n\r\nthree four");
    // The last three characters are never examined.
    EXPECT_EQ(ReflowMemoText("abc\r\nd"), "abc\r\nd");
    EXPECT_EQ(ReflowMemoText("abcd\r\nefgh"), "abcd efgh");
    EXPECT_EQ(ReflowMemoText("\r\n\r\n"), "");
    // The first two breaks make a paragraph and are kept; the third stands alone and becomes a
    // blank.
    EXPECT_EQ(ReflowMemoText("a\r\n\r\n\r\nb c"), "a\r\n\r\n b c");
}

} // namespace
} // namespace mivelo
