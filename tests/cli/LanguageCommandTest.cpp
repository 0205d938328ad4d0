// The language the command line speaks: the locale's (Chinese readers get the
// built-in texts, everyone else the shipped English file), unless --language
// or a language file in the current folder says otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Quoted;
using test::Shell;
using test::TRun;

// Tells the language in use from one message, the one info prints for a file without tags, in its
// English and Chinese wording. InfoWith gives each run a controlled environment and current
// folder, so that only the locale, the option or a language file placed there decides. The tests
// go up in precedence: first the locale variables among themselves, then a language file over the
// locale, then --language over both.
constexpr const char* English = "- No tag found -";
constexpr const char* Chinese = "- 没有找到标签 -";

// The three locale variables are removed before the case's own are set, so the tester's locale
// cannot leak in. The XDG folders point nowhere, which keeps personal settings out. The
// environment text is left unquoted on purpose: it may hold several assignments, or none.
TRun InfoWith(const std::string& environment, const std::string& folder, const std::string& args) {
    return Shell("cd " + Quoted(folder) + " && env -u LC_ALL -u LC_MESSAGES -u LANG " +
                     "XDG_DATA_HOME=/nonexistent XDG_CONFIG_HOME=/nonexistent " + environment +
                     " " + Quoted(MIVELO_CLI) + " " + args,
                 true);
}

TEST(LanguageCommand, FollowsTheLocaleOfMessages) {
    test::TTempDir dir;
    const std::string song = dir.Write("song.mp3", test::LoudStream(50));
    struct TCase {
        const char* Environment;
        const char* Expected;
    };
    // The language part decides, not the country: zh_TW and a bare zh are Chinese, za_CN is not.
    // With LC_ALL set but empty, the search goes on to LANG.
    const std::vector<TCase> cases = {
        {"LANG=en_US.UTF-8", English},
        {"LANG=de_DE.UTF-8", English},
        {"LANG=C", English},
        {"", English},
        {"LANG=zh_CN.UTF-8", Chinese},
        {"LANG=zh_TW.UTF-8", Chinese},
        {"LANG=zh", Chinese},
        // LC_ALL before LC_MESSAGES before LANG; an empty one does not count.
        {"LANG=zh_CN.UTF-8 LC_MESSAGES=en_GB.UTF-8", English},
        {"LANG=en_US.UTF-8 LC_MESSAGES=zh_CN.UTF-8", Chinese},
        {"LC_MESSAGES=zh_CN.UTF-8 LC_ALL=fr_FR.UTF-8", English},
        {"LANG=en_US.UTF-8 LC_ALL=zh_SG.UTF-8", Chinese},
        {"LANG=zh_CN.UTF-8 LC_ALL=", Chinese},
        // zhuang, not Chinese
        {"LANG=za_CN.UTF-8", English},
    };
    for (const TCase& c : cases) {
        const TRun run = InfoWith(c.Environment, dir.Path().string(), "info " + Quoted(song));
        EXPECT_EQ(run.Status, 0) << c.Environment << "\n" << run.Out;
        EXPECT_NE(run.Out.find(c.Expected), std::string::npos) << c.Environment << "\n" << run.Out;
    }
}

TEST(LanguageCommand, TheOptionAndAFileInTheCurrentFolderWinOverTheLocale) {
    test::TTempDir dir;
    const std::string song = dir.Write("song.mp3", test::LoudStream(50));
    const std::string folder = dir.Path().string();
    EXPECT_NE(
        InfoWith("LANG=en_US.UTF-8", folder, "--language chinese_simplified info " + Quoted(song))
            .Out.find(Chinese),
        std::string::npos);
    EXPECT_NE(InfoWith("LANG=zh_CN.UTF-8", folder, "--language English info " + Quoted(song))
                  .Out.find(English),
              std::string::npos);

    // Written only after the two checks above, which need a folder without a language file; from
    // here on each run in this folder finds it.
    const std::string ini = "[FormMain]\nMessageStrings2=nada\n";
    dir.Write("Mine.Mivelo.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    for (const char* locale : {"LANG=en_US.UTF-8", "LANG=zh_CN.UTF-8"}) {
        const TRun here = InfoWith(locale, folder, "info " + Quoted(song));
        EXPECT_NE(here.Out.find("Title:   nada"), std::string::npos) << locale << here.Out;
    }
    // The file is still there and the locale is Chinese, yet the named language wins over both.
    const TRun chosen =
        InfoWith("LANG=zh_CN.UTF-8", folder, "--language English info " + Quoted(song));
    EXPECT_NE(chosen.Out.find(English), std::string::npos) << chosen.Out;
}

} // namespace
} // namespace mivelo
