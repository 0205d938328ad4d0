// Silence added before a frame whose main data begins in the frames before
// it (the bit reservoir): the frame must decode from the bytes it had, not
// from the silence frames' fill. Decoded with mpg123, as players do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "mpeg/AnalyseFile.h"
#include "mpeg/GlobalGain.h"
#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::CliCommand;
using test::Quoted;
using test::Shell;
using test::TRun;

// 99 frames of LAME 64 kbit/s mono; from frame 40 on every frame's main
// data begins in earlier frames (frame 58: 285 bytes back, in frames 56-57).
const std::string Fixture =
    std::string(MIVELO_TEST_DATA) + "/clean-then-borrowing-lame-64k-mono.mp3";
constexpr int32_t Cut = 58;
constexpr size_t Samples = 1152;

// mpg123's samples, without gapless trimming: frame j is samples
// j * 1152 .. of the output in both files.
std::vector<int16_t> Decode(const std::string& path) {
    const TRun run = Shell("mpg123 --no-gapless -q -s " + Quoted(path), false);
    std::vector<int16_t> pcm(run.Out.size() / 2);
    std::memcpy(pcm.data(), run.Out.data(), pcm.size() * 2);
    return pcm;
}

int32_t SavedFrames(const TRun& run) {
    const size_t at = run.Out.find(": ");
    return at == std::string::npos ? -1 : std::atoi(run.Out.c_str() + at + 2);
}

TFileModel Analyse(const std::vector<uint8_t>& bytes) {
    TFileModel m;
    AnalyseFile(m, bytes.data(), static_cast<uint32_t>(bytes.size()), {}, QuietCaller());
    return m;
}

int MaxDifference(const std::vector<int16_t>& a, size_t at, const std::vector<int16_t>& b,
                  size_t bt, size_t n) {
    int most = 0;
    for (size_t i = 0; i < n && at + i < a.size() && bt + i < b.size(); ++i)
        most = std::max(most, std::abs(a[at + i] - b[bt + i]));
    return most;
}

int Peak(const std::vector<int16_t>& a, size_t n) {
    int most = 0;
    for (size_t i = 0; i < n && i < a.size(); ++i) most = std::max(most, std::abs(int{a[i]}));
    return most;
}

// A cut at frame 58 with 0.5 s of silence before it: the silence frames
// carry the 285 bytes frame 58 begins in, so from frame 58 on the output
// decodes as the source does where the cut frames are silenced (every gain
// of frames 0-57 set to 0). With the fill bytes instead, mpg123 put out
// differences of up to 30574 over frames 58-60.
TEST(LeadIn, SilenceBeforeABorrowingFrameCarriesItsBytes) {
    if (!test::HaveTool("mpg123")) GTEST_SKIP() << "no mpg123";
    test::TTempDir dir;
    const std::string out = (dir.Path() / "out.mp3").string();
    const TRun save =
        Shell(CliCommand("save " + Quoted(Fixture) + " -o " + Quoted(out) + " --cut-begin " +
                         std::to_string(Cut) + " --silence-begin 5"),
              false);
    ASSERT_EQ(save.Status, 0) << save.Out;
    const int32_t silence = SavedFrames(save) - (99 - Cut);
    ASSERT_GT(silence, 1) << save.Out;

    std::vector<uint8_t> reference = test::ReadFileBytes(Fixture);
    const TFileModel m = Analyse(reference);
    for (int32_t k = 0; k < Cut; ++k) {
        const TFrameInfo& f = m.Frames[static_cast<size_t>(k)];
        ClearGlobalGains(reference.data() + f.Offset + f.SideInfoOffset, f.Size - f.SideInfoOffset,
                         GainLayout(m.FirstHeader));
    }
    const std::string silenced = dir.Write("silenced.mp3", reference);
    const std::vector<int16_t> expected = Decode(silenced);
    const std::vector<int16_t> got = Decode(out);
    ASSERT_GE(got.size(), (silence + 41) * Samples);
    EXPECT_EQ(Peak(got, silence * Samples), 0) << "the silence stays silent";
    EXPECT_LE(MaxDifference(got, silence * Samples, expected, Cut * Samples, 41 * Samples), 1);

    const TRun verify = Shell(CliCommand("verify " + Quoted(Fixture) + " " + Quoted(out)));
    EXPECT_EQ(verify.Status, 0) << verify.Out;
}

// A file another program cut at frame 58: its first frame begins its main
// data 285 bytes before the file, which mpg123 cannot rewind to and plays
// as silence. Silence added before it would hand it the fill bytes instead
// (mpg123: full scale, 32768); the frame is silenced (every gain 0), as it
// played, and frames 1 on decode as in the file.
TEST(LeadIn, AFirstFrameWithoutItsBytesIsSilenced) {
    if (!test::HaveTool("mpg123")) GTEST_SKIP() << "no mpg123";
    test::TTempDir dir;
    const std::vector<uint8_t> whole = test::ReadFileBytes(Fixture);
    const TFileModel m = Analyse(whole);
    const std::string in = dir.Write(
        "in.mp3", std::vector<uint8_t>(whole.begin() + m.Frames[Cut].Offset, whole.end()));
    const std::string out = (dir.Path() / "out.mp3").string();
    const TRun save = Shell(
        CliCommand("save " + Quoted(in) + " -o " + Quoted(out) + " --silence-begin 5"), false);
    ASSERT_EQ(save.Status, 0) << save.Out;
    const int32_t silence = SavedFrames(save) - (99 - Cut);
    const std::vector<int16_t> source = Decode(in);
    const std::vector<int16_t> got = Decode(out);
    EXPECT_LT(Peak(source, Samples), 64) << "mpg123 plays the first frame as silence";
    EXPECT_LT(Peak(got, (silence + 1) * Samples), 64);
    EXPECT_LE(MaxDifference(got, (silence + 2) * Samples, source, 2 * Samples, 39 * Samples), 1);

    const TRun verify = Shell(CliCommand("verify " + Quoted(in) + " " + Quoted(out)));
    EXPECT_EQ(verify.Status, 0) << verify.Out;
    EXPECT_NE(verify.Out.find("silenced"), std::string::npos) << verify.Out;

    const TRun at = Shell(CliCommand("info --at 0 " + Quoted(in)));
    EXPECT_NE(at.Out.find("frame 0 borrows from 0 earlier frames; its main data begins 285 bytes "
                          "back, before the file: it plays as silence"),
              std::string::npos)
        << at.Out;
}

} // namespace
} // namespace mivelo
