// save, info and measure on many files at once, run as a program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::RunCli;
using test::TRun;

const std::string SilenceToneSilence =
    std::string(MIVELO_TEST_DATA) + "/silence-tone-silence-lame-64k-mono.mp3";
const std::string VbrFixture = std::string(MIVELO_TEST_DATA) + "/edit-vbr-32k-mono.mp3";
// The spaces at both ends let the string sit between other parts of a command line without a
// separator of its own.
const std::string Edit = " --auto-trim --normalize --fade-out 4 ";

// googletest builds a new fixture object for each test, so one test's inputs, edited in place or
// not, are not the next one's.
class BatchCommand : public ::testing::Test {
protected:
    test::TTempDir dir;
    // The inputs: real files, a copy under another name, and one that is no
    // MP3 at all.
    std::vector<std::string> Inputs() {
        fs::create_directories(dir.Path() / "in");
        // The tests pick from this list by position: 2 is the file that fails, and 0, 1 and 3 are
        // good. A good file follows the bad one, so a run that stopped at the first failure would
        // be caught by the missing c.mp3.
        return {dir.Write("in/a.mp3", test::ReadFileBytes(SilenceToneSilence)),
                dir.Write("in/b.mp3", test::ReadFileBytes(VbrFixture)),
                dir.Write("in/bad.mp3", std::vector<uint8_t>(3000, 'x')),
                dir.Write("in/c.mp3", test::ReadFileBytes(SilenceToneSilence))};
    }
    // A space goes before each name, so the result can be appended straight to an option or a
    // folder; an empty list gives an empty string.
    static std::string Joined(const std::vector<std::string>& files) {
        std::string text;
        // Appended piece by piece: GCC 12's -Wrestrict misreads a literal put
        // before a temporary string in an optimised build.
        for (const auto& f : files) {
            text += ' ';
            text += Quoted(f);
        }
        return text;
    }
    std::string Folder(const char* name) {
        fs::create_directories(dir.Path() / name);
        return (dir.Path() / name).string();
    }
    // What saving the file alone writes.
    std::vector<uint8_t> SavedAlone(const std::string& input) {
        // The name puts the result beside the in and out folders, not inside them: in/a.mp3
        // becomes alone-a.mp3, and the checks on out never see it.
        const std::string out = (dir.Path() / ("alone-" + fs::path(input).filename().string()));
        // The folder test saves the same input alone once per jobs value, so the second time the
        // output already exists.
        const TRun run = RunCli("save " + Quoted(input) + " --force -o " + Quoted(out) + Edit);
        // EXPECT and not ASSERT, because a fatal googletest assertion needs a function that
        // returns void.
        EXPECT_EQ(run.Status, 0) << run.Out;
        return test::ReadFileBytes(out);
    }
};

TEST_F(BatchCommand, SaveIntoAFolderGoesOnPastAFailedFile) {
    const auto inputs = Inputs();
    const std::string out = Folder("out");
    // One job and several must give the same files, messages and totals.
    for (const char* jobs : {"1", "3"}) {
        // Emptied for each round, so that files left by the first cannot pass for the second's
        // output.
        fs::remove_all(out);
        fs::create_directories(out);
        const TRun run =
            RunCli("save" + Edit + "--jobs " + jobs + " -o " + Quoted(out) + Joined(inputs), true);
        EXPECT_EQ(run.Status, 1) << "one file failed\n" << run.Out;
        EXPECT_NE(run.Out.find(inputs[2] + ": 查找有效的 MPEG 头部失败"), std::string::npos)
            << run.Out;
        EXPECT_NE(run.Out.find(inputs[0] + ": " + test::BuiltIn(TText::AutoTrimNote, {"16", "19"})),
                  std::string::npos)
            << run.Out;
        // Signed, and each size is cast before the subtraction: a file that grew from 1000 to 1040
        // bytes counts as -40 instead of wrapping round.
        int64_t saved = 0;
        for (size_t i : {0u, 1u, 3u}) {
            const fs::path written = fs::path(out) / fs::path(inputs[i]).filename();
            ASSERT_TRUE(fs::exists(written)) << written;
            EXPECT_EQ(test::ReadFileBytes(written), SavedAlone(inputs[i])) << written;
            saved += static_cast<int64_t>(fs::file_size(inputs[i])) -
                     static_cast<int64_t>(fs::file_size(written));
        }
        EXPECT_FALSE(fs::exists(fs::path(out) / "bad.mp3"));
        // The total covers the three good files only; the failed one adds nothing to it.
        EXPECT_NE(run.Out.find("3 done, 1 failed, " + std::to_string(saved) + " bytes saved\n"),
                  std::string::npos)
            << run.Out;
        EXPECT_EQ(run.Out.find('\033'), std::string::npos) << "progress lines only on a terminal";
    }
}

TEST_F(BatchCommand, SaveInPlaceEditsEveryFile) {
    const auto inputs = Inputs();
    const std::vector<std::string> good = {inputs[0], inputs[1]};
    // Worked out before the run below, which overwrites these inputs; afterwards the edit would be
    // applied a second time.
    const std::vector<std::vector<uint8_t>> expected = {SavedAlone(good[0]), SavedAlone(good[1])};
    const TRun run = RunCli("save" + Edit + Joined(good));
    ASSERT_EQ(run.Status, 0) << run.Out;
    EXPECT_EQ(test::ReadFileBytes(good[0]), expected[0]);
    EXPECT_EQ(test::ReadFileBytes(good[1]), expected[1]);
    EXPECT_NE(run.Out.find("2 done, 0 failed, "), std::string::npos) << run.Out;
}

TEST_F(BatchCommand, ClashesAreRefusedBeforeAnythingIsWritten) {
    const auto inputs = Inputs();
    const std::string out = Folder("out");
    // Same file name as the first input but in another folder, so the two clash only once they are
    // saved into one folder.
    const std::string twin = (dir.Path() / "a.mp3").string();
    fs::copy_file(inputs[0], twin);
    const auto before = test::ReadFileBytes(inputs[0]);
    struct TCase {
        const char* Name;
        std::string Arguments;
        const char* Message;
    };
    // In the first case the file without a clash comes first, so an empty folder shows that the
    // whole list is checked before any save. The second spells one file in two ways, which
    // comparing the strings would miss.
    const std::vector<TCase> cases = {
        {"two inputs of one name", " -o " + Quoted(out) + Joined({inputs[1], inputs[0], twin}),
         "would both be saved as a.mp3 in"},
        {"one file twice in place",
         Joined({inputs[0], inputs[1], (dir.Path() / "in/./a.mp3").string()}), "is given twice"},
        {"a folder that is the inputs' own",
         " -o " + Quoted((dir.Path() / "in").string()) + Joined({inputs[0], inputs[1]}),
         // Not the window's text, which points to its Save.
         "输出文件就是来源文件 - 要就地保存，请不要使用 -o"},
        {"-o not a folder",
         " -o " + Quoted((dir.Path() / "none").string()) + Joined({inputs[0], inputs[1]}),
         "-o must name an existing folder"},
    };
    for (const TCase& c : cases) {
        const TRun run = RunCli("save --gain 2" + c.Arguments, true);
        EXPECT_NE(run.Status, 0) << c.Name;
        EXPECT_NE(run.Out.find(c.Message), std::string::npos) << c.Name << "\n" << run.Out;
        // The folder tells for the first case; the input's bytes below tell for the cases that
        // would write over it.
        EXPECT_TRUE(fs::is_empty(out)) << c.Name;
        EXPECT_EQ(test::ReadFileBytes(inputs[0]), before) << c.Name;
    }
}

TEST_F(BatchCommand, InfoAndMeasureKeepTheOrderGiven) {
    const auto inputs = Inputs();
    // As many jobs as inputs, so the files may finish in any order while the output must still
    // follow the command line.
    const TRun info = RunCli("info --json --jobs 4" + Joined(inputs));
    EXPECT_EQ(info.Status, 1);
    const TRun measure = RunCli("measure --json --jobs 4" + Joined(inputs));
    EXPECT_EQ(measure.Status, 1);
    for (const TRun* run : {&info, &measure}) {
        ASSERT_EQ(run->Out.front(), '[') << run->Out;
        // Each search starts just past the previous hit. Were b.mp3 listed before a.mp3, the
        // search for b.mp3 would start behind it and find nothing. The failed file needs its
        // object in place too.
        size_t at = 0;
        for (const auto& input : inputs) {
            const size_t found = run->Out.find("{\"path\": \"" + input + "\"", at);
            ASSERT_NE(found, std::string::npos) << input << "\n" << run->Out;
            at = found + 1;
        }
        EXPECT_NE(run->Out.find("\"error\": \"查找有效的 MPEG 头部失败"), std::string::npos);
    }
    const TRun alone = RunCli("measure --json " + Quoted(inputs[0]));
    const std::string object = alone.Out.substr(0, alone.Out.size() - 1); // without the newline
    // The object holds the path, so c.mp3, which has the same bytes, cannot match in place of
    // a.mp3.
    EXPECT_NE(measure.Out.find(object), std::string::npos) << alone.Out << measure.Out;
    EXPECT_EQ(object.front(), '{') << "one file: one object, as before";
}

} // namespace
} // namespace mivelo
