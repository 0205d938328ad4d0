#include "mpeg/ValidFrames.h"

#include <gtest/gtest.h>

#include "mpeg/AnalyseFile.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Concat;
using test::LoudStream;
using test::THeaderFields;

std::vector<uint8_t> Junk(size_t n) {
    std::vector<uint8_t> g(n);
    for (size_t i = 0; i < n; ++i) g[i] = static_cast<uint8_t>((i * 29 + 7) & 0x7F);
    return g;
}

// Runs of valid frames count where they are long enough, or where they end
// with the range; single headers in junk do not.
TEST(ValidFrames, RunsThatChain) {
    const auto one = LoudStream(1);
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t frames;
    } const cases[] = {
        {"a stream", LoudStream(6), 6},
        {"junk", Junk(3000), 0},
        {"two frames between junk", Concat({Junk(100), LoudStream(2), Junk(100)}), 0},
        {"three frames between junk", Concat({Junk(100), LoudStream(3), Junk(100)}), 3},
        {"one frame ending the range", Concat({Junk(100), one}), 1},
        {"a frame cut short at the end",
         Concat({LoudStream(4), std::vector(one.begin(), one.begin() + 200)}), 4},
    };
    for (const auto& c : cases) {
        const auto found =
            FindValidFrames(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 1000);
        EXPECT_EQ(found.size(), c.frames) << c.name;
        if (!found.empty()) {
            EXPECT_GE(found.front().Offset, 1000u) << c.name;
        }
    }
}

TFileModel Analyse(const std::vector<uint8_t>& bytes) {
    TFileModel m;
    AnalyseFile(m, bytes.data(), static_cast<uint32_t>(bytes.size()), {}, QuietCaller());
    return m;
}

// What the analysis cannot keep (a run of another layer inside a Layer III
// stream: ffprobe reads it as 5 packets of its own) is measured, so that
// the warning can say how much audio a save leaves out; a clean file and
// its seek frame leave nothing out.
TEST(ValidFrames, TheAnalysisCountsWhatItLeavesOut) {
    THeaderFields layer2;
    layer2.Layer = Layer2;
    layer2.Mode = ModeStereo;
    const auto bytes = Concat({LoudStream(20), LoudStream(5, layer2), LoudStream(20)});
    const TFileModel m = Analyse(bytes);
    EXPECT_EQ(m.FrameCount, 40);
    EXPECT_EQ(m.LeftOut.Frames, 5);
    EXPECT_EQ(m.LeftOut.Microseconds, 5 * (1152 * 1000000ull / 44100));
    EXPECT_EQ(m.LeftOut.FirstOffset, 20 * 417u);

    const TFileModel clean = Analyse(Concat({test::XingFrame(), LoudStream(20)}));
    EXPECT_TRUE(clean.HasVBRHeader);
    EXPECT_EQ(clean.LeftOut.Frames, 0);
}

} // namespace
} // namespace mivelo
