// The ending decoded while the file is scanned, from frames found from the
// end: where it is taken its energies, peaks and silences are those the
// decode after the analysis gives, on clean files, damaged ones and real ones.
#include "audio/EndingAhead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/EndingLoudness.h"
#include "mpeg/AnalyseFile.h"
#include "support/CorpusFiles.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using Bytes = std::vector<uint8_t>;

// The same file analysed twice: Reference has its ending measured after the analysis, Ahead has it
// taken from the decode that ran beside the scan. Taken tells which way Ahead was filled.
struct TEndings {
    TFileModel Reference, Ahead;
    bool Taken = false;
};

// The order matters: TEndingAhead is built before the second AnalyseFile so that it can work while
// that scan runs, and Take comes after it because it needs the finished frame table. The caller
// under test goes to Take alone; the other steps get a quiet one, so a stop can come from nowhere
// else.
TEndings BothEndings(const Bytes& bytes, const TAnalysisOptions& options, TCaller& caller) {
    const auto size = static_cast<uint32_t>(bytes.size());
    TEndings e;
    AnalyseFile(e.Reference, bytes.data(), size, options, QuietCaller());
    MeasureEnding(e.Reference, bytes.data(), size, options, QuietCaller());
    TEndingAhead ahead(bytes.data(), size, options);
    AnalyseFile(e.Ahead, bytes.data(), size, options, QuietCaller());
    e.Taken = ahead.Take(e.Ahead, options, caller);
    // An ending that is not taken is measured the ordinary way, so the two models must agree in
    // either case.
    if (!e.Taken) MeasureEnding(e.Ahead, bytes.data(), size, options, QuietCaller());
    return e;
}

// The frame counts are asserted first because the loop indexes both tables by the count of one.
// Energies and peaks are compared exactly, without a tolerance.
void ExpectSameEnding(const TEndings& e, const std::string& name) {
    const TFileModel& a = e.Reference;
    const TFileModel& b = e.Ahead;
    ASSERT_EQ(a.FrameCount, b.FrameCount) << name;
    EXPECT_EQ(a.EndingAbrupt, b.EndingAbrupt) << name;
    for (int32_t j = 0; j < a.FrameCount; ++j) {
        const TFrameInfo& x = a.Frames[static_cast<size_t>(j)];
        const TFrameInfo& y = b.Frames[static_cast<size_t>(j)];
        ASSERT_EQ(x.Energy, y.Energy) << name << ", frame " << j;
        ASSERT_EQ(x.Peak, y.Peak) << name << ", frame " << j;
        ASSERT_EQ(x.Silent, y.Silent) << name << ", frame " << j;
    }
}

Bytes Fixture(const char* name) {
    return test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/" + name);
}

Bytes Repeated(const Bytes& bytes, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// 560 frames of a VBR file: enough for the very aggressive level's 505.
Bytes LongClean() {
    const Bytes song = Fixture("edit-vbr-32k-mono.mp3");
    TFileModel m;
    AnalyseFile(m, song.data(), static_cast<uint32_t>(song.size()), {}, QuietCaller());
    // Its frames only, again and again: one stream without tags in it.
    const Bytes frames(song.begin() + m.Frames[0].Offset,
                       song.begin() + m.Frames[m.FrameCount].Offset);
    return Repeated(frames, 3);
}

// Make is a plain function pointer, so the lambdas in the table capture nothing and the bytes are
// built when the test reaches the case.
struct TCase {
    const char* Name;
    Bytes (*Make)();
    // The frames found from the end are the analysis's at trim level 0, and
    // at level 2 (505 frames, 105 below 510 frames).
    bool Taken, TakenVeryAggressive;
};

// The single song is a third of the 560 frame stream, about 187 frames, so it can be taken at
// level 0 but is too short for the 505 frames of level 2.
const TCase Cases[] = {
    {"a VBR song", [] { return Fixture("edit-vbr-32k-mono.mp3"); }, true, false},
    {"a long clean stream", LongClean, true, true},
    {"an ID3v1 tag after it",
     [] {
         Bytes b = LongClean();
         // 3 letters and 125 filler bytes make the 128 bytes of an ID3v1 tag.
         const std::string tag = "TAG" + std::string(125, 'x');
         b.insert(b.end(), tag.begin(), tag.end());
         return b;
     },
     true, true},
    {"the last frame cut short",
     [] {
         Bytes b = LongClean();
         b.resize(b.size() - 40);
         return b;
     },
     true, true},
    {"junk among the last frames",
     [] {
         Bytes b = LongClean();
         // 0x5A never looks like the 0xFF that starts a frame, so this is a plain gap of 700 bytes
         // with 3000 bytes of stream behind it.
         b.insert(b.end() - 3000, 700, uint8_t{0x5A});
         return b;
     },
     false, false},
    {"sync-like junk among the last frames",
     [] {
         Bytes b = LongClean();
         for (int k = 0; k < 40; ++k) {
             const uint8_t fake[] = {0xFF, 0xFB, 0x90, 0x64};
             // Positions count from the end, which insertions further forward do not move. The
             // first fake starts 2004 bytes before the end, the next 2101, the last 5787, with 93
             // real bytes between neighbours.
             b.insert(b.end() - 2000 - 97 * k, std::begin(fake), std::end(fake));
         }
         return b;
     },
     false, false},
    {"a song of tags and frames repeated",
     [] { return Repeated(Fixture("tone-1k-m9db-44k-mono.mp3"), 6); }, false, false},
    {"a short song", [] { return Fixture("layer3_crc_44k_joint.mp3"); }, false, false},
    {"layer II", [] { return Repeated(Fixture("layer2_crc_48k_stereo.mp2"), 20); }, false, false},
};

TEST(EndingAhead, TakenWhereTheFramesAreTheAnalysissAndThenTheSameAsMeasuredAfter) {
    for (const TCase& c : Cases) {
        const Bytes bytes = c.Make();
        for (const int aggressivity : {0, 2}) {
            TAnalysisOptions options;
            options.TrimAggressivity = aggressivity;
            const std::string name =
                std::string(c.Name) + ", trim level " + std::to_string(aggressivity);
            const TEndings e = BothEndings(bytes, options, QuietCaller());
            ExpectSameEnding(e, name);
            // The flags bind one way: true demands that the ending was taken, false leaves it open
            // and relies on the comparison above.
            if (aggressivity == 0 ? c.Taken : c.TakenVeryAggressive) {
                EXPECT_TRUE(e.Taken) << name;
            }
        }
    }
}

TEST(EndingAhead, RealFilesEndAsMeasuredAfterTheAnalysis) {
    const test::TCorpusFiles files = test::CorpusFilesWith({".mp3", ".mp2", ".wav"});
    if (files.Paths.empty()) GTEST_SKIP() << files.Missing;
    int taken = 0;
    for (const auto& path : files.Paths) {
        const Bytes bytes = test::ReadFileBytes(path.string());
        if (bytes.empty()) continue;
        TEndings e;
        try {
            e = BothEndings(bytes, {}, QuietCaller());
        } catch (const TUserError&) {
            continue; // no stream the analysis takes
        }
        ExpectSameEnding(e, path.string());
        // Counts the files whose ending was taken. At zero the loop would have compared the
        // ordinary measurement with itself, hence the check after it.
        taken += e.Taken;
    }
    EXPECT_GT(taken, 0);
}

class TStoppingCaller : public TCaller {
public:
    bool StopRequested() const override { return true; }
};

TEST(EndingAhead, AStopRequestedEndsItAsItEndsTheMeasurement) {
    const Bytes bytes = LongClean();
    TStoppingCaller stopping;
    // Had Take returned false instead of throwing, the fallback with its quiet caller would have
    // finished normally, so the exception shows that Take itself heeds the stop.
    EXPECT_THROW(BothEndings(bytes, {}, stopping), TUserError);
}

} // namespace
} // namespace mivelo
