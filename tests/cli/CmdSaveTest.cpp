// mivelo-cli save run as a program; real decoders read what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Shell;
using test::TRun;

std::string Q(const std::string& path) {
    return test::Quoted(path);
}
std::string Cli(const std::string& arguments) {
    return std::string("LC_ALL=") + test::BuiltInTextsLocale + " " + test::Quoted(MIVELO_CLI) +
           " " + arguments;
}
bool Have(const char* tool) {
    return test::HaveTool(tool);
}

const std::string Fixture = std::string(MIVELO_TEST_DATA) + "/edit-vbr-32k-mono.mp3";

// The command's standard error alone (its output goes nowhere).
TRun ErrorsOf(const std::string& arguments) {
    return Shell("{ " + Cli(arguments) + " 2>&1 >/dev/null; }");
}

TEST(CmdSave, SaveAsAndInPlace) {
    test::TTempDir dir;
    const std::string in = dir.Write("in.mp3", test::ReadFileBytes(Fixture));
    const std::string out = (dir.Path() / "out.mp3").string();
    const TRun saveAs =
        Shell(Cli("save " + Q(in) + " -o " + Q(out) +
                  " --cut-begin 20 --end-time 1 --gain 2 --fade-in 5 --fade-out 3"));
    ASSERT_EQ(saveAs.Status, 0) << saveAs.Out;
    EXPECT_NE(saveAs.Out.find("out.mp3: 217 frames, "), std::string::npos) << saveAs.Out;
    EXPECT_EQ(test::ReadFileBytes(in), test::ReadFileBytes(Fixture));

    const TRun inPlace = Shell(Cli("save " + Q(in) +
                                   " --cut-begin 20 --end-time 1 --gain 2 "
                                   "--fade-in 5 --fade-out 3"));
    ASSERT_EQ(inPlace.Status, 0) << inPlace.Out;
    EXPECT_NE(inPlace.Out.find("(saved in place)"), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(in), test::ReadFileBytes(out));

    if (Have("ffprobe")) {
        const TRun probe = Shell("ffprobe -v error -count_frames -show_entries "
                                 "stream=nb_read_frames -of default=nw=1:nk=1 " +
                                 Q(out));
        EXPECT_EQ(probe.Out, "217\n");
        // The length players show comes from the seek frame's count.
        const TRun length =
            Shell("ffprobe -v error -show_entries stream=sample_rate:format=duration "
                  "-of default=nw=1:nk=1 " +
                  Q(out));
        unsigned rate = 0;
        double seconds = 0;
        std::string fields = length.Out;
        std::replace(fields.begin(), fields.end(), '\n', ' ');
        ASSERT_EQ(std::sscanf(fields.c_str(), "%u %lf", &rate, &seconds), 2) << length.Out;
        const double perFrame = rate < 32000 ? 576 : 1152;
        const double expected = 217 * perFrame / rate;
        // A kept LAME tag may still subtract the encoder delay and padding (< 3000 samples).
        EXPECT_LE(seconds, expected + 0.001) << length.Out;
        EXPECT_GT(seconds, expected - 3000.0 / rate) << length.Out;
    }
    if (Have("mpg123")) {
        const TRun decode = Shell("mpg123 -q -t " + Q(out));
        EXPECT_EQ(decode.Status, 0);
        EXPECT_EQ(decode.Out, "") << "the decoder complained";
    }
}

TEST(CmdSave, AutoTrimAndNormalize) {
    test::TTempDir dir;
    const std::string in =
        dir.Write("in.mp3", test::ReadFileBytes(std::string(MIVELO_TEST_DATA) +
                                                "/silence-tone-silence-lame-64k-mono.mp3"));
    const std::string out = (dir.Path() / "out.mp3").string();
    const TRun run = Shell(Cli("save " + Q(in) + " -o " + Q(out) + " --auto-trim --normalize"));
    ASSERT_EQ(run.Status, 0) << run.Out;
    // The notes of both, the proposal a raise.
    const std::string autoTrim = test::BuiltIn(TText::AutoTrimNote);
    const std::string normalize = test::BuiltIn(TText::NormalizeNote);
    EXPECT_NE(run.Out.find(autoTrim.substr(0, autoTrim.find(' '))), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(normalize.substr(0, normalize.find(' ')) + " +"), std::string::npos)
        << run.Out;
    // Half a second of tone survives of the 59 frames.
    int frames = 0;
    const auto at = run.Out.find("out.mp3: ");
    ASSERT_NE(at, std::string::npos) << run.Out;
    std::sscanf(run.Out.c_str() + at, "out.mp3: %d frames", &frames);
    EXPECT_GE(frames, 19);
    EXPECT_LE(frames, 25);
    EXPECT_EQ(Shell(Cli("save " + Q(in) + " -o " + Q(out) + " --auto-trim --cut-end 3")).Status, 2);
    EXPECT_EQ(Shell(Cli("save " + Q(in) + " -o " + Q(out) + " --normalize --gain 1")).Status, 2);
}

// Positions and lengths as people write them, each falling on the first frame
// boundary at or after it (the fixture: 1152-sample frames at 32 kHz, 27.78
// frames a second, 265 frames).
TEST(CmdSave, TimesAsPeopleWriteThem) {
    test::TTempDir dir;
    const std::string in = dir.Write("in.mp3", test::ReadFileBytes(Fixture));
    const std::string out = (dir.Path() / "out.mp3").string();
    const auto frames = [&](const std::string& options) {
        const TRun run = Shell(Cli("save " + Q(in) + " --force -o " + Q(out) + " " + options));
        EXPECT_EQ(run.Status, 0) << options << ": " << run.Out;
        const size_t at = run.Out.find("out.mp3: ");
        return at == std::string::npos ? -1 : std::atoi(run.Out.c_str() + at + 9);
    };
    const int all = frames("");
    ASSERT_EQ(all, 265);
    const struct {
        const char* Options;
        int Kept;
    } cases[] = {
        {"--begin-time 1", all - 28}, // 27.78 frames rounded up
        {"--from 1", all - 28},       // a position at the start is a length cut
        {"--from 0:01", all - 28},
        {"--from 00:00:01.0", all - 28},
        {"--from 0.5", all - 14},       // 13.89
        {"--begin-time 0.25", all - 7}, // 6.94
        {"--to 2", 56},                 // the kept range ends at 2 s: 55.56 frames
        {"--from 1 --to 2", 56 - 28},
        {"--end-time 1.5 --from 0:00.50", all - 42 - 14}, // 41.67 cut at the end
    };
    for (const auto& c : cases) EXPECT_EQ(frames(c.Options), c.Kept) << c.Options;
    const TRun past =
        Shell(Cli("--language English save " + Q(in) + " -o " + Q(out) + " --to 9.6"));
    EXPECT_EQ(past.Status, 1);
    EXPECT_NE(past.Out.find("past the end of the file (0:09."), std::string::npos) << past.Out;
}

TEST(CmdSave, InvalidValuesWriteNothing) {
    test::TTempDir dir;
    const std::string in = dir.Write("in.mp3", test::ReadFileBytes(Fixture));
    const std::string out = (dir.Path() / "out.mp3").string();
    const std::pair<const char*, int> cases[] = {
        {"--gain 9", 2},
        {"--fade-in -1", 2},
        {"--silence-end 27", 2},
        {"--cut-begin x", 2},
        {"--cut-begin 1 --begin-time 1", 2},
        {"--wav --mp3", 2},
        {"--cut-begin 200 --cut-end 100", 1},
        {"--end-time 99", 1},
        {"--to 0:99", 2},
        {"--from 1:2", 2},
        {"--from 1.5s", 2},
        {"--from 5 --to 4", 2},
        {"--from 1 --begin-time 1", 2},
        {"--to 10", 1}, // past the end
        {"--auto-trim --to 3", 2},
        {"--bogus", 2},
    };
    for (const auto& [options, status] : cases) {
        const TRun run = Shell(Cli("save " + Q(in) + " -o " + Q(out) + " " + options));
        EXPECT_EQ(run.Status, status) << options << ": " << run.Out;
        EXPECT_FALSE(std::filesystem::exists(out)) << options;
    }
    EXPECT_EQ(Shell(Cli("save " + Q(in) + " -o " + Q(in))).Status, 1);
    EXPECT_EQ(test::ReadFileBytes(in), test::ReadFileBytes(Fixture));
}

// Other programs go by the extension: a name that says otherwise than the
// bytes is warned about on stderr, and the file is written all the same.
TEST(CmdSave, WarnsWhenTheNameBeliesTheFormat) {
    test::TTempDir dir;
    const std::string in = dir.Write("in.mp3", test::ReadFileBytes(Fixture));
    struct {
        const char* name;
        const char* options;
        std::optional<TText> warning; // none
    } const cases[] = {
        {"out.mp3", "--wav", TText::WavNamedMp3},
        {"out.wav", "--mp3", TText::MpegNamedWav},
        {"OUT.WAV", "", TText::MpegNamedWav},
        {"fine.wav", "--wav", {}},
        {"fine.mp3", "", {}},
        {"other.mp2", "--wav", {}},
    };
    for (const auto& c : cases) {
        const std::string out = (dir.Path() / c.name).string();
        const TRun run = ErrorsOf("save " + Q(in) + " -o " + Q(out) + " " + c.options);
        EXPECT_EQ(run.Status, 0) << c.name << ": " << run.Out;
        EXPECT_TRUE(std::filesystem::exists(out)) << c.name;
        if (c.warning) {
            EXPECT_NE(
                run.Out.find(test::BuiltIn(TText::WarningLine, {test::BuiltIn(*c.warning, {out})})),
                std::string::npos)
                << c.name << ": " << run.Out;
        } else {
            EXPECT_EQ(run.Out, "") << c.name;
        }
    }
}

// A stream that goes on at another sample rate is saved up to the change,
// and the command says that the file is damaged (the window's warning).
TEST(CmdSave, WarnsAboutMissingHeaders) {
    test::TTempDir dir;
    const std::vector<uint8_t> damage(300, 0x20);
    const std::string in =
        dir.Write("in.mp3", test::Concat({test::LoudStream(410), damage, test::LoudStream(150)}));
    const std::string out = (dir.Path() / "out.mp3").string();
    const TRun run = ErrorsOf("save " + Q(in) + " -o " + Q(out));
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find(test::BuiltIn(TText::WarningLine,
                                         {"该文件有一处或多处缺少帧头部并且可能已损坏。"})),
              std::string::npos)
        << run.Out;
}

} // namespace
} // namespace mivelo
