// mivelo-cli verify over saves of every edit kind, over outputs of other
// programs when they are installed, and over outputs spoiled on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/Verify.h"
#include "mpeg/FrameHeader.h"
#include "support/CliRun.h"
#include "support/CorpusFiles.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Quoted;
using test::RunCli;

std::vector<uint8_t> Data(const char* name) {
    return test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/" + name);
}

// A LAME VBR file between an ID3v2 and an ID3v1 tag; CBR frames with CRCs
// (mono, and joint stereo).
std::vector<uint8_t> TaggedVbr() {
    std::vector<uint8_t> bytes = test::ID3v2Tag("Verify", 300);
    const std::vector<uint8_t> audio = Data("edit-vbr-32k-mono.mp3");
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    const std::vector<uint8_t> v1 = test::ID3v1Tag("Verify");
    bytes.insert(bytes.end(), v1.begin(), v1.end());
    return bytes;
}

TVerifyReport Verify(const std::string& source, const std::string& output) {
    TCaller caller;
    return VerifyOutput(source, output, caller);
}

std::string Problems(const TVerifyReport& r) {
    std::string text;
    for (const auto& p : r.Problems) text += p + "; ";
    return text;
}

const TTagCheck& Tag(const TVerifyReport& r, const char* name) {
    for (const TTagCheck& t : r.Tags)
        if (std::strcmp(t.Name, name) == 0) return t;
    static const TTagCheck none;
    return none;
}

int32_t Count(const TVerifyReport& r, TFrameMatch match) {
    int32_t n = 0;
    for (const TFrameRun& run : r.Runs)
        if (run.Match == match) n += run.Count;
    return n;
}

TEST(Verify, EveryEditKindIsProvenLossless) {
    struct TSource {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } sources[] = {{"tagged-vbr.mp3", TaggedVbr()},
                   {"cbr-crc.mp3", Data("lame-cbr-crc-mono.mp3")},
                   {"joint-crc.mp3", Data("layer3_crc_44k_joint.mp3")}};
    struct TEdit {
        std::string Options;
        bool InPlace;
    } edits[] = {
        {"", false},
        {"--cut-begin 2 --cut-end 3", false},
        {"--cut-begin 2 --cut-end 3", true},
        {"--gain 3", false},
        {"--gain -2 --fade-in 6 --fade-out 6", true},
        {"--silence-begin 3 --silence-end 2", false},
        {"--wav", false},
        {"--no-tags --gain 1", false},
    };
    for (const TSource& source : sources) {
        for (const TEdit& edit : edits) {
            SCOPED_TRACE(std::string(source.Name) + " " + edit.Options +
                         (edit.InPlace ? " in place" : ""));
            test::TTempDir dir;
            const std::string in = dir.Write(source.Name, source.Bytes);
            const std::string original = dir.Write("original.mp3", source.Bytes);
            const std::string out = edit.InPlace ? in : (dir.Path() / "out.mp3").string();
            const std::string target = edit.InPlace ? "" : " -o " + Quoted(out);
            ASSERT_EQ(RunCli("save " + Quoted(in) + target + " " + edit.Options).Status, 0);

            const TVerifyReport r = Verify(original, out);
            EXPECT_TRUE(r.Lossless()) << Problems(r);
            EXPECT_EQ(r.Other, 0);
            EXPECT_EQ(r.Identical + r.GainShifted + r.Silence, r.OutputFrames);
            EXPECT_EQ(r.Identical, Count(r, TFrameMatch::Identical));
            const bool cut = edit.Options.find("--cut") != std::string::npos;
            const bool silence = edit.Options.find("--silence") != std::string::npos;
            const bool gain = edit.Options.find("--gain") != std::string::npos;
            // The source's frames in one piece, or in pieces by gain step.
            int32_t expectedSource = cut ? 2 : 0;
            for (const TFrameRun& run : r.Runs) {
                if (run.Match == TFrameMatch::Silence) continue;
                EXPECT_EQ(run.SourceFirst, expectedSource);
                expectedSource += run.Count;
                if (edit.Options == "--gain 3" && run.Match == TFrameMatch::GainShifted) {
                    EXPECT_EQ(run.Steps, 3);
                }
            }
            EXPECT_EQ(expectedSource, r.SourceFrames - (cut ? 3 : 0));
            if (gain) {
                EXPECT_GT(r.GainShifted, r.OutputFrames / 2);
            } else {
                EXPECT_EQ(r.GainShifted, 0);
            }
            if (silence) {
                EXPECT_EQ(r.Runs.front().Match, TFrameMatch::Silence);
                EXPECT_EQ(r.Runs.back().Match, TFrameMatch::Silence);
                EXPECT_GT(r.Silence, 0);
            } else {
                EXPECT_EQ(r.Silence, 0);
            }
            if (r.Seek.SourceHas) {
                EXPECT_TRUE(r.Seek.Present);
                EXPECT_TRUE(r.Seek.Kept);
            }
            EXPECT_EQ(Tag(r, "RIFF").State,
                      edit.Options == "--wav" ? TTagState::Added : TTagState::Absent);
            if (source.Name == std::string("tagged-vbr.mp3")) {
                const TTagState v2 = Tag(r, "ID3v2").State;
                if (edit.Options.find("--no-tags") != std::string::npos) {
                    EXPECT_EQ(v2, TTagState::Dropped);
                    EXPECT_EQ(Tag(r, "ID3v1").State, TTagState::Dropped);
                } else {
                    // A WAV file holds it as its id3 chunk.
                    EXPECT_EQ(v2, TTagState::Kept);
                    EXPECT_EQ(Tag(r, "ID3v1").State, TTagState::Kept);
                }
            }
        }
    }
}

// A save of the tagged file, spoiled in the ways a faulty writer would.
class VerifySpoiled : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = dir_.Write("source.mp3", TaggedVbr());
        out_ = (dir_.Path() / "out.mp3").string();
        ASSERT_EQ(RunCli("save " + Quoted(source_) + " -o " + Quoted(out_) +
                         " --cut-begin 20 --cut-end 20 --gain 2")
                      .Status,
                  0);
        bytes_ = test::ReadFileBytes(out_);
        const TVerifyReport r = Verify(source_, out_);
        ASSERT_TRUE(r.Lossless()) << Problems(r);
        ASSERT_GT(r.GainShifted, 100);
        // The tenth output frame, found by the frame sizes from the seek frame on.
        size_t p = 300;
        TFrameHeader h{};
        for (int i = 0; i <= 10; ++i) {
            ASSERT_TRUE(DecodeFrameHeader(h, ReadWord(&bytes_[p])));
            frame_ = p;
            p += h.FrameSize;
        }
        header_ = h;
    }
    TVerifyReport Spoiled() {
        dir_.Write("out.mp3", bytes_);
        return Verify(source_, out_);
    }

    test::TTempDir dir_;
    std::string source_, out_;
    std::vector<uint8_t> bytes_;
    size_t frame_ = 0; // output frame 9 (after the seek frame)
    TFrameHeader header_{};
};

TEST_F(VerifySpoiled, AChangedByteOfAudioIsAnotherFrame) {
    bytes_[frame_ + header_.FrameSize - 3] ^= 0x10;
    const TVerifyReport r = Spoiled();
    EXPECT_FALSE(r.Lossless());
    EXPECT_EQ(r.Other, 1);
    EXPECT_EQ(RunCli("verify " + Quoted(source_) + " " + Quoted(out_)).Status, 1);
}

TEST_F(VerifySpoiled, OneGainShiftedOtherwiseIsAnotherFrame) {
    // The first global_gain of a mono MPEG-1 frame starts at side-information bit 39.
    const size_t byte = frame_ + 4 + 39 / 8;
    const int shift = 16 - 8 - 39 % 8;
    uint32_t word = uint32_t{bytes_[byte]} << 8 | bytes_[byte + 1];
    const uint32_t gain = (word >> shift) & 0xFF;
    ASSERT_GT(gain, 2u);
    word = (word & ~(0xFFu << shift)) | ((gain - 1) << shift);
    bytes_[byte] = static_cast<uint8_t>(word >> 8);
    bytes_[byte + 1] = static_cast<uint8_t>(word);
    const TVerifyReport r = Spoiled();
    EXPECT_EQ(r.Other, 1) << Problems(r);
}

TEST_F(VerifySpoiled, AStaleSeekFrameIsReported) {
    // The source's own seek frame put back in front of the trimmed output.
    const std::vector<uint8_t> source = TaggedVbr();
    TFrameHeader seek{};
    ASSERT_TRUE(DecodeFrameHeader(seek, ReadWord(&source[300])));
    std::memcpy(&bytes_[300], &source[300], seek.FrameSize);
    const TVerifyReport r = Spoiled();
    EXPECT_FALSE(r.Lossless());
    EXPECT_FALSE(r.Seek.FrameCountTrue);
    EXPECT_FALSE(r.Seek.MusicLengthTrue);
    EXPECT_NE(Problems(r).find("encoder delay and padding"), std::string::npos) << Problems(r);
}

TEST_F(VerifySpoiled, AChangedTagIsReportedButNoProblem) {
    bytes_[20] ^= 0x01; // inside the ID3v2 tag's TIT2 text
    const TVerifyReport r = Spoiled();
    EXPECT_EQ(Tag(r, "ID3v2").State, TTagState::Changed);
    EXPECT_TRUE(r.Lossless()) << Problems(r);
}

// A file that starts with frames alike in every byte (digital silence, as
// encoders write it: quiet, or with gains and no data), cut at both ends: the
// kept ones of them are the last of the run, not the first, and the proof
// reads the output so instead of as a loss between them and the rest. A frame
// really left out after them is still found.
TEST(Verify, AlikeFramesAtTheStartOfACutAreTheLastOfTheirRun) {
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Lead; // one frame, six times at the start
    };
    const std::vector<TCase> cases = {{"quiet", test::QuietFrame()},
                                      {"gains, no data", test::LoudFrame({}, 200)}};
    for (const TCase& c : cases) {
        test::TTempDir dir;
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 6; ++i) bytes.insert(bytes.end(), c.Lead.begin(), c.Lead.end());
        const std::vector<uint8_t> audio = test::LoudStream(20);
        bytes.insert(bytes.end(), audio.begin(), audio.end());
        const std::string in = dir.Write("in.mp3", bytes);
        const std::string out = (dir.Path() / "out.mp3").string();
        ASSERT_EQ(RunCli("save " + Quoted(in) + " -o " + Quoted(out) + " --cut-begin 2 --cut-end 2")
                      .Status,
                  0);
        const TVerifyReport r = Verify(in, out);
        EXPECT_TRUE(r.Lossless()) << c.Name << ": " << Problems(r);
        EXPECT_EQ(r.Runs.size(), 1u) << c.Name;
        EXPECT_EQ(r.Runs.front().SourceFirst, 2) << c.Name;
        EXPECT_EQ(r.Runs.front().Count, 22) << c.Name;
        EXPECT_EQ(r.LackingFrames, 0) << c.Name;

        // The second frame after the run taken out as well: lost, whatever
        // way the alike frames are read.
        std::vector<uint8_t> spoiled = test::ReadFileBytes(out);
        const size_t frame = c.Lead.size();
        const size_t at = 4 * frame + frame;
        spoiled.erase(spoiled.begin() + static_cast<std::ptrdiff_t>(at),
                      spoiled.begin() + static_cast<std::ptrdiff_t>(at + frame));
        const std::string lossy = dir.Write("lossy.mp3", spoiled);
        const TVerifyReport l = Verify(in, lossy);
        EXPECT_FALSE(l.Lossless()) << c.Name;
        EXPECT_EQ(l.LackingFrames, 1) << c.Name << ": " << Problems(l);
    }
}

// A stream that starts quiet after one sounding frame, cut into its quiet
// frames: the quiet frames kept are the source's, not silence the save added
// (a silent frame pairs only with the frame right after the last paired one,
// and nothing is paired before them).
TEST(Verify, QuietFramesKeptAfterACutAreSourceFrames) {
    std::vector<uint8_t> bytes = test::LoudFrame({}, 100);
    const std::vector<uint8_t> quiet = test::QuietFrame();
    for (int i = 0; i < 6; ++i) bytes.insert(bytes.end(), quiet.begin(), quiet.end());
    const std::vector<uint8_t> audio = test::LoudStream(20);
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    for (const int cut : {1, 3, 6}) {
        test::TTempDir dir;
        const std::string in = dir.Write("in.mp3", bytes);
        const std::string out = (dir.Path() / "out.mp3").string();
        ASSERT_EQ(RunCli("save " + Quoted(in) + " -o " + Quoted(out) + " --cut-begin " +
                         std::to_string(cut))
                      .Status,
                  0);
        const TVerifyReport r = Verify(in, out);
        EXPECT_TRUE(r.Lossless()) << cut << ": " << Problems(r);
        EXPECT_EQ(r.Silence, 0) << cut;
        EXPECT_EQ(r.Identical, 27 - cut) << cut;
        EXPECT_EQ(r.Runs.size(), 1u) << cut;
        EXPECT_EQ(r.Runs.front().SourceFirst, cut) << cut;
    }
}

// The real-world files of the shared corpus that open: a whole save and an
// edited one are proven lossless (outputs too short to be analysed again are
// left out).
TEST(Verify, CorpusSavesAreLossless) {
    const test::TCorpusFiles files = test::CorpusFilesWith({".mp3", ".wav", ".mp2"});
    MIVELO_SKIP_WITHOUT(files);
    int proven = 0;
    for (const auto& path : files.Paths) {
        const std::string ext = path.extension().string();
        for (const char* options : {"", "--cut-begin 1 --gain 2 --fade-out 2"}) {
            SCOPED_TRACE(path.string() + " " + options);
            test::TTempDir dir;
            const std::string out = (dir.Path() / ("out" + ext)).string();
            if (RunCli("save " + Quoted(path.string()) + " -o " + Quoted(out) + " " + options)
                    .Status != 0)
                continue;
            TCaller caller;
            TVerifyReport r;
            try {
                r = VerifyOutput(path.string(), out, caller);
            } catch (const std::exception&) {
                continue;
            }
            EXPECT_TRUE(r.Lossless()) << Problems(r);
            ++proven;
        }
    }
    std::printf("%d saves of corpus files proven lossless\n", proven);
    EXPECT_GT(proven, 0);
}

// Other programs' outputs, as users compare them.
TEST(Verify, OutputsOfOtherPrograms) {
    test::TTempDir dir;
    const std::string source = dir.Write("source.mp3", Data("edit-vbr-32k-mono.mp3"));
    const TVerifyReport whole = Verify(source, source);
    ASSERT_GT(whole.SourceFrames, 200);
    bool ran = false;
    if (test::HaveTool("ffmpeg")) {
        ran = true;
        const std::string out = (dir.Path() / "ffmpeg.mp3").string();
        ASSERT_EQ(
            test::Shell("ffmpeg -v error -i " + Quoted(source) + " -c copy " + Quoted(out)).Status,
            0);
        const TVerifyReport r = Verify(source, out);
        EXPECT_EQ(r.Identical, r.SourceFrames);
        EXPECT_EQ(r.Other, 0);
        EXPECT_EQ(r.Runs.size(), 1u);
    }
    if (test::HaveTool("mp3splt")) {
        ran = true;
        ASSERT_EQ(test::Shell("mp3splt -q -d " + Quoted(dir.Path().string()) + " -o split " +
                              Quoted(source) + " 0.01 0.03")
                      .Status,
                  0);
        const TVerifyReport r = Verify(source, (dir.Path() / "split.mp3").string());
        EXPECT_EQ(r.Other, 0);
        ASSERT_EQ(r.Runs.size(), 1u);
        EXPECT_EQ(r.Runs[0].Match, TFrameMatch::Identical);
        EXPECT_GT(r.Runs[0].SourceFirst, 0);
        // It keeps the source's LAME tag with its old delay, padding and CRCs.
        if (r.Seek.HasLame) {
            EXPECT_FALSE(r.Lossless());
        }
    }
    if (test::HaveTool("mp3gain")) {
        ran = true;
        const std::string out = dir.Write("gained.mp3", Data("edit-vbr-32k-mono.mp3"));
        ASSERT_EQ(test::Shell("mp3gain -q -g 2 " + Quoted(out)).Status, 0);
        const TVerifyReport r = Verify(source, out);
        EXPECT_EQ(r.Other, 0);
        EXPECT_GT(r.GainShifted, r.OutputFrames / 2);
        for (const TFrameRun& run : r.Runs) {
            if (run.Match == TFrameMatch::GainShifted) {
                EXPECT_EQ(run.Steps, 2);
            }
        }
        EXPECT_EQ(Tag(r, "APE").State, TTagState::Added);
        // It leaves the LAME tag's music CRC describing the frames before.
        EXPECT_FALSE(r.Seek.MusicCRCTrue);
    }
    if (!ran) GTEST_SKIP() << "none of ffmpeg, mp3splt, mp3gain installed";
}

TEST(Verify, CommandLine) {
    test::TTempDir dir;
    const std::string source = dir.Write("source.mp3", Data("lame-cbr-crc-mono.mp3"));
    const std::string out = (dir.Path() / "out.mp3").string();
    ASSERT_EQ(RunCli("save " + Quoted(source) + " -o " + Quoted(out) + " --gain 2").Status, 0);
    const test::TRun text = RunCli("verify " + Quoted(source) + " " + Quoted(out));
    EXPECT_EQ(text.Status, 0) << text.Out;
    EXPECT_NE(text.Out.find("Lossless: yes"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("gain +2 steps"), std::string::npos) << text.Out;
    const test::TRun json = RunCli("verify " + Quoted(source) + " " + Quoted(out) + " --json");
    EXPECT_EQ(json.Status, 0);
    EXPECT_NE(json.Out.find("\"lossless\": true"), std::string::npos) << json.Out;
    EXPECT_NE(json.Out.find("\"other\": 0"), std::string::npos);
    EXPECT_NE(json.Out.find("\"tag_crc_true\": true"), std::string::npos);
    EXPECT_EQ(RunCli("verify " + Quoted(source)).Status, 2);
    EXPECT_EQ(RunCli("verify " + Quoted(source) + " " + Quoted(source + ".missing")).Status, 1);
    EXPECT_NE(RunCli("verify --help").Out.find("mivelo-cli verify SOURCE OUTPUT [--json]"),
              std::string::npos);
}

} // namespace
} // namespace mivelo
