// The command line as people who know the GNU tools use it: help and version,
// one-line usage errors, "--opt=value" and "--", "-o -", outputs that are not
// replaced without --force, the one rounding rule of times, the reach of
// --snap and JSON errors.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Version.h"
#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::RunCli;
using test::Shell;
using test::TRun;

// LAME 64 kbit/s mono, 99 frames: frame 40 is the nearest clean cut before
// the borrowing frames 57 (0.44 s later) and 90 (1.31 s later).
const std::string Borrowing =
    std::string(MIVELO_TEST_DATA) + "/clean-then-borrowing-lame-64k-mono.mp3";

// Placeholders in the cases' arguments: {in} a 500-frame file, {bad} a file
// that is no MP3, {dir} the folder of both, {borrowing} the fixture above.
std::string Expanded(std::string text, const std::vector<std::pair<std::string, std::string>>& by) {
    for (const auto& [name, value] : by)
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
            text.replace(at, name.size(), value), at += value.size();
    return text;
}

class ConventionsCommand : public ::testing::Test {
protected:
    test::TTempDir dir;
    std::string in = dir.Write("in.mp3", test::LoudStream(500));
    std::string bad = dir.Write("bad.mp3", std::vector<uint8_t>(3000, 'x'));
    // Frames whose copyright, original and private bits change: the
    // information names the fields that differ.
    std::string mixed =
        dir.Write("mixed.mp3", test::Concat({test::LoudStream(20), test::LoudStream(20, [] {
                                                 test::THeaderFields f;
                                                 f.Copyright = f.Original = f.Private = true;
                                                 return f;
                                             }())}));
    // A sheet whose second track starts before the first.
    std::string sheet = dir.Write("sheet.mp3", test::LoudStream(100));
    std::string sheetCue = [this] {
        const std::string text = "FILE \"sheet.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:01:00\n"
                                 "TRACK 02 AUDIO\nINDEX 01 00:00:00\n";
        return dir.Write("sheet.cue", std::vector<uint8_t>(text.begin(), text.end()));
    }();
    // A sheet whose time has a field that is no number.
    std::string field = dir.Write("field.mp3", test::LoudStream(100));
    std::string fieldCue = [this] {
        const std::string text = "FILE \"field.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:x5:00\n";
        return dir.Write("field.cue", std::vector<uint8_t>(text.begin(), text.end()));
    }();
    std::string Args(const std::string& args) const {
        return Expanded(args, {{"{in}", Quoted(in)},
                               {"{sheet}", Quoted(sheet)},
                               {"{field}", Quoted(field)},
                               {"{bad}", Quoted(bad)},
                               {"{mixed}", Quoted(mixed)},
                               {"{dir}", Quoted(dir.Path().string())},
                               {"{borrowing}", Quoted(Borrowing)}});
    }
};

// The first CJK character (ideographs, their punctuation, full-width
// forms) of UTF-8 text, or nothing.
std::string FirstCJK(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t code = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if ((code >= 0x2E80 && code <= 0x9FFF) || (code >= 0xF900 && code <= 0xFAFF) ||
            (code >= 0xFF00 && code <= 0xFFEF))
            return text.substr(i, n);
        i += n;
    }
    return {};
}

struct TCase {
    const char* Args;
    int Status;
    std::vector<std::string> Expected; // in stdout and stderr together
    const char* Exactly = nullptr;     // the whole output, when given
};

TEST_F(ConventionsCommand, TableOfCommandLines) {
    const std::string version = std::string("mivelo-cli ") + MiveloVersion + "\n";
    const std::vector<TCase> cases = {
        {"--version", 0, {}, version.c_str()},
        {"--help", 0, {"Usage: mivelo-cli", "COMMAND --help", "\n  verify     prove"}},
        {"save --help", 0, {"Usage: mivelo-cli save", "--snap-max TIME", "--force", "-o -"}},
        {"save {in} -o x.mp3 --help", 0, {"Usage: mivelo-cli save"}},
        {"info --help", 0, {"Usage: mivelo-cli info", "--at TIME"}},
        {"measure --help", 0, {"Usage: mivelo-cli measure"}},
        {"cue-write --help", 0, {"Usage: mivelo-cli cue-write"}},
        {"cue-split --help", 0, {"Usage: mivelo-cli cue-split"}},
        {"verify --help", 0, {"Usage: mivelo-cli verify"}},
        {"settings --help", 0, {"Usage: mivelo-cli settings"}},
        // A usage error: one line, and where to look.
        {"save {in} --bogus",
         2,
         {},
         "mivelo-cli save: unknown option --bogus\n"
         "Try 'mivelo-cli save --help' for more information.\n"},
        {"info",
         2,
         {},
         "mivelo-cli info: no file given\nTry 'mivelo-cli info --help' for more information.\n"},
        {"measure --jobs",
         2,
         {},
         "mivelo-cli measure: --jobs needs a value\n"
         "Try 'mivelo-cli measure --help' for more information.\n"},
        {"",
         2,
         {},
         "mivelo-cli: no command given\nTry 'mivelo-cli --help' for more information.\n"},
        {"nonsense",
         2,
         {},
         "mivelo-cli: unknown command 'nonsense'\n"
         "Try 'mivelo-cli --help' for more information.\n"},
        {"info --json=yes {in}", 2, {"mivelo-cli info: --json takes no value\n"}},
        {"info --jobs=2 {in}", 0, {"Frames:                   500"}},
        {"info --at=0:05 {in}", 0, {"frame 192 "}},
        {"info {mixed}", 0, {"Inconsistent fields:      original, copyright, private bit"}},
        {"info --json {mixed}",
         0,
         {"\"inconsistent_fields\": [\"original\", \"copyright\", \"private bit\"]"}},
        {"save {in} -o - {bad}", 2, {"-o - writes one file to standard output"}},
        {"save {in} --snap-max 2", 2, {"--snap-max needs --snap"}},
        // The language by name in any case; an unknown one lists those there are.
        {"--language english info {in}", 0, {"- No tag found -"}},
        {"--language=ENGLISH info {in}", 0, {"- No tag found -"}},
        {"--language Klingon info {in}",
         2,
         {"unknown language 'Klingon' (installed: English, Chinese_Simplified)"}},
        // measure --json gives the objects info --json gives for a failure.
        {"measure --json {bad}", 1, {"{\"path\": ", "bad.mp3\", \"error\": \""}},
        {"measure --json {in} {bad}", 1, {"[", "bad.mp3\", \"error\": \""}},
        // --snap moves at most a second, unless told otherwise, and says so.
        {"save {borrowing} -o {dir}/a.mp3 --cut-begin 90 --snap",
         0,
         {"no clean point within 1.00 s before frame 90", "a.mp3: 9 frames"}},
        {"save {borrowing} -o {dir}/b.mp3 --cut-begin 90 --snap --snap-max=2",
         0,
         {"begin moved from frame 90 (2.35s) to frame 40 (1.04s)", "b.mp3: 59 frames"}},
        {"save {borrowing} -o {dir}/c.mp3 --cut-begin 57 --snap --snap-max 0.2",
         0,
         {"no clean point within 0.20 s before frame 57", "c.mp3: 42 frames"}},
        // The trim range's errors: all frames cut, cuts and positions past the end.
        {"save {in} -o {dir}/e.mp3 --cut-begin 500",
         1,
         {"No frames to write - the trim range is empty"}},
        {"save {in} -o {dir}/f.mp3 --cut-begin 501",
         1,
         {"begin cut of 501 frames is more than the file's 500"}},
        {"save {in} -o {dir}/f.mp3 --cut-end 501",
         1,
         {"end cut of 501 frames is more than the file's 500"}},
        {"save {in} -o {dir}/f.mp3 --from 99", 1, {"begin position 99.00 s is past the end"}},
        {"save {in} -o {dir}/f.mp3 --to 99", 1, {"end position 99.00 s is past the end"}},
        {"save {in} -o {dir}/f.mp3 --cut-begin 300 --cut-end 300",
         1,
         {"the begin and end cuts (300 + 300 frames) are more than the file's 500 frames"}},
        {"cue-split {sheet}", 1, {"Invalid CUE file - index order damaged"}},
        {"cue-split {field}", 1, {"'x5' is not a valid integer value"}},
        {"save {borrowing} -o {dir}/d.mp3 --cut-begin 90",
         0,
         {"warning: the first kept frame borrows from 3 cut frames (no clean point within "
          "1.00 s; the nearest is frame 40 (1.04s)"}},
    };
    for (const TCase& c : cases) {
        // An English reader's locale: no Chinese text of the program's own.
        const TRun run = test::RunCliIn("en_US.UTF-8", Args(c.Args), true);
        EXPECT_EQ(FirstCJK(run.Out), "") << c.Args << "\n" << run.Out;
        if (c.Args[0] != '\0' && c.Args[0] != '-') {
            // The same outputs again: --force replaces what the first run wrote.
            const bool save = std::string(c.Args).starts_with("save ");
            const TRun chosen =
                RunCli("--language English " + Args(c.Args) + (save ? " --force" : ""), true);
            EXPECT_EQ(chosen.Status, c.Status) << c.Args << "\n" << chosen.Out;
            EXPECT_EQ(FirstCJK(chosen.Out), "") << c.Args << "\n" << chosen.Out;
        }
        EXPECT_EQ(run.Status, c.Status) << c.Args << "\n" << run.Out;
        for (const auto& expected : c.Expected)
            EXPECT_NE(run.Out.find(expected), std::string::npos)
                << c.Args << ": " << expected << "\n"
                << run.Out;
        if (c.Exactly) {
            EXPECT_EQ(run.Out, c.Exactly) << c.Args;
        }
    }
}

// The desktop program answers --version and --help without a display.
TEST(DesktopProgram, VersionAndHelpWithoutADisplay) {
#ifdef MIVELO_PROGRAM
    const std::string program =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quoted(MIVELO_PROGRAM);
    const TRun version = Shell(program + " --version");
    EXPECT_EQ(version.Status, 0) << version.Out;
    EXPECT_EQ(version.Out, std::string("mivelo ") + MiveloVersion + "\n");
    const TRun help = Shell(program + " --help");
    EXPECT_EQ(help.Status, 0) << help.Out;
    EXPECT_NE(help.Out.find("Usage: mivelo [FILE]"), std::string::npos) << help.Out;
#else
    GTEST_SKIP() << "the desktop program is not built";
#endif
}

// Every TIME form --from takes names, in info --at, the frame a cut there
// keeps first: the first frame boundary at or after it (5 s at 44.1 kHz is
// 191.4 frames: frame 192).
TEST_F(ConventionsCommand, InfoAtNamesTheFrameACutThereKeepsFirst) {
    for (const char* time : {"5", "5.0", "5.000", "0:05", "00:05", "0:00:05", "0:05.00"}) {
        const TRun at = RunCli(Args("info --json --at " + std::string(time) + " {in}"));
        EXPECT_EQ(at.Status, 0) << time << at.Out;
        EXPECT_NE(at.Out.find("\"frame\": 192,"), std::string::npos) << time << at.Out;
        const std::string out = (dir.Path() / (std::string("from-") + time + ".mp3")).string();
        const TRun from =
            RunCli(Args("save {in} --from " + std::string(time)) + " -o " + Quoted(out));
        EXPECT_EQ(from.Status, 0) << time << from.Out;
        EXPECT_NE(from.Out.find(": 308 frames"), std::string::npos) << time << from.Out;
    }
    for (const char* wrong : {"5:", "1:5", "0:60", "x", "1.2345", "1:00:00:00"})
        EXPECT_EQ(RunCli(Args("info --at " + std::string(wrong) + " {in}")).Status, 2) << wrong;
}

// "--" ends the options: a file whose name starts with "-" is a file.
TEST_F(ConventionsCommand, DoubleDashEndsTheOptions) {
    dir.Write("-odd.mp3", test::LoudStream(50));
    const std::string cd = "cd " + Quoted(dir.Path().string()) + " && ";
    const std::string cli =
        "XDG_DATA_HOME=/nonexistent XDG_CONFIG_HOME=/nonexistent " + Quoted(MIVELO_CLI);
    const TRun unknown = Shell(cd + cli + " info -odd.mp3");
    EXPECT_EQ(unknown.Status, 2) << unknown.Out;
    const TRun file = Shell(cd + cli + " info --json -- -odd.mp3");
    EXPECT_EQ(file.Status, 0) << file.Out;
    EXPECT_NE(file.Out.find("\"frames\": 50"), std::string::npos) << file.Out;
    const TRun saved = Shell(cd + cli + " save -o out.mp3 --cut-begin=10 -- -odd.mp3");
    EXPECT_EQ(saved.Status, 0) << saved.Out;
    EXPECT_NE(saved.Out.find("out.mp3: 40 frames"), std::string::npos) << saved.Out;
}

// -o - writes the same bytes a Save As writes, the report on stderr; it
// refuses standard output that is the input itself.
TEST_F(ConventionsCommand, OutputToStandardOutput) {
    const std::string file = (dir.Path() / "file.mp3").string();
    const std::string piped = (dir.Path() / "piped.mp3").string();
    ASSERT_EQ(RunCli(Args("save {in} --cut-begin 10 --gain 2 -o ") + Quoted(file)).Status, 0);
    // The redirection inside the group, so that the errors reach the test.
    const TRun run =
        Shell("(XDG_DATA_HOME=/nonexistent " + Quoted(MIVELO_CLI) + " " +
                  Args("save {in} --cut-begin 10 --gain 2 -o - > ") + Quoted(piped) + ")",
              true);
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find("standard output: 490 frames"), std::string::npos) << run.Out;
    EXPECT_EQ(test::ReadFileBytes(piped), test::ReadFileBytes(file));

    const std::vector<uint8_t> before = test::ReadFileBytes(in);
    const TRun onto = Shell(
        "(" + Quoted(MIVELO_CLI) + " " + Args("save {in} --cut-begin 10 -o - >> {in})"), true);
    EXPECT_EQ(onto.Status, 1) << onto.Out;
    EXPECT_NE(onto.Out.find("standard output is the input file itself"), std::string::npos)
        << onto.Out;
    EXPECT_EQ(test::ReadFileBytes(in), before);
}

// An in-place gain change keeps the size; with the old date kept too, copies
// that compare size and date skip it, so --no-preserve-date gives it the
// time of the save.
TEST_F(ConventionsCommand, NoPreserveDateGivesAnInPlaceSaveItsTime) {
    const auto modified = [&] { return fs::last_write_time(in); };
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(in, old);
    const auto size = fs::file_size(in);
    const TRun kept = RunCli(Args("save {in} --gain 1"), true);
    ASSERT_EQ(kept.Status, 0) << kept.Out;
    EXPECT_EQ(fs::file_size(in), size);
    EXPECT_EQ(modified(), old) << "the date is kept by default";
    const TRun renewed = RunCli(Args("save {in} --gain 2 --no-preserve-date"), true);
    ASSERT_EQ(renewed.Status, 0) << renewed.Out;
    EXPECT_EQ(fs::file_size(in), size);
    EXPECT_GT(modified(), old + std::chrono::hours(24 * 300));
}

// An existing output is replaced only with --force; in a batch each such file
// fails and the summary names it.
TEST_F(ConventionsCommand, ExistingOutputNeedsForce) {
    const std::string out = dir.Write("out.mp3", std::vector<uint8_t>{'o', 'l', 'd'});
    const TRun refused = RunCli(Args("save {in} -o ") + Quoted(out), true);
    EXPECT_EQ(refused.Status, 1) << refused.Out;
    EXPECT_NE(refused.Out.find(test::BuiltIn(TText::OutputExists, {out})), std::string::npos)
        << refused.Out;
    EXPECT_EQ(test::ReadFileBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
    const TRun forced = RunCli(Args("save {in} --force -o ") + Quoted(out), true);
    EXPECT_EQ(forced.Status, 0) << forced.Out;
    EXPECT_EQ(test::ReadFileBytes(out).size(), test::ReadFileBytes(in).size());

    fs::create_directories(dir.Path() / "into");
    const std::string second = dir.Write("second.mp3", test::LoudStream(60));
    dir.Write("into/second.mp3", std::vector<uint8_t>{'k', 'e', 'e', 'p'});
    const std::string batch =
        Args("save {in} ") + Quoted(second) + " -o " + Quoted((dir.Path() / "into").string());
    const TRun some = RunCli(batch, true);
    EXPECT_EQ(some.Status, 1) << some.Out;
    EXPECT_NE(some.Out.find("1 done, 1 failed"), std::string::npos) << some.Out;
    EXPECT_NE(some.Out.find("not replaced, 1 existed (--force replaces them):\n  " +
                            (dir.Path() / "into" / "second.mp3").string()),
              std::string::npos)
        << some.Out;
    EXPECT_EQ(test::ReadFileBytes(dir.Path() / "into" / "second.mp3"),
              (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    const TRun all = RunCli(batch + " --force", true);
    EXPECT_EQ(all.Status, 0) << all.Out;
    EXPECT_NE(all.Out.find("2 done, 0 failed"), std::string::npos) << all.Out;
}

} // namespace
} // namespace mivelo
