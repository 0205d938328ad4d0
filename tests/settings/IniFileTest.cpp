/*
 * Checks TIniFile, and LoadSettings and SaveSettings on top of it, against real files. The usual
 * path is to write exact bytes into a folder made for the running test, let a TIniFile read or
 * change them, and compare the bytes or values that come out. With true as its second argument the
 * constructor needs the file to exist; the third gives the code page for content that is not
 * UTF-8. Several tests reopen the file with a second object, so that they see what reached the
 * disk and not what the first one held in memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Caller.h"
#include "settings/IniFile.h"
#include "settings/SettingsModel.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs apart that share the temporary directory;
        // leftovers under the same name go first.
        folder_ = fs::path(testing::TempDir()) /
                  ("mivelo_ini_" + std::to_string(::getpid()) + "_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code error;
        // A test that throws while its folder is 0555 never gets to restore the mode, and the
        // files inside could then not be removed. The error_code overloads keep a failure here
        // from throwing.
        fs::permissions(folder_, fs::perms::owner_all, error);
        fs::remove_all(folder_, error);
    }
    std::string Path(const std::string& name = "Mivelo.ini") const {
        return (folder_ / name).string();
    }
    // Binary mode keeps marks and line breaks as given. The temporary stream closes at the end of
    // the statement, so the bytes are in the file before a TIniFile opens it.
    void WriteBytes(const std::string& bytes, const std::string& name = "Mivelo.ini") const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string ReadBytes(const std::string& name = "Mivelo.ini") const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder_;
};

TEST_F(IniFileTest, ReadsValuesTheWayTheProfileFunctionsDo) {
    // The UTF-8 mark in front must not hide the first header. The line breaks are mixed on
    // purpose, and the last line has none.
    WriteBytes("\xEF\xBB\xBF[Mivelo]\r\n"
               "  CheckBoxCleanup   =   0  \r\n"
               "; Quoted=comment\r\n"
               "Double=\"  padded  \"\r\n"
               "Single='it'\r\n"
               "Mixed=\"it'\r\n"
               "Lone=\"\r\n"
               "Empty=\r\n"
               "Twice=first\r\n"
               "twice=second\r\n"
               "no equals sign here\r\n"
               "Number=+12\r\n"
               "Negative=-2147483648\r\n"
               "Hex=0x10\r\n"
               "Trailing=12abc\r\n"
               "Huge=2147483648\r\n"
               "[ other ]\n"
               "Key=other section\n"
               "[MIVELO]\n"
               "Later=in a second header of the same name\n"
               "Last=no line break");
    TIniFile file(Path(), true);
    const struct {
        const char* Section;
        const char* Key;
        const char* Expected;
    } strings[] = {
        {"mivelo", "checkboxcleanup", "0"},
        {"Mivelo", "Double", "  padded  "},
        {"Mivelo", "Single", "it"},
        {"Mivelo", "Mixed", "\"it'"},
        {"Mivelo", "Lone", "\""},
        {"Mivelo", "Empty", ""},
        {"Mivelo", "TWICE", "first"},
        {"Mivelo", "; Quoted", "(default)"},
        {"Mivelo", "no equals sign here", "(default)"},
        {"Other", "key", "other section"},
        {"Mivelo", "Key", "(default)"},
        // The first section of a name is the one that counts.
        {"Mivelo", "Later", "(default)"},
        {"Absent", "Key", "(default)"},
    };
    // Names match without regard to case and the first duplicate wins, so TWICE gives "first".
    // Only a matching pair of quotes is taken off: Mixed and Lone keep theirs, while Double keeps
    // the blanks inside its pair.
    for (const auto& c : strings)
        EXPECT_EQ(file.ReadString(c.Section, c.Key, "(default)"), c.Expected)
            << c.Section << "/" << c.Key;

    const struct {
        const char* Key;
        int Expected;
    } integers[] = {
        {"CheckBoxCleanup", 0}, {"Number", 12}, {"Negative", INT_MIN}, {"Hex", 77},
        {"Trailing", 77},       {"Huge", 77},   {"Empty", 77},         {"Absent", 77},
    };
    // The default 77 comes back unless the whole value is a decimal that fits an int: 0x10 and
    // 12abc fail on their letters, and 2147483648 is one above INT_MAX.
    for (const auto& c : integers)
        EXPECT_EQ(file.ReadInteger("Mivelo", c.Key, 77), c.Expected) << c.Key;

    // The repeated [MIVELO] header is not listed again, and "[ other ]" loses its inner blanks.
    EXPECT_EQ(file.Sections(), (std::vector<std::string>{"Mivelo", "other"}));
    EXPECT_TRUE(file.ValueExists("OTHER", "KEY"));
    EXPECT_FALSE(file.ValueExists("Mivelo", "Later"));
}

TEST_F(IniFileTest, ValuesAreCutAt2047CharactersAfterTheQuotes) {
    std::string chinese;
    for (int i = 0; i < 3000; ++i) chinese += "文";
    // Long is 3002 characters with its quotes. Cutting before taking them off would spend one of
    // the 2047 on the opening quote and lose the closing one.
    WriteBytes("[S]\nLong=\"" + std::string(3000, 'x') + "\"\nWide=" + chinese + "\n");
    TIniFile file(Path(), true);
    EXPECT_EQ(file.ReadString("S", "Long", ""), std::string(2047, 'x'));
    // The limit counts characters, not bytes: 2047 characters of three bytes each are 6141 bytes.
    EXPECT_EQ(file.ReadString("S", "Wide", ""), chinese.substr(0, 3 * 2047));
}

TEST_F(IniFileTest, BytesThatAreNotUtf8ReadAsWindows1252InAFileMarkedUtf8) {
    // One file holds both kinds of value, so the fallback cannot be decided for the file as a
    // whole. Broken lacks the third byte of its sequence and is read byte by byte: E6 is æ and 96
    // a dash. 81 has no character in Windows-1252 and comes out as U+0081, in UTF-8 the bytes C2
    // 81.
    WriteBytes("\xEF\xBB\xBF[S]\nLatin=caf\xE9 \x80 \x81\nUtf8=caf\xC3\xA9\nBroken=\xE6\x96\n");
    TIniFile file(Path(), true);
    EXPECT_EQ(file.ReadString("S", "Latin", ""), "café € \xC2\x81");
    EXPECT_EQ(file.ReadString("S", "Utf8", ""), "café");
    EXPECT_EQ(file.ReadString("S", "Broken", ""), "æ–");
}

// Settings files written on other systems, each in its system's code page.
struct TNativeFile {
    TCodePage CodePage;
    const char* Bytes; // a text in that code page
    const char* Text;
    const char* NewText; // written back into the file
    const char* NewBytes;
};
// None of the Bytes is valid UTF-8, which matters because a valid text would be read as UTF-8 and
// the code page never used.
const TNativeFile NativeFiles[] = {
    {TCodePage::ChineseSimplified, "\xCE\xD2\xB5\xC4", "我的", "中文", "\xD6\xD0\xCE\xC4"},
    {TCodePage::Cyrillic, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет", "Мир", "\xCC\xE8\xF0"},
    {TCodePage::Japanese, "\x93\xFA\x96\x7B\x8C\xEA", "日本語", "カナ", "\x83\x4A\x83\x69"},
};

TEST_F(IniFileTest, AFileOfAnotherSystemIsReadAndWrittenBackInItsCodePage) {
    for (const auto& native : NativeFiles) {
        const std::string comment = std::string("EditID3Comment=") + native.Bytes + "\r\n";
        WriteBytes("[Mivelo]\r\n" + comment + "EditID3Artist=x\r\n");
        TSettings settings;
        {
            // No mark and invalid UTF-8 together make the code page count. The block ends the
            // object's life before the bytes are examined.
            TIniFile file(Path(), true, native.CodePage);
            EXPECT_FALSE(file.Encoding().Utf8);
            LoadSettings(settings, file);
            EXPECT_EQ(settings.EditID3Comment, native.Text);
            settings.EditID3Artist = native.NewText;
            SaveSettings(settings, file);
        }
        // The older program can still read the file: a line not changed keeps
        // its bytes, a changed one is in the same code page.
        const std::string bytes = ReadBytes();
        EXPECT_NE(bytes.find(comment), std::string::npos) << native.Text;
        EXPECT_NE(bytes.find(std::string("EditID3Artist=") + native.NewBytes + "\r\n"),
                  std::string::npos)
            << native.Text;
        TSettings again;
        TIniFile file(Path(), true, native.CodePage);
        LoadSettings(again, file);
        EXPECT_EQ(again, settings) << native.Text;
    }
}

TEST_F(IniFileTest, ATextTheCodePageLacksTurnsTheWholeFileUtf8) {
    WriteBytes("[Mivelo]\r\nEditID3Comment=\xCE\xD2\xB5\xC4\r\n; \xD6\xD0\xCE\xC4\r\n");
    {
        TIniFile file(Path(), true, TCodePage::ChineseSimplified);
        // The code page has no bytes for the emoji. Converting just this line would leave two
        // encodings in one file, so the other lines, even the comment, are expected in UTF-8 too.
        // The new key lands after the section's last value, ahead of that comment.
        file.WriteString("Mivelo", "EditID3Artist", "Ωmega 😀");
    }
    EXPECT_EQ(ReadBytes(),
              "[Mivelo]\r\nEditID3Comment=我的\r\nEditID3Artist=Ωmega 😀\r\n; 中文\r\n");
    // Now UTF-8, it reads so whatever code page is assumed.
    TIniFile file(Path(), true, TCodePage::Cyrillic);
    EXPECT_TRUE(file.Encoding().Utf8);
    EXPECT_EQ(file.ReadString("Mivelo", "EditID3Comment", ""), "我的");
}

TEST_F(IniFileTest, Utf8FilesAndNewFilesStayUtf8) {
    // Valid UTF-8 is never taken for the code page, with or without its mark.
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
        WriteBytes(mark + "[Mivelo]\nEditID3Comment=\xE6\x88\x91\xE7\x9A\x84\n");
        {
            TIniFile file(Path(), true, TCodePage::Cyrillic);
            EXPECT_EQ(file.ReadString("Mivelo", "EditID3Comment", ""), "我的");
            // The added line takes over the bare line feed the file already uses, and the mark is
            // neither added nor dropped.
            file.WriteString("Mivelo", "EditID3Artist", "Мир");
        }
        EXPECT_EQ(ReadBytes(), mark + "[Mivelo]\nEditID3Comment=我的\nEditID3Artist=Мир\n");
    }
    fs::remove(Path());
    // With false the absent file is no error. The text would fit the Cyrillic code page, yet a new
    // file is UTF-8, without a mark and with CRLF line breaks.
    TIniFile(Path(), false, TCodePage::Cyrillic).WriteString("Mivelo", "EditID3Artist", "Мир");
    EXPECT_EQ(ReadBytes(), "[Mivelo]\r\nEditID3Artist=Мир\r\n");
}

// Appended, not prefixed: GCC 12's -Wrestrict misreads a literal put before
// a temporary string in an optimised build.
std::string Key(size_t i) {
    std::string key = "K";
    key += std::to_string(i);
    return key;
}

TEST_F(IniFileTest, WrittenStringsReadBackAsWritten) {
    // Written bare, some of these would not survive the reading rules: the outer blanks would be
    // trimmed and a matching pair of quotes taken off. The writer has to protect them.
    const std::string values[] = {"",         "plain",  "  blanks around  ", "\"quoted\"",
                                  "'single'", "\"open", "中文 text",         "a=b;c"};
    {
        TIniFile file(Path());
        for (size_t i = 0; i < std::size(values); ++i) file.WriteString("S", Key(i), values[i]);
        // Each of the two break characters becomes a blank, hence the two blanks expected below.
        file.WriteString("S", "Break", "two\r\nlines");
        file.WriteInteger("S", "Number", -1);
    }
    TIniFile file(Path(), true);
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(file.ReadString("S", Key(i), "?"), values[i]) << i;
    // A line break would start a new line of the file.
    EXPECT_EQ(file.ReadString("S", "Break", ""), "two  lines");
    EXPECT_EQ(file.ReadInteger("S", "Number", 0), -1);
    // The two extra keys are Break and Number.
    EXPECT_EQ(file.Keys("S").size(), std::size(values) + 2);
}

TEST_F(IniFileTest, ANewFileGetsItsSectionsAndKeys) {
    {
        TIniFile file(Path());
        EXPECT_FALSE(fs::exists(Path())); // nothing written, nothing created
        file.WriteString("A", "One", "1");
        file.WriteString("B", "Two", "2");
        // "a" must find [A] again although [B] is now the last section, so Three goes in after One
        // and not at the end of the file.
        file.WriteString("a", "Three", "3");
    }
    EXPECT_EQ(ReadBytes(), "[A]\r\nOne=1\r\nThree=3\r\n[B]\r\nTwo=2\r\n");
}

TEST_F(IniFileTest, AnExportIntoAHandEditedFileKeepsEverythingItHad) {
    // Odd indentation, key spelling, comments, a foreign section and a missing final line break
    // are all here to show that saving leaves them alone.
    const std::string before = "; settings of my laptop\n"
                               "\n"
                               "[Display]\n"
                               "Width = 80\n"
                               "\n"
                               "  [ mivelo ]  \n"
                               "   checkboxcleanup  =  0   ; off for the archive\n"
                               "EDITID3ARTIST='Various'\n"
                               "; my own note, kept\n"
                               "Unknown=kept too\n"
                               "\n"
                               "; the next section\n"
                               "[Later]\n"
                               "X=1";
    WriteBytes(before);
    TSettings settings;
    settings.EditID3Artist = "Someone";
    {
        TIniFile file(Path(), true);
        SaveSettings(settings, file);
    }
    const std::string after = ReadBytes();
    // The two keys the file had change in place with their own spelling; the
    // others follow the section's last value; everything else is as it was.
    std::string expected = "; settings of my laptop\n"
                           "\n"
                           "[Display]\n"
                           "Width = 80\n"
                           "\n"
                           "  [ mivelo ]  \n"
                           "   checkboxcleanup=-1\n"
                           "EDITID3ARTIST=Someone\n"
                           "; my own note, kept\n"
                           "Unknown=kept too\n";
    // The missing keys are expected in table order, each exactly once. They go in before the blank
    // line and the comment that lead up to [Later], not at the very end of the section. The note
    // behind checkboxcleanup's value counts as part of the value, so it is replaced with it.
    for (const auto& info : SettingTable) {
        const std::string name = info.Name;
        if (name == "CheckBoxCleanup" || name == "EditID3Artist") continue;
        expected +=
            name + "=" +
            (info.Kind == TSettingKind::Text ? TextSetting(settings, info)
                                             : std::to_string(StoredInteger(settings, info))) +
            "\n";
    }
    expected += "\n"
                "; the next section\n"
                "[Later]\n"
                "X=1";
    EXPECT_EQ(after, expected);

    TIniFile file(Path(), true);
    TSettings back;
    // The default is true, so starting from false proves that the -1 in the file was really read.
    back.CheckBoxCleanup = false;
    LoadSettings(back, file);
    EXPECT_EQ(back, settings);
    EXPECT_EQ(file.ReadString("Display", "Width", ""), "80");
    EXPECT_EQ(file.ReadString("Later", "X", ""), "1");
}

TEST_F(IniFileTest, FailuresNameThePathAndTheReason) {
    // Returns the text of a TUserError; an action that does not throw gives "(no error)", which
    // then shows up in the failed comparison.
    const auto message = [](auto action) {
        try {
            action();
        } catch (const TUserError& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(message([&] { TIniFile file(Path("absent.ini"), true); }),
              Path("absent.ini") + " - No such file or directory");
    EXPECT_EQ(message([&] { TIniFile file(folder_.string(), true); }),
              folder_.string() + " - Is a directory");

    const std::string inMissingFolder = (folder_ / "no" / "Mivelo.ini").string();
    // Constructing the object for a missing folder succeeds; the error comes with the first write.
    TIniFile file(inMissingFolder);
    EXPECT_EQ(message([&] { file.WriteInteger("S", "K", 1); }),
              inMissingFolder + " - No such file or directory");

    // Placed after the checks above so that these still run for root, whom file modes do not hold
    // back.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
    WriteBytes("[S]\nK=1\n", "readonly.ini");
    ::chmod(Path("readonly.ini").c_str(), 0444);
    TIniFile readOnly(Path("readonly.ini"), true);
    // The folder itself is writable, so swapping in a new file would succeed. The write must
    // respect the file's own mode instead and leave the old content whole.
    EXPECT_EQ(message([&] { readOnly.WriteInteger("S", "K", 2); }),
              Path("readonly.ini") + " - Permission denied");
    EXPECT_EQ(ReadBytes("readonly.ini"), "[S]\nK=1\n");
}

TEST_F(IniFileTest, AFileThatMayBeWrittenInAFolderThatMayNotStillIs) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
    WriteBytes("[S]\nK=1\n");
    // Opened before the folder is locked. Mode 0555 forbids creating files in it, so the new
    // content can only go into the existing file.
    TIniFile file(Path(), true);
    ::chmod(folder_.c_str(), 0555);
    file.WriteInteger("S", "K", 2);
    ::chmod(folder_.c_str(), 0755);
    // The object is still alive here, so a write has to reach the disk before WriteInteger
    // returns.
    EXPECT_EQ(ReadBytes(), "[S]\nK=2\n");
}

} // namespace
} // namespace mivelo
