/*
 * Runs the settings command and checks the file it exports by loading that file back through
 * TIniFile and LoadSettings, so most checks compare values, not the file's text. Each test works
 * in a temporary folder that the fixture makes and removes. Exit status 1 stands for a file that
 * can't be read or written, 2 for wrong usage.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/IniFile.h"
#include "settings/SettingsModel.h"
#include "support/CliRun.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;

using test::TRun;
// Passing true puts standard error into Out as well, where the error test looks for its messages.
TRun RunCli(const std::string& arguments) {
    return test::RunCli(arguments, true);
}

class CmdSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder_ =
            fs::path(testing::TempDir()) / ("mivelo_cli_settings_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Path(const char* name) const { return (folder_ / name).string(); }

    fs::path folder_;
};

TEST_F(CmdSettingsTest, ExportsTheDefaultsOrTheImportedSettings) {
    ASSERT_EQ(RunCli("settings --export '" + Path("defaults.ini") + "'").Status, 0);
    {
        TIniFile file(Path("defaults.ini"), true);
        // An exact count: a setting added to or dropped from the export has to change it.
        EXPECT_EQ(file.Keys("Mivelo").size(), 55u);
        TSettings read;
        // Moved off its default first, so the comparison below also proves that the load sets it.
        read.CheckBoxCleanup = false;
        LoadSettings(read, file);
        EXPECT_EQ(read, TSettings{});
    }
    // Section and key are in lower case to show that case doesn't matter; the quotes keep the
    // outer spaces of the value.
    std::ofstream(Path("mine.ini")) << "[mivelo]\ncheckboxcleanup=0\nEditID3Comment=\"  mine  \"\n";
    const TRun run =
        RunCli("settings --settings '" + Path("mine.ini") + "' --export '" + Path("out.ini") + "'");
    ASSERT_EQ(run.Status, 0) << run.Out;
    TIniFile file(Path("out.ini"), true);
    TSettings read;
    LoadSettings(read, file);
    TSettings expected;
    expected.CheckBoxCleanup = false;
    expected.EditID3Comment = "  mine  ";
    EXPECT_EQ(read, expected);
}

// The check of the report: a settings file written on a Chinese system.
TEST_F(CmdSettingsTest, AGBKSettingsFileIsExportedWithItsChineseTexts) {
    // The four bytes are 我的 in GBK.
    std::ofstream(Path("gbk.ini"), std::ios::binary)
        << "[Mivelo]\r\nEditID3Comment=\xCE\xD2\xB5\xC4\r\n";
    const TRun run =
        RunCli("settings --settings '" + Path("gbk.ini") + "' --export '" + Path("out.ini") + "'");
    ASSERT_EQ(run.Status, 0) << run.Out;
    // A new file, so UTF-8.
    TIniFile file(Path("out.ini"), true, TCodePage::Cyrillic);
    // Cyrillic is passed as the code page, so a file not recognised as UTF-8 wouldn't give the
    // Chinese text below.
    EXPECT_TRUE(file.Encoding().Utf8);
    EXPECT_EQ(file.ReadString("Mivelo", "EditID3Comment", ""), "我的");
}

TEST_F(CmdSettingsTest, ErrorsNameTheFileAndUsageErrorsShowTheUsage) {
    const TRun missing =
        RunCli("settings --export '" + Path("out.ini") + "' --settings '" + Path("none.ini") + "'");
    EXPECT_EQ(missing.Status, 1);
    EXPECT_NE(missing.Out.find(Path("none.ini") + " - No such file or directory"),
              std::string::npos)
        << missing.Out;
    // A failed import must not leave an export behind.
    EXPECT_FALSE(fs::exists(Path("out.ini")));

    // The folder "no" was never created, so the export can't open its file.
    const TRun unwritable = RunCli("settings --export '" + Path("no/out.ini") + "'");
    EXPECT_EQ(unwritable.Status, 1);
    EXPECT_NE(unwritable.Out.find(Path("no/out.ini")), std::string::npos) << unwritable.Out;

    for (const char* arguments : {"settings", "settings --export", "settings --settings",
                                  "settings --export a --settings b --settings c"})
        EXPECT_EQ(RunCli(arguments).Status, 2) << arguments;
}

} // namespace
} // namespace mivelo
