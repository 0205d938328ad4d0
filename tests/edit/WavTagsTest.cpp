// A WAV-wrapped output carries the source's metadata: the ID3v2 tag as the
// header's id3 chunk, the RIFF LIST/INFO chunk of a WAV source as it was.
// ffprobe reads both from the header, as it reads them from other writers'
// WAV files.
#include <gtest/gtest.h>

#include "edit/Verify.h"
#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Quoted;
using test::Shell;

std::string ProbedTag(const std::string& path, const char* key) {
    return Shell("ffprobe -v error -show_entries format_tags=" + std::string(key) +
                     " -of default=nw=1:nk=1 " + Quoted(path),
                 false)
        .Out;
}

const TTagCheck* TagOf(const TVerifyReport& r, const std::string& name) {
    for (const TTagCheck& t : r.Tags)
        if (t.Name == name) return &t;
    return nullptr;
}

struct TWavCase {
    const char* Name;
    std::vector<uint8_t> Source;
    const char* Options;
    const char* ProbeKey; // a tag ffprobe reads from source and output alike
    const char* Kept;     // the verify block that must be kept
};

TEST(WavTags, AWavOutputCarriesTheID3v2TagAndTheListChunk) {
    const std::vector<TWavCase> cases = {
        // An odd-sized tag: its chunk takes a padding byte.
        {"MP3 with ID3v2, Save As",
         test::Concat({test::ID3v2Tag("Chunked title", 301), test::LoudStream(40)}), "-o OUT",
         "title", "ID3v2"},
        {"MP3 with ID3v2, in place",
         test::Concat({test::ID3v2Tag("Chunked title", 300), test::LoudStream(40)}), "", "title",
         "ID3v2"},
        // ffmpeg's WAV file with fact and LIST chunks (encoder Lavf).
        {"WAV with LIST",
         test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/riff-fact-list-ffmpeg-22k-mono.wav"),
         "-o OUT", "encoder", "RIFF LIST"},
    };
    const bool probe = test::HaveTool("ffprobe");
    int n = 0;
    for (const TWavCase& c : cases) {
        test::TTempDir dir;
        const std::string name = std::to_string(++n);
        const std::string in = dir.Write("in" + name + ".mp3", c.Source);
        const std::string original = dir.Write("original" + name + ".mp3", c.Source);
        std::string options = c.Options;
        std::string out = in;
        if (const size_t at = options.find("OUT"); at != std::string::npos) {
            out = (dir.Path() / ("out" + name + ".wav")).string();
            options.replace(at, 3, Quoted(out));
        }
        const test::TRun save = Shell(Quoted(MIVELO_CLI) + " save " + Quoted(in) + " --wav " +
                                      options + " --no-preserve-date 2>&1");
        ASSERT_EQ(save.Status, 0) << c.Name << save.Out;
        // An in-place save keeps the name; the file is a WAV file inside.
        const auto bytes = test::ReadFileBytes(out);
        ASSERT_GE(bytes.size(), 12u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF") << c.Name;

        const TVerifyReport r = VerifyOutput(original, out, QuietCaller());
        const TTagCheck* kept = TagOf(r, c.Kept);
        ASSERT_TRUE(kept) << c.Name;
        EXPECT_EQ(kept->State, TTagState::Kept) << c.Name;
        EXPECT_TRUE(r.Lossless()) << c.Name;
        if (probe) {
            const std::string before = ProbedTag(original, c.ProbeKey);
            EXPECT_FALSE(before.empty()) << c.Name;
            EXPECT_EQ(ProbedTag(out, c.ProbeKey), before) << c.Name;
        }
    }
    if (!probe) GTEST_SKIP() << "no ffprobe: the tags were not read back by it";
}

} // namespace
} // namespace mivelo
