// What is installed besides the programs: manual pages, bash completion, the
// desktop entry and the AppStream metainfo, checked as a shell, a desktop and
// a software centre read them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::Shell;
using test::TRun;

// Drives the bash completion script, the desktop and metainfo validators, cmake --install and man
// through a shell, and checks the results against fixed texts or the program's own --help.
// Completions plays the part of an interactive bash: it turns a typed line into the variables a
// completion function reads, calls that function and returns the sorted offers. UsageOptions and
// Lines then reduce help texts and offers to sets, so that they compare without regard to order.
// Where a validator is missing, the test's own text checks have already run and just the rest is
// skipped.
const std::string Completion = std::string(MIVELO_SOURCE_DIR) + "/data/mivelo-cli.bash-completion";

// A file that cannot be opened gives an empty string, not an error. Callers therefore need at
// least one check for text that must be present; a check for absent text alone would pass on a
// missing file.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What bash offers for the words typed so far (the last one is completed).
std::string Completions(const std::string& folder, const std::string& line) {
    // Splits at white space and knows no quoting, so a case cannot hold a word with a space in it.
    // The line must have at least one word, since words[0] picks the function below.
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    // A trailing space means a new word has been started: "mivelo-cli " becomes two words, the
    // second empty, and COMP_CWORD is 1. Without the empty word the program's name itself would be
    // completed.
    if (line.ends_with(' ')) words.emplace_back();
    std::string array;
    for (const auto& w : words) array += Quoted(w) + " ";
    const std::string function = words[0] == "mivelo" ? "_mivelo" : "_mivelo_cli";
    // Quoted twice: each word for the inner bash's array, then the whole script as one argument of
    // bash -c. Sorting under LC_ALL=C gives byte order on any machine, so "-" comes before letters
    // and capitals before small letters. With nothing to offer, printf still prints one empty
    // line.
    const std::string script = "source " + Quoted(Completion) + "; COMP_WORDS=(" + array +
                               "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; " +
                               function + "; printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort";
    // File names are completed from the current folder, hence the cd.
    return Shell("cd " + Quoted(folder) + " && bash -c " + Quoted(script), true).Out;
}

TEST(DesktopFiles, BashCompletesCommandsOptionsAndTheFileTypesOpened) {
    test::TTempDir dir;
    // One byte of content is enough, as files are to be offered by name: b.txt and e.flac are left
    // out, c.WAV is kept despite its capitals, and the folder sub stays on offer so that a path
    // can be continued.
    for (const char* name : {"a.mp3", "b.txt", "c.WAV", "d.mp2", "e.flac"}) dir.Write(name, {1});
    fs::create_directories(dir.Path() / "sub");
    struct TCase {
        const char* Line;
        const char* Expected;
    };
    // Expected texts are in byte order, one offer a line. A lone "\n" means no offers, as after
    // --gain, whose value is free. "--language English in" must give info: the option's value may
    // not be mistaken for the command.
    const std::vector<TCase> cases = {
        {"mivelo-cli ", "--help\n--language\n--version\ncue-split\ncue-write\ninfo\nmeasure\n"
                        "save\nsettings\nverify\n"},
        {"mivelo-cli s", "save\nsettings\n"},
        {"mivelo-cli --language English in", "info\n"},
        {"mivelo-cli --language E", "English\n"},
        {"mivelo-cli save --sn", "--snap\n--snap-max\n"},
        {"mivelo-cli save --f", "--fade-in\n--fade-out\n--force\n--from\n"},
        {"mivelo-cli info --j", "--jobs\n--json\n"},
        {"mivelo-cli verify --", "--help\n--json\n"},
        {"mivelo-cli info ", "a.mp3\nc.WAV\nd.mp2\nsub\n"},
        {"mivelo-cli save a.mp3 -o ", "-\na.mp3\nc.WAV\nd.mp2\nsub\n"},
        {"mivelo-cli info --tag-codepage CP12", "CP1250\nCP1251\nCP1252\nCP1254\nCP1255\n"},
        {"mivelo-cli save --gain ", "\n"},
        {"mivelo ", "a.mp3\nc.WAV\nd.mp2\nsub\n"},
        {"mivelo --v", "--version\n"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Completions(dir.Path().string(), c.Line), c.Expected) << c.Line;
}

// The options a usage text names: "-o" and every "--name" in its usage lines
// (up to the first description line, indented by four), which mention no
// other command's options.
std::set<std::string> UsageOptions(const std::string& help) {
    std::set<std::string> options;
    std::istringstream lines(help);
    // The character before an option is matched too, so a "-o" inside a longer word does not
    // count. In "[--json|--jobs N]" the "[" and the "|" introduce one option each; group 2 holds
    // the name without them.
    static const std::regex option(R"((^|[\s\[|])(-o|--[a-z][a-z0-9-]*))");
    for (std::string line; std::getline(lines, line);) {
        // Exactly four spaces start the description; deeper indents are continued usage lines and
        // are still read. The size is tested first so that line[4] exists.
        if (line.starts_with("    ") && line.size() > 4 && line[4] != ' ') break;
        for (std::sregex_iterator m(line.begin(), line.end(), option), end; m != end; ++m)
            options.insert((*m)[2]);
    }
    return options;
}

// Whole lines go into the set, so looking up "--snap" is not satisfied by "--snap-max".
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

// Every option a command's --help lists, and every command, is completed:
// an option added to the program but not to the completion fails here.
TEST(DesktopFiles, BashCompletesEveryOptionTheHelpLists) {
    test::TTempDir dir;
    const std::string help = test::RunCli("--help").Out;
    std::vector<std::string> commands;
    std::set<std::string> topOptions;
    std::istringstream lines(help);
    // Matches entries indented by exactly two spaces and followed by white space: "  info  ..."
    // gives info. A name that ends its line is not matched, because getline has removed the
    // newline.
    static const std::regex entry(R"(^  ([a-z][a-z-]*|--[a-z-]+)\s)");
    // Both arms of the conditional must have the same type: insert returns a pair and push_back
    // nothing, so ", void()" discards the pair.
    for (std::string line; std::getline(lines, line);)
        if (std::smatch m; std::regex_search(line, m, entry))
            (m[1].str().starts_with("--") ? topOptions.insert(m[1].str()),
             void()                       : commands.push_back(m[1].str()));
    // Guards the loops below: if the help's layout changed and the pattern matched nothing, they
    // would run zero times and the test would pass without checking anything.
    ASSERT_GE(commands.size(), 7u) << help;
    ASSERT_TRUE(topOptions.contains("--language")) << help;
    const std::set<std::string> offeredTop = Lines(Completions(dir.Path().string(), "mivelo-cli "));
    for (const std::string& o : topOptions) EXPECT_TRUE(offeredTop.contains(o)) << o;
    for (const std::string& c : commands) EXPECT_TRUE(offeredTop.contains(c)) << c;
    for (const std::string& command : commands) {
        const std::string usage = test::RunCli(command + " --help").Out;
        std::set<std::string> options = UsageOptions(usage);
        EXPECT_TRUE(usage.starts_with("Usage: mivelo-cli " + command)) << usage;
        // Added by hand so that --help must be offered for each command even where the usage lines
        // do not name it.
        options.insert("--help");
        const std::set<std::string> offered =
            Lines(Completions(dir.Path().string(), "mivelo-cli " + command + " -"));
        for (const std::string& o : options)
            EXPECT_TRUE(offered.contains(o)) << command << " " << o << " not completed";
    }
    // The options' values where they are a choice.
    EXPECT_EQ(Completions(dir.Path().string(), "mivelo-cli cue-split --cue-frames "), "100\n75\n");
}

// A PCM WAV cannot be opened: the entry claims MPEG audio only.
TEST(DesktopFiles, TheDesktopEntryClaimsOnlyWhatTheProgramOpens) {
    const std::string entry = ReadText(std::string(MIVELO_SOURCE_DIR) + "/data/mivelo.desktop");
    // The newline in front ties the key to the start of a line. "\nMimeType=" is 10 characters
    // long, so the value starts at at + 10 and runs to the next newline, searched from at + 1 to
    // pass over the one just found.
    const size_t at = entry.find("\nMimeType=");
    ASSERT_NE(at, std::string::npos);
    const std::string types = entry.substr(at + 10, entry.find('\n', at + 1) - at - 10);
    std::istringstream list(types);
    int count = 0;
    for (std::string type; std::getline(list, type, ';');) {
        ++count;
        EXPECT_TRUE(type.starts_with("audio/mpeg") || type.find("mp") != std::string::npos) << type;
        EXPECT_EQ(type.find("wav"), std::string::npos) << type;
    }
    // An empty list would go through the loop above without a single check.
    EXPECT_GT(count, 0);
    if (!test::HaveTool("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate missing";
    const TRun valid = Shell("desktop-file-validate " +
                             Quoted(std::string(MIVELO_SOURCE_DIR) + "/data/mivelo.desktop"));
    EXPECT_EQ(valid.Status, 0) << valid.Out;
}

TEST(DesktopFiles, TheMetainfoIsValid) {
    const std::string metainfo =
        std::string(MIVELO_BINARY_DIR) + "/data/org.example.mivelo.metainfo.xml";
    const std::string text = ReadText(metainfo);
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">mivelo.desktop</launchable>"),
              std::string::npos);
    // Read from the build folder, where the placeholder must already have been replaced. The
    // launchable check above also proves that the file was read at all.
    EXPECT_EQ(text.find("@PROJECT_VERSION@"), std::string::npos) << "the version is filled in";
    if (!test::HaveTool("appstreamcli")) GTEST_SKIP() << "appstreamcli is not installed";
    const TRun valid = Shell("appstreamcli validate --no-net --pedantic " + Quoted(metainfo));
    EXPECT_EQ(valid.Status, 0) << valid.Out;
}

// cmake --install puts the pages, the completion and the metainfo where man,
// bash-completion and software centres look.
TEST(DesktopFiles, ManualPagesAndCompletionInstall) {
#ifndef MIVELO_MAN_DIR
    GTEST_SKIP() << "help2man is not installed: no manual pages";
#else
    for (const char* page : {"mivelo-cli.1", "mivelo.1"}) {
        const std::string text = ReadText(fs::path(MIVELO_MAN_DIR) / page);
        EXPECT_NE(text.find(".TH MIVELO"), std::string::npos) << page;
        EXPECT_NE(text.find("version"), std::string::npos) << page;
    }
    const std::string cli = ReadText(fs::path(MIVELO_MAN_DIR) / "mivelo-cli.1");
    // These are looked for in the page's roff source, where a hyphen may be written "\-"; hence
    // the escaped spellings beside the plain "--snap-max".
    for (const char* expected : {".SH COMMANDS", "--snap-max", "\\-\\-language", "cue\\-split"})
        EXPECT_NE(cli.find(expected), std::string::npos) << expected;
    test::TTempDir prefix;
    // Installs into a temporary prefix, so the system stays untouched. cmake --install does not
    // build, so the build folder must be complete beforehand.
    const TRun install = Shell("cmake --install " + Quoted(MIVELO_BINARY_DIR) + " --prefix " +
                               Quoted(prefix.Path().string()));
    ASSERT_EQ(install.Status, 0) << install.Out;
    for (const char* file :
         {"share/man/man1/mivelo-cli.1", "share/man/man1/mivelo.1",
          "share/bash-completion/completions/mivelo-cli",
          "share/bash-completion/completions/mivelo",
          "share/metainfo/org.example.mivelo.metainfo.xml", "share/applications/mivelo.desktop"})
        EXPECT_TRUE(fs::exists(prefix.Path() / file)) << file;
    if (test::HaveTool("man")) {
        // MANPATH names just the temporary prefix, so a page installed on the system cannot
        // satisfy the check. MANWIDTH keeps the line length independent of the caller's terminal.
        const TRun page = Shell("MANPATH=" + Quoted((prefix.Path() / "share/man").string()) +
                                " MANWIDTH=100 man mivelo-cli 2>/dev/null");
        EXPECT_NE(page.Out.find("--snap-max"), std::string::npos) << page.Out;
    }
#endif
}

} // namespace
} // namespace mivelo
