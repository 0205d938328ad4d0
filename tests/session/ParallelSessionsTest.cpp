// Separate sessions on separate threads, as the command line's batch runs
// them: each must write what it writes alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "session/EditSession.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

// Runs one fixed chain of edits in a session of its own and returns the bytes saved. The chain
// must be the same alone and in a thread, or comparing the results means nothing.
std::vector<uint8_t> Edit(const std::string& in, const std::string& out) {
    TEditSession session(QuietCaller(), TEditSession::DefaultSettings());
    session.Open(in);
    session.AutoTrim();
    session.SnapBegin();
    session.MeasureVolume();
    session.SetFadeIn(3);
    session.SaveAs(out);
    return test::ReadFileBytes(out);
}

TEST(ParallelSessions, EachWritesWhatItWritesAlone) {
    test::TTempDir dir;
    const std::vector<std::string> fixtures = {"silence-tone-silence-lame-64k-mono.mp3",
                                               "edit-vbr-32k-mono.mp3",
                                               "silence-tone-silence-ffmpeg-vbr-mono.mp3"};
    // Nine threads over three fixtures: the first fixture, for example, is edited by threads 0, 3
    // and 6, each from its own copy.
    constexpr size_t Threads = 9;
    std::vector<std::string> inputs;
    std::vector<std::vector<uint8_t>> alone;
    for (size_t i = 0; i < Threads; ++i) {
        const std::string& name = fixtures[i % fixtures.size()];
        inputs.push_back(
            dir.Write(std::to_string(i) + name,
                      test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/" + name)));
        // The first three inputs cover each fixture once, so alone holds one result per fixture,
        // at the fixture's index.
        if (i < fixtures.size())
            alone.push_back(Edit(inputs.back(), (dir.Path() / ("alone" + name)).string()));
    }
    // Sized before the threads start, so each writes its own element and the vector does not
    // reallocate under them.
    std::vector<std::vector<uint8_t>> together(Threads);
    {
        // The jthreads join at the end of this block; the results may be read only after that.
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < Threads; ++i)
            threads.emplace_back([&, i] {
                together[i] = Edit(inputs[i], (dir.Path() / ("out" + std::to_string(i))).string());
            });
    }
    for (size_t i = 0; i < Threads; ++i)
        EXPECT_EQ(together[i], alone[i % fixtures.size()]) << inputs[i];
}

} // namespace
} // namespace mivelo
