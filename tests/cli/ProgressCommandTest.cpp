// The progress bars of mivelo-cli on a terminal: each says what it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Quoted;

const std::string Fixture =
    std::string(MIVELO_TEST_DATA) + "/silence-tone-silence-lame-64k-mono.mp3";

// The words in front of the bars mivelo-cli drew on a pseudo-terminal
// (`script` gives it one), each once, in the order they first came.
std::vector<std::string> BarWords(const std::string& folder, const std::string& arguments) {
    const test::TRun run =
        test::Shell("cd " + Quoted(folder) + " && script -qfec " +
                    Quoted("XDG_DATA_HOME=/nonexistent XDG_CONFIG_HOME=/nonexistent " +
                           Quoted(MIVELO_CLI) + " " + arguments) +
                    " /dev/null");
    EXPECT_EQ(run.Status, 0) << run.Out;
    std::vector<std::string> words;
    const std::regex bar("([a-z]+) +(\\S*) *\\[[# ]*\\] +[0-9]+%");
    for (auto it = std::sregex_iterator(run.Out.begin(), run.Out.end(), bar);
         it != std::sregex_iterator(); ++it) {
        std::string word = (*it)[1].str();
        if ((*it)[2].length()) (word += ' ') += (*it)[2].str();
        if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    }
    return words;
}

TEST(ProgressOnATerminal, EachBarSaysWhatItStandsFor) {
    if (!test::HaveTool("script")) GTEST_SKIP() << "no script(1) to give the command a terminal";
    test::TTempDir dir;
    // Long enough for every operation to show its progress.
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> one = test::ReadFileBytes(Fixture);
    for (int i = 0; i < 40; ++i) bytes.insert(bytes.end(), one.begin(), one.end());
    dir.Write("a.mp3", bytes);
    dir.Write("b.mp3", bytes);
    struct TCase {
        std::string Arguments;
        std::vector<std::string> Words;
    };
    const std::vector<TCase> cases = {
        {"save a.mp3 --normalize -o out.mp3", {"analysing", "measuring", "writing"}},
        {"measure a.mp3", {"analysing", "measuring"}},
        {"save --gain 1 a.mp3", {"analysing", "writing"}},
        // Batches: one line a running file, the file's name after the word.
        {"info --jobs 1 a.mp3 b.mp3", {"analysing a.mp3", "analysing b.mp3"}},
        {"measure --jobs 1 a.mp3 b.mp3",
         {"analysing a.mp3", "measuring a.mp3", "analysing b.mp3", "measuring b.mp3"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BarWords(dir.Path().string(), c.Arguments), c.Words) << c.Arguments;
}

} // namespace
} // namespace mivelo
