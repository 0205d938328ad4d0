// The proof counts what an output lacks: valid source frames that no cut
// asked for, found by a walk of the source that does not follow the
// analysis' damage rules.
#include <gtest/gtest.h>

#include "edit/SaveProof.h"
#include "edit/Verify.h"
#include "mpeg/AnalyseFile.h"
#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Concat;
using test::LoudFrame;

std::vector<uint8_t> Frames(int from, int to) {
    std::vector<std::vector<uint8_t>> parts;
    for (int i = from; i < to; ++i) parts.push_back(LoudFrame({}, static_cast<uint8_t>(i)));
    return test::ConcatAll(parts);
}

// An output that lacks frames in the middle (a cut takes them from the ends
// only) or frames of another layer the analysis does not keep: verify says
// which and how long, and it is not lossless. Frames taken from the ends
// are cuts.
TEST(ProofLacks, VerifyReportsValidSourceFramesTheOutputLacks) {
    test::THeaderFields layer2;
    layer2.Layer = Layer2;
    layer2.Mode = ModeStereo;
    const auto layer2Run = test::LoudStream(40, layer2);
    struct {
        const char* name;
        std::vector<uint8_t> source, output;
        int32_t lacking;
        const char* problem;
    } const cases[] = {
        {"the middle", Frames(0, 30), Concat({Frames(0, 10), Frames(15, 30)}), 5,
         "source frames 10\u201314 (0.13 s) not in the output"},
        {"cut at both ends", Frames(0, 30), Frames(4, 25), 0, ""},
        {"another layer", Concat({Frames(0, 20), layer2Run, Frames(20, 40)}), Frames(0, 40), 40,
         "40 valid frames the source's analysis leaves out (bytes 8340\u201329220, 1.04 s) not in "
         "the output"},
        {"another layer kept", Concat({Frames(0, 20), layer2Run, Frames(20, 40)}),
         Concat({Frames(0, 20), layer2Run, Frames(20, 40)}), 0, ""},
    };
    test::TTempDir dir;
    for (const auto& c : cases) {
        const std::string in = dir.Write("in.mp3", c.source);
        const std::string out = dir.Write("out.mp3", c.output);
        const TVerifyReport r = VerifyOutput(in, out, QuietCaller());
        EXPECT_EQ(r.LackingFrames, c.lacking) << c.name;
        if (c.lacking == 0) continue;
        EXPECT_FALSE(r.Lossless()) << c.name;
        bool named = false;
        for (const std::string& p : r.Problems) named = named || p == c.problem;
        EXPECT_TRUE(named) << c.name << ": " << (r.Problems.empty() ? "" : r.Problems.back());
    }
}

// The window's proof of a save: the frames of another layer that the save
// could not keep are counted, and the save is not proven lossless.
TEST(ProofLacks, TheSaveProofCountsLeftOutFrames) {
    test::THeaderFields layer2;
    layer2.Layer = Layer2;
    layer2.Mode = ModeStereo;
    const auto source = Concat({Frames(0, 20), test::LoudStream(40, layer2), Frames(20, 40)});
    test::TTempDir dir;
    TFileModel m;
    AnalyseFile(m, source.data(), static_cast<uint32_t>(source.size()), {}, QuietCaller());
    const TSourceDigest digest = DigestSource(m, source, 0, m.FrameCount - 1);
    const std::string out = dir.Write("out.mp3", Frames(0, 40));
    const TSaveProof proof = ProveSave(digest, out, QuietCaller());
    EXPECT_EQ(proof.Identical, 40);
    EXPECT_EQ(proof.Lacking, 40);
    EXPECT_FALSE(proof.Lossless());
    EXPECT_NE(proof.Summary().find("40 个有效源帧 (1.04 秒) 不在输出中"), std::string::npos)
        << proof.Summary();
}

} // namespace
} // namespace mivelo
