// A cut start whose first kept frame borrows from the cut frames, saved with
// --clean-start: silence frames before it carry the borrowed bytes, so a real
// decoder (mpg123) plays the kept frames as in the source instead of a gap,
// and the LAME tag's delay makes gapless players begin where the cut does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "edit/Verify.h"
#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Quoted;
using test::Shell;
using test::TRun;

// LAME, 64 kbit/s mono, 99 frames without an Info frame: frame 57 borrows
// from the 2 frames before it (see the snap test); frame 40 borrows nothing.
const std::string Fixture =
    std::string(MIVELO_TEST_DATA) + "/clean-then-borrowing-lame-64k-mono.mp3";
// lame -b 64 of a 1.2 s sweep (sox): 47 frames after its Info frame with a
// LAME tag (delay 576); frame 20 borrows from 2 frames.
const std::string Sweep = std::string(MIVELO_TEST_DATA) + "/sweep-borrowing-lame-64k-mono.mp3";
constexpr size_t FrameSamples = 1152;
constexpr int SweepDelay = 576;

std::vector<int16_t> Decode(const std::string& path, bool gapless) {
    const TRun pcm = Shell(
        std::string("mpg123 -q ") + (gapless ? "" : "--no-gapless ") + "-s " + Quoted(path), false);
    std::vector<int16_t> samples(pcm.Out.size() / 2);
    std::memcpy(samples.data(), pcm.Out.data(), samples.size() * 2);
    return samples;
}

size_t LeadingZeros(const std::vector<int16_t>& pcm) {
    size_t n = 0;
    while (n < pcm.size() && pcm[n] == 0) ++n;
    return n;
}

// Samples from `from` on where a and b (b shifted by offset) differ by more
// than the 1 LSB mpg123's rounding leaves here and there in a decode that
// starts elsewhere in the stream.
size_t Differing(const std::vector<int16_t>& a, size_t from, const std::vector<int16_t>& b,
                 size_t offset) {
    size_t n = 0;
    for (size_t i = from; i < a.size() && i + offset < b.size(); ++i)
        n += std::abs(a[i] - b[i + offset]) > 1 ? 1 : 0;
    return n;
}

struct TCleanCase {
    const std::string* Path;
    int Frames;
    int Cut;
    int SilenceFrames; // the note's count: what frame Cut borrows, in silence frames
    bool Lame;
};

TEST(CmdSaveCleanStart, TheGapOfABorrowingCutIsGone) {
    const std::vector<TCleanCase> cases = {
        {&Fixture, 99, 57, 2, false}, {&Fixture, 99, 40, 0, false}, {&Sweep, 47, 20, 2, true}};
    for (const TCleanCase& c : cases) {
        test::TTempDir dir;
        const std::string in = dir.Write("in.mp3", test::ReadFileBytes(*c.Path));
        const std::string plain = (dir.Path() / "plain.mp3").string();
        const std::string clean = (dir.Path() / "clean.mp3").string();
        const std::string cut = " --cut-begin " + std::to_string(c.Cut);
        ASSERT_EQ(test::RunCli("save " + Quoted(in) + " -o " + Quoted(plain) + cut).Status, 0);
        const TRun save = test::RunCliIn("en_US.UTF-8", "save " + Quoted(in) + " -o " +
                                                            Quoted(clean) + cut + " --clean-start");
        ASSERT_EQ(save.Status, 0) << save.Out;
        const std::string note =
            c.SilenceFrames == 0
                ? "clean start: the first kept frame borrows nothing from cut frames"
                : "clean start: " + std::to_string(c.SilenceFrames) + " silence frames carry";
        EXPECT_NE(save.Out.find(note), std::string::npos) << save.Out;
        EXPECT_NE(save.Out.find(std::to_string(c.Frames - c.Cut + c.SilenceFrames) + " frames"),
                  std::string::npos)
            << save.Out;

        // The silence frames are proven silence, the LAME tag's delay holds them.
        const TVerifyReport proof = VerifyOutput(in, clean, QuietCaller());
        EXPECT_TRUE(proof.Lossless())
            << c.Cut << ": " << (proof.Problems.empty() ? "" : proof.Problems[0]);
        EXPECT_EQ(proof.Silence, c.SilenceFrames);
        EXPECT_EQ(proof.Seek.HasLame, c.Lame);
        if (c.Lame) {
            // The cut took the encoder delay; the silence frames are skipped.
            EXPECT_EQ(proof.Seek.Delay, c.SilenceFrames * static_cast<int>(FrameSamples));
        }

        if (!test::HaveTool("mpg123")) continue;
        const auto source = Decode(in, false);
        const auto plainPcm = Decode(plain, false);
        const auto cleanPcm = Decode(clean, false);
        const size_t silence = c.SilenceFrames * FrameSamples;
        const size_t sourceAt = c.Cut * FrameSamples;
        if (c.SilenceFrames > 0) {
            // mpg123 zeroes the frames whose reservoir is missing: the gap.
            EXPECT_GE(LeadingZeros(plainPcm), 2 * FrameSamples) << c.Cut;
            // The silence frames decode to silence, the kept frames right after.
            EXPECT_LT(LeadingZeros(cleanPcm), silence + FrameSamples / 2) << c.Cut;
        }
        // From the second kept frame on, sample for sample the source's: the
        // first kept frame's first granule lacks the cut frame's overlap, and
        // the synthesis filter carries that on for 470 samples of the decode
        // (mpg123 differs up to its sample 1045; 516 in gapless time).
        ASSERT_GT(cleanPcm.size(), silence + FrameSamples);
        EXPECT_EQ(Differing(cleanPcm, silence + FrameSamples, source, sourceAt - silence), 0u)
            << c.Cut;

        if (!c.Lame) continue;
        // Gapless: the clean start begins on the plain cut's first sample and
        // plays as long; the source's samples follow from the second granule
        // (the decoder's 529 samples of delay cover the filter's memory).
        const auto plainGapless = Decode(plain, true);
        const auto cleanGapless = Decode(clean, true);
        EXPECT_EQ(cleanGapless.size(), plainGapless.size()) << c.Cut;
        EXPECT_EQ(
            Differing(cleanGapless, FrameSamples / 2, Decode(in, true), sourceAt - SweepDelay), 0u)
            << c.Cut;
    }
    if (!test::HaveTool("mpg123")) GTEST_SKIP() << "mpg123 is not installed: no decode compared";
}

// lame -V 9 of 0.3 s of digital silence at 16 kHz, mono: an Xing frame with a
// LAME tag (delay 576) and 11 frames of no audio whose gains are not 0 and
// whose main data, LAME's fill, begins 45 bytes back. The clean start's
// silence frames with the borrowed bytes in them are then the cut frames but
// for their gains, and the proof pairs them so; the delay that skips them
// holds all the same (mpg123 plays silence there under either reading).
TEST(CmdSaveCleanStart, SilenceFramesThatEqualTheCutFramesButForGainsAreSkippedByTheDelay) {
    const std::string silence =
        std::string(MIVELO_TEST_DATA) + "/digital-silence-lame-v9-16k-mono.mp3";
    constexpr int MpegTwoFrameSamples = 576;
    struct TCase {
        int Cut;
        int Delay; // the kept tag's: the cut took the source's 576
    };
    for (const TCase c :
         {TCase{2, 2 * MpegTwoFrameSamples}, TCase{3, 3 * MpegTwoFrameSamples}, TCase{8, 4095}}) {
        test::TTempDir dir;
        const std::string in = dir.Write("in.mp3", test::ReadFileBytes(silence));
        const std::string clean = (dir.Path() / "clean.mp3").string();
        const TRun save = test::RunCliIn(
            "en_US.UTF-8", "save " + Quoted(in) + " -o " + Quoted(clean) + " --cut-begin " +
                               std::to_string(c.Cut) + " --clean-start");
        ASSERT_EQ(save.Status, 0) << save.Out;
        EXPECT_NE(save.Out.find(std::to_string(c.Cut) + " silence frames carry"), std::string::npos)
            << save.Out;
        const TVerifyReport proof = VerifyOutput(in, clean, QuietCaller());
        EXPECT_TRUE(proof.Lossless())
            << c.Cut << ": " << (proof.Problems.empty() ? "" : proof.Problems[0]);
        EXPECT_EQ(proof.Seek.Delay, c.Delay) << c.Cut;
        EXPECT_EQ(proof.Seek.ExpectedDelay, c.Delay) << c.Cut;

        // A plain cut of as many frames keeps no silence in front: its delay
        // is the cut's, and the silent-lead reading does not apply.
        const std::string plain = (dir.Path() / "plain.mp3").string();
        ASSERT_EQ(test::RunCli("save " + Quoted(in) + " -o " + Quoted(plain) + " --cut-begin " +
                               std::to_string(c.Cut))
                      .Status,
                  0);
        const TVerifyReport plainProof = VerifyOutput(in, plain, QuietCaller());
        EXPECT_TRUE(plainProof.Lossless()) << c.Cut;
        EXPECT_EQ(plainProof.Seek.Delay, 0) << c.Cut;
    }
}

// A stream another program cut on a borrowing frame: its frame 1 borrows
// from frame 0 and from bytes before the file. Cut at 1, the source has
// not all of what it borrows, so nothing is carried: the note says why, and
// the warning about the borrowing cut stays.
TEST(CmdSaveCleanStart, NothingToCarryWhenTheDataBeginsBeforeTheFile) {
    test::TTempDir dir;
    const std::string in = dir.Write("in.mp3", test::ReadFileBytes(Fixture));
    const std::string cut = (dir.Path() / "cut.mp3").string();
    ASSERT_EQ(test::RunCli("save " + Quoted(in) + " -o " + Quoted(cut) + " --cut-begin 57").Status,
              0);
    const TRun save =
        test::RunCliIn("en_US.UTF-8",
                       "save " + Quoted(cut) + " -o " + Quoted((dir.Path() / "o.mp3").string()) +
                           " --cut-begin 1 --clean-start",
                       true);
    ASSERT_EQ(save.Status, 0) << save.Out;
    EXPECT_NE(save.Out.find("clean start: the first kept frame's data begins before the file"),
              std::string::npos)
        << save.Out;
    EXPECT_NE(save.Out.find("the first kept frame borrows from 1 cut frame"), std::string::npos)
        << save.Out;
    EXPECT_NE(save.Out.find("41 frames"), std::string::npos) << save.Out;
}

TEST(CmdSaveCleanStart, ExcludesSnap) {
    test::TTempDir dir;
    const std::string in = dir.Write("in.mp3", test::ReadFileBytes(Fixture));
    const TRun run =
        test::RunCli("save " + Quoted(in) + " -o " + Quoted((dir.Path() / "o.mp3").string()) +
                         " --cut-begin 57 --snap --clean-start",
                     true);
    EXPECT_EQ(run.Status, 2) << run.Out;
    EXPECT_NE(run.Out.find("--snap and --clean-start exclude each other"), std::string::npos)
        << run.Out;
}

} // namespace
} // namespace mivelo
