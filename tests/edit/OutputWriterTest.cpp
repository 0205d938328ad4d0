/*
 * Builds MP3 and WAV sources in memory, runs edits on them through WriteOutput, and compares the
 * written bytes with the source, the size estimate and a fresh analysis. A recipe becomes bytes in
 * BuildSource, a file in a temporary folder, a model in Open and a plan in Estimate; Save hands
 * that plan to the writer, and the result is read back and opened again. Save As leaves its source
 * alone, so tests that compare both ways of saving run it first and save in place afterwards.
 * Further tests make the write fail and check what stays on disk and which window calls were
 * recorded, and the last one repeats the main comparison on real files.
 */
#include "edit/OutputWriter.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "edit/GainPlan.h"
#include "edit/SeekFrame.h"
#include "edit/SizeEstimate.h"
#include "io/WriteErrors.h"
#include "mpeg/FrameCrc.h"
#include "mpeg/LameTag.h"
#include "session/OpenFile.h"
#include "settings/SettingsModel.h"
#include "support/CorpusFiles.h"
#include "support/FileSizeLimit.h"
#include "support/FrameBuilder.h"
#include "support/StreamFixtures.h"
#include "tags/RiffWave.h"

namespace mivelo {
namespace {

using Bytes = std::vector<uint8_t>;
using test::THeaderFields;

// ---- Source files -------------------------------------------------------

struct TSourceRecipe {
    int Frames = 60;
    bool VBR = false; // bitrate indexes 9 and 10 in turn
    bool CRC = false;
    // Takes effect together with CRC. Counting starts at frame 0, so 7 with 50 frames spoils 0, 7,
    // 14 and so on to 49, eight frames.
    int WrongCRCEvery = 0; // every n-th frame carries a wrong CRC
    bool Mpeg2 = false;
    // The junk follows the last frame of each group: 5 puts it after frames 4, 9, 14 and so on.
    // GapBytes must be set too, or the gaps are empty.
    int GapEvery = 0; // junk after every n-th frame
    uint32_t GapBytes = 0;
    uint32_t JunkBefore = 0;
    const char* SeekTag = nullptr; // a "Xing" or "Info" frame before the audio
    bool ID3v2 = false;
    bool RIFF = false;
    bool RIFFChunks = false; // "fact" and "LIST" before "data", as ffmpeg writes
    // Must not exceed the size of one built frame, because that many bytes are copied from the
    // front of a whole one.
    uint32_t Incomplete = 0; // bytes of a truncated last frame
    bool Lyrics3 = false;
    bool APE = false;
    bool APEFirst = false; // APE, Lyrics3, ID3v1 as common taggers write them
    bool ID3v1 = false;
};

// Gives frame i its header fields. With VBR, even frames keep the bitrate index and odd ones take
// the next: 9, 10, 9, 10 for MPEG-1 and 8, 9, 8, 9 for MPEG-2.
THeaderFields FieldsOf(const TSourceRecipe& recipe, int i) {
    THeaderFields f;
    f.HasCRC = recipe.CRC;
    if (recipe.Mpeg2) {
        f.Version = VersionMpeg2;
        f.BitrateIndex = 8;
    }
    if (recipe.VBR) f.BitrateIndex = static_cast<uint8_t>(f.BitrateIndex + i % 2);
    return f;
}

// Appends the highest byte first, by shifts of 24, 16, 8 and 0, so 7 becomes 0, 0, 0, 7.
void PutBE32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// An ID3v2.3 tag with a TLEN frame of six digits and a title, 100 bytes.
Bytes ID3v2WithTLEN() {
    // The frames are gathered apart and then laid over a zeroed tag. TLEN takes 17 bytes and TIT2
    // takes 16, so after the 10-byte header 33 bytes are used and the remaining 57 stay as
    // padding.
    Bytes frames;
    const auto frame = [&](const char* id, const std::string& text) {
        frames.insert(frames.end(), id, id + 4);
        // The frame size counts the encoding byte as well as the text: "123456" is stored with
        // size 7.
        PutBE32(frames, static_cast<uint32_t>(text.size()) + 1);
        frames.push_back(0);
        frames.push_back(0);
        frames.push_back(0); // ISO-8859-1
        frames.insert(frames.end(), text.begin(), text.end());
    };
    frame("TLEN", "123456");
    frame("TIT2", "Title");
    // The last four bytes are the tag size without this header, seven bits to a byte. 90 fits in
    // the lowest one, and 10 + 90 gives the 100 bytes allocated below.
    const uint8_t header[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 90};
    Bytes tag(100, 0);
    std::copy(std::begin(header), std::end(header), tag.begin());
    std::copy(frames.begin(), frames.end(), tag.begin() + sizeof header);
    return tag;
}

// The six digits count the body alone, not themselves or the end marker. The body is 21
// characters, so the block is the body, "000021" and "LYRICS200", 36 bytes in all.
Bytes Lyrics3Block() {
    std::string body = "LYRICSBEGININD0000210";
    const std::string size = std::to_string(body.size());
    std::string block = body + std::string(6 - size.size(), '0') + size + "LYRICS200";
    return Bytes(block.begin(), block.end());
}

// A 32-byte header, 19 bytes of item data and a 32-byte footer, 83 bytes in all. Both ends carry
// the marker and leave their other fields zero.
Bytes APEBlock() {
    Bytes b;
    const std::string marker = "APETAGEX";
    b.insert(b.end(), marker.begin(), marker.end());
    b.resize(32, 0);
    const std::string item = "item-data-item-data";
    b.insert(b.end(), item.begin(), item.end());
    b.insert(b.end(), marker.begin(), marker.end());
    b.resize(b.size() + 24, 0);
    return b;
}

// Lays the parts out in file order: RIFF header, ID3v2 tag, junk, seek frame, audio with gaps,
// truncated frame, then the trailing tags. The order matters because the analysis looks for tags
// at the ends of the file.
Bytes BuildSource(const TSourceRecipe& recipe) {
    Bytes audio;
    audio.resize(recipe.JunkBefore, 0);
    if (recipe.SeekTag) {
        // The seek frame is built without CRC and without VBR whatever the recipe says; it follows
        // the recipe in the MPEG version alone.
        const Bytes x =
            test::XingFrame(FieldsOf({.CRC = false, .Mpeg2 = recipe.Mpeg2}, 0), recipe.SeekTag);
        audio.insert(audio.end(), x.begin(), x.end());
    }
    for (int i = 0; i < recipe.Frames; ++i) {
        Bytes f = test::LoudFrame(FieldsOf(recipe, i), static_cast<uint8_t>(i));
        // Bytes 4 and 5 hold the CRC, right after the four header bytes. XOR with a nonzero value
        // is certain to change the byte, so a CRC that was correct cannot stay so by chance.
        if (recipe.CRC && recipe.WrongCRCEvery && i % recipe.WrongCRCEvery == 0) f[5] ^= 0x5A;
        audio.insert(audio.end(), f.begin(), f.end());
        if (recipe.GapEvery && i % recipe.GapEvery == recipe.GapEvery - 1)
            audio.resize(audio.size() + recipe.GapBytes, 0);
    }
    if (recipe.Incomplete) {
        // Built as the frame that would come next, so the VBR alternation carries on into the
        // truncated one.
        const Bytes f = test::LoudFrame(FieldsOf(recipe, recipe.Frames), 99);
        audio.insert(audio.end(), f.begin(), f.begin() + recipe.Incomplete);
    }
    Bytes file;
    Bytes data;
    // The ID3v2 tag goes in with the audio, so in a WAV source it lies inside the data chunk and
    // counts toward the size in the header. The trailing tags are appended later and do not count.
    if (recipe.ID3v2) data = ID3v2WithTLEN();
    data.insert(data.end(), audio.begin(), audio.end());
    if (recipe.RIFF) {
        file.resize(RIFFHeaderLength);
        BuildRIFFHeader(file.data(), true, 44100, static_cast<uint32_t>(data.size()), 10, 1000);
        if (recipe.RIFFChunks) {
            const uint8_t chunks[] = {'f', 'a', 'c', 't', 4, 0, 0, 0,   1,   2,   3,   4,   'L',
                                      'I', 'S', 'T', 6,   0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S'};
            // Goes in before the last 8 bytes of the header, which are the "data" id and its size.
            // The two chunks take 12 and 14 bytes, so the audio starts 26 bytes later.
            file.insert(file.begin() + RIFFHeaderLength - 8, std::begin(chunks), std::end(chunks));
        }
    }
    file.insert(file.end(), data.begin(), data.end());
    const Bytes lyrics3 = recipe.Lyrics3 ? Lyrics3Block() : Bytes{};
    const Bytes ape = recipe.APE ? APEBlock() : Bytes{};
    for (const Bytes* block :
         recipe.APEFirst ? std::array{&ape, &lyrics3} : std::array{&lyrics3, &ape})
        file.insert(file.end(), block->begin(), block->end());
    // ID3v1 has to be the very last thing in the file, because readers look for it in the final
    // 128 bytes.
    if (recipe.ID3v1) {
        const Bytes t = test::ID3v1Tag("Old Title", 17);
        file.insert(file.end(), t.begin(), t.end());
    }
    return file;
}

// ---- Running the writer ---------------------------------------------------

struct TEdit {
    // Frames to cut from each end: 50 frames with Begin 10 and End 5 leave source frames 10 to 44.
    int32_t Begin = 0, End = 0;
    // Gain is in steps of the global gain field, so 2 raises a stored gain of 100 to 102.
    int Gain = 0, FadeIn = 0, FadeOut = 0;
    int TagsEnabled = 1;
};

// The analysis takes its options from the settings. A test that changes settings must pass the
// same ones here as to Save, or the model and the plan rest on different choices.
TFileModel Open(const std::string& path, const TSettings& s = {}) {
    return OpenFile(path, AnalysisOptionsFrom(s), QuietCaller());
}

// The plan inside the result is the one Save gives to WriteOutput, so comparing the output with
// the estimate checks the writer against its own plan.
TSizeEstimate Estimate(const TFileModel& m, const TSettings& s, const TEdit& e) {
    TSizeEstimate est;
    EstimateOutput(est, m, s, e.Begin, e.End, e.TagsEnabled, {}, {e.Gain, e.FadeIn, e.FadeOut});
    return est;
}

// What a window sees of a write: the writer's hooks as they are called, then
// what it does with the file the result leaves.
struct TRecordingWindow {
    std::vector<std::string> Calls;
    // The hooks hold a pointer to this window, so it has to outlive the write they are passed to.
    TWriteHooks Hooks() {
        TWriteHooks hooks;
        hooks.StopPreview = [this] { Calls.push_back("stop"); };
        hooks.OutputBegins = [this] { Calls.push_back("disable"); };
        return hooks;
    }
    // Turns the writer's verdict into the call a window would make. "enable" undoes "disable", so
    // it is recorded just when the output had begun; a write that ended before that has nothing to
    // undo.
    void Ended(TAfterWrite after) {
        if (after == TAfterWrite::CloseFile) Calls.push_back("close");
        if (after == TAfterWrite::ModelUpdated) Calls.push_back("updated");
        if (after == TAfterWrite::FileAsItWas && Began()) Calls.push_back("enable");
    }
    bool Began() const { return std::find(Calls.begin(), Calls.end(), "disable") != Calls.end(); }
};

// Save (outputPath empty) or Save As, as the commands call the writer.
TWriteResult Save(TFileModel& m, const TSettings& s, const TEdit& e,
                  const std::string& outputPath = {}, TRecordingWindow* window = nullptr) {
    // Planned from the model as it stands, so a second Save on a kept model works from the layout
    // the first one left.
    const TSizeEstimate est = Estimate(m, s, e);
    const TWriteHooks hooks = window ? window->Hooks() : TWriteHooks{};
    const TWriteTarget target = SaveTarget(m, s, outputPath);
    try {
        const TWriteResult result = WriteOutput(m, s, est.Plan, target, QuietCaller(), hooks);
        if (window) window->Ended(result.Action);
        return result;
    } catch (...) {
        // A failure before OutputBegins adds no closing call and leaves "stop" alone in the list.
        // After that point the target decides what becomes of the file. The exception goes on to
        // the test either way.
        if (window && window->Began()) window->Ended(AfterFailedWrite(target));
        throw;
    }
}

TSettings Defaults() {
    TSettings s;
    SetDefaults(s);
    return s;
}

// The bytes of frame j of a model.
Bytes FrameBytes(const Bytes& file, const TFileModel& m, int32_t j) {
    const auto& f = m.Frames[j];
    return Bytes(file.begin() + f.Offset, file.begin() + f.Offset + f.Size);
}

// GoogleTest makes a new object for each test, so each gets its own temporary folder and the fixed
// names such as in.mp3 do not collide.
class OutputWriter : public ::testing::Test {
protected:
    test::TTempDir dir;
    std::string Put(const std::string& name, const Bytes& bytes) { return dir.Write(name, bytes); }
    std::string PathOf(const std::string& name) const { return (dir.Path() / name).string(); }
};

// ---- Frames byte for byte, gains and CRCs ----------------------------------

TEST_F(OutputWriter, SaveAsWithoutGainCopiesFramesByteForByte) {
    // The wrong CRCs at frames 14, 21, 28, 35 and 42 fall inside the range that is kept. A copy
    // that repaired them would differ from the source and fail.
    const Bytes source = BuildSource({.Frames = 50, .CRC = true, .WrongCRCEvery = 7});
    const std::string in = Put("in.mp3", source);
    TFileModel m = Open(in);
    ASSERT_EQ(m.FrameCount, 50);
    ASSERT_GT(m.CRCErrorCount, 0);
    const TSettings s = Defaults();
    Save(m, s, {.Begin = 10, .End = 5}, PathOf("out.mp3"));
    const Bytes out = test::ReadFileBytes(PathOf("out.mp3"));
    const TFileModel o = Open(PathOf("out.mp3"));
    ASSERT_EQ(o.FrameCount, 35);
    for (int32_t j = 0; j < 35; ++j)
        EXPECT_EQ(FrameBytes(out, o, j), FrameBytes(source, m, j + 10)) << "frame " << j;
}

// A gain change alters bits the CRC covers, so a correct CRC must be computed anew. A wrong one
// has to stay as it was, or the save would hide damage the source already had.
TEST_F(OutputWriter, GainChangeRenewsOnlyCorrectCRCs) {
    const Bytes source = BuildSource({.Frames = 40, .CRC = true, .WrongCRCEvery = 3});
    const std::string in = Put("in.mp3", source);
    TFileModel m = Open(in);
    const TSettings s = Defaults();
    const TEdit edit{.Gain = 2, .FadeIn = 1};
    Save(m, s, edit, PathOf("out.mp3"));
    const Bytes out = test::ReadFileBytes(PathOf("out.mp3"));
    const TFileModel o = Open(PathOf("out.mp3"));
    ASSERT_EQ(o.FrameCount, 40);
    for (int32_t j = 0; j < 40; ++j) {
        Bytes expected = FrameBytes(source, m, j);
        const bool wrong = j % 3 == 0;
        // Recomputed for each frame, because the fade makes the step count depend on the frame's
        // position.
        const int steps = FrameGainSteps(m.FirstHeader, j, 40, 40, 1, 0, 2, s.ComboBoxFadeDepth);
        // With zero steps the frame would be a plain copy and the comparison would say nothing
        // about renewed CRCs.
        ASSERT_NE(steps, 0);
        // Skips the 4 header bytes and the 2 CRC bytes, so the side information is what gets
        // adjusted.
        AdjustGlobalGain(expected.data() + 6, static_cast<uint32_t>(expected.size() - 6),
                         m.FirstHeader, steps);
        const Bytes got = FrameBytes(out, o, j);
        // Everything but the CRC is the source's frame with the gains shifted.
        EXPECT_TRUE(std::equal(got.begin() + 6, got.end(), expected.begin() + 6)) << j;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 4, expected.begin())) << j;
        const uint16_t correct =
            FrameCRC(o.FirstHeader, got.data(), static_cast<uint32_t>(got.size()));
        // Both stored bytes must be the source's own, and they must still disagree with the CRC of
        // the changed frame.
        if (wrong) {
            EXPECT_EQ(got[4], source[m.Frames[j].Offset + 4]) << j;
            EXPECT_EQ(got[5], source[m.Frames[j].Offset + 5]) << j;
            EXPECT_NE(StoredCRC(got.data()), correct) << j;
        } else {
            EXPECT_EQ(StoredCRC(got.data()), correct) << j;
        }
    }
}

// A LAME stream with CRCs whose frames switch between mono, joint stereo,
// dual channel and stereo: each frame's gains lie where its own mode puts
// them. (Gains placed by the first frame's mode gave +8 to +9.3 dB for +3 dB
// and damaged the side information; mp3gain's +2 steps are byte-identical.)
TEST_F(OutputWriter, GainFollowsEachFramesChannelMode) {
    const Bytes source =
        test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/layer3-mode-switch-crc-44k.mp3");
    TSettings s = Defaults();
    s.CheckBoxCloseAfterSave = false;
    TFileModel m = Open(Put("in.mp3", source), s);
    ASSERT_EQ(m.FrameCount, 55);
    ASSERT_EQ(m.CRCErrorCount, 0);
    std::set<int> modes;
    // The top two bits of the fourth header byte are the channel mode, a value from 0 to 3.
    for (int32_t j = 0; j < m.FrameCount; ++j) modes.insert(source[m.Frames[j].Offset + 3] >> 6);
    ASSERT_EQ(modes.size(), 4u) << "the fixture switches between all four modes";

    Save(m, s, {.Gain = 2}, PathOf("out.mp3"));
    const Bytes out = test::ReadFileBytes(PathOf("out.mp3"));
    const TFileModel o = Open(PathOf("out.mp3"), s);
    ASSERT_EQ(o.FrameCount, 55);
    EXPECT_EQ(o.CRCErrorCount, 0);
    for (int32_t j = 0; j < 55; ++j) {
        const Bytes before = FrameBytes(source, m, j), after = FrameBytes(out, o, j);
        const auto size = static_cast<uint32_t>(before.size());
        std::vector<int> expected = test::FrameGains(before.data(), size);
        // A gain of 0 stays 0, and the field stops at 255: 100 becomes 102, while 254 becomes 255.
        for (int& g : expected) g = g == 0 ? 0 : std::min(g + 2, 255);
        EXPECT_EQ(test::FrameGains(after.data(), size), expected) << "frame " << j;
        EXPECT_EQ(test::WithoutGainsAndCRC(after.data(), size),
                  test::WithoutGainsAndCRC(before.data(), size))
            << "frame " << j;
    }
    // The Save As left in.mp3 alone, so m still describes it and can serve for the same edit in
    // place.
    Save(m, s, {.Gain = 2});
    EXPECT_EQ(test::ReadFileBytes(PathOf("in.mp3")), out) << "in place";
}

// ---- A table of edits: size, wrappers, seek frame, in place = Save As -------

struct TEditCase {
    const char* Name;
    TSourceRecipe Source;
    TEdit Edit;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It is called
    // once, on top of the defaults.
    void (*Adjust)(TSettings&);
};

void NoChange(TSettings&) {}

// GoogleTest picks this up to print a parameter; without it a failing case would be shown as raw
// bytes of the struct.
void PrintTo(const TEditCase& c, std::ostream* os) {
    *os << c.Name;
}

// Each row runs as a test of its own. Fields a row does not name keep their defaults, so "tags and
// trims" is 60 MPEG-1 frames at one bitrate, cut to 45. Names must stay distinct after punctuation
// is replaced, because they become test names.
const TEditCase EditCases[] = {
    {"tags and trims", {.ID3v2 = true, .ID3v1 = true}, {.Begin = 10, .End = 5}, NoChange},
    {"cleanup on, junk",
     {.GapEvery = 5, .GapBytes = 7, .JunkBefore = 30, .ID3v2 = true},
     {.Begin = 3, .End = 4},
     NoChange},
    {"cleanup off, junk",
     {.GapEvery = 5, .GapBytes = 7, .JunkBefore = 30, .ID3v2 = true},
     {.Begin = 3, .End = 4},
     [](TSettings& s) { s.CheckBoxCleanup = false; }},
    {"cleanup off, junk after the last frame",
     {.GapEvery = 3, .GapBytes = 3},
     {.Begin = 0, .End = 6},
     [](TSettings& s) { s.CheckBoxCleanup = false; }},
    {"ID3 remove", {.ID3v1 = true}, {.Begin = 1}, [](TSettings& s) { s.RadioButtonID3Remove = 0; }},
    {"ID3 from the file name",
     {.ID3v2 = true},
     {.End = 2},
     [](TSettings& s) { s.RadioButtonID3Remove = 2; }},
    {"ID3 from the file name over a tag",
     {.ID3v1 = true},
     {},
     [](TSettings& s) {
         // This choice builds the tag from the file name, which is why the test stores its source
         // as "Artist - Title.mp3". The source's own tag differs, so the new one has something to
         // replace.
         s.RadioButtonID3Remove = 2;
         s.CheckBoxID3UpdateGenre = 1;
         s.ComboBoxID3Genre = 3;
     }},
    {"tags off", {.ID3v2 = true, .ID3v1 = true}, {.Begin = 2, .TagsEnabled = 0}, NoChange},
    {"ID3v2 dropped",
     {.ID3v2 = true},
     {.Begin = 2},
     [](TSettings& s) { s.CheckBoxKeepID3v2 = false; }},
    {"WAV output",
     {.ID3v2 = true, .ID3v1 = true},
     {.Begin = 4},
     [](TSettings& s) { s.CheckBoxSaveWAV = true; }},
    {"WAV source to MP3", {.ID3v2 = true, .RIFF = true}, {.End = 3}, NoChange},
    {"WAV with fact and LIST chunks to MP3",
     {.RIFF = true, .RIFFChunks = true},
     {.End = 3},
     NoChange},
    {"WAV with fact and LIST chunks to WAV",
     {.ID3v2 = true, .RIFF = true, .RIFFChunks = true},
     {.Begin = 3, .Gain = 1},
     [](TSettings& s) { s.CheckBoxSaveWAV = true; }},
    {"WAV source to WAV",
     {.ID3v2 = true, .RIFF = true},
     {.Begin = 3},
     [](TSettings& s) { s.CheckBoxSaveWAV = true; }},
    {"silence both ends",
     {.ID3v2 = true, .ID3v1 = true},
     {.Begin = 2, .End = 2},
     [](TSettings& s) {
         s.ComboBoxAddSilenceBeginning = 2;
         s.ComboBoxAddSilenceEnd = 1;
     }},
    {"VBR, new seek frame", {.Frames = 300, .VBR = true, .ID3v2 = true}, {}, NoChange},
    {"VBR, new seek frame, trimmed with silence",
     {.Frames = 300, .VBR = true, .ID3v2 = true, .ID3v1 = true},
     {.Begin = 20, .End = 10},
     [](TSettings& s) { s.ComboBoxAddSilenceBeginning = 11; }},
    {"VBR, kept Xing frame",
     {.Frames = 80, .VBR = true, .SeekTag = "Xing"},
     {.Begin = 5},
     NoChange},
    {"VBR, Xing replaced by a new one",
     {.Frames = 300, .VBR = true, .SeekTag = "Xing"},
     {.End = 5},
     [](TSettings& s) { s.CheckBoxKeepExtraInfo = false; }},
    {"CBR, kept Info frame, whole", {.SeekTag = "Info", .ID3v1 = true}, {}, NoChange},
    {"CBR, kept Info frame, trimmed", {.SeekTag = "Info"}, {.Begin = 7}, NoChange},
    {"MPEG-2 VBR without seek frame",
     {.Frames = 300, .VBR = true, .Mpeg2 = true},
     {.Begin = 1},
     NoChange},
    {"incomplete last frame kept",
     {.Incomplete = 100, .ID3v1 = true},
     {.Begin = 1},
     [](TSettings& s) { s.CheckBoxRemoveLastFrame = false; }},
    {"incomplete last frame kept, gain",
     {.Incomplete = 100, .ID3v1 = true},
     {.Begin = 1, .Gain = 3},
     [](TSettings& s) { s.CheckBoxRemoveLastFrame = false; }},
    {"incomplete last frame dropped", {.Incomplete = 100, .ID3v1 = true}, {.Begin = 1}, NoChange},
    {"Lyrics3 and APE",
     {.ID3v2 = true, .Lyrics3 = true, .APE = true, .ID3v1 = true},
     {.Begin = 9, .Gain = -2},
     NoChange},
    {"Lyrics3 and APE, grows",
     {.Lyrics3 = true, .APE = true, .ID3v1 = true},
     {},
     [](TSettings& s) { s.ComboBoxAddSilenceEnd = 3; }},
    {"APE before Lyrics3",
     {.ID3v2 = true, .Lyrics3 = true, .APE = true, .APEFirst = true, .ID3v1 = true},
     {.Begin = 9, .Gain = -2},
     NoChange},
    {"APE before Lyrics3, grows",
     {.Lyrics3 = true, .APE = true, .APEFirst = true},
     {},
     [](TSettings& s) { s.ComboBoxAddSilenceEnd = 3; }},
    {"gain and fades with CRCs",
     {.Frames = 120, .CRC = true, .WrongCRCEvery = 5, .ID3v2 = true},
     {.Begin = 3, .Gain = 4, .FadeIn = 3, .FadeOut = 2},
     NoChange},
};

class OutputWriterEdits : public ::testing::TestWithParam<TEditCase> {};

// Runs one row both ways. The Save As output is checked against the estimate and a fresh analysis,
// and then serves as the expected result for the save in place.
TEST_P(OutputWriterEdits, SizesWrappersSeekFrameAndInPlace) {
    const TEditCase& c = GetParam();
    test::TTempDir dir;
    TSettings s = Defaults();
    s.CheckBoxCloseAfterSave = false;
    // Has to come before Open, since cleanup and the handling of the last frame may already shape
    // the analysis.
    c.Adjust(s);
    const Bytes source = BuildSource(c.Source);
    const std::string in = dir.Write("Artist - Title.mp3", source);
    const std::string saved = (dir.Path() / "saved.mp3").string();

    TFileModel m = Open(in, s);
    EXPECT_EQ(m.JunkBeforeAudio, c.Source.JunkBefore > 0);
    if (c.Source.RIFF) {
        // The header reaches up to the audio data, so the extra chunks count: 12 bytes of "fact"
        // and 14 of "LIST" make 26.
        EXPECT_EQ(m.RIFFHeaderSize, RIFFHeaderLength + (c.Source.RIFFChunks ? 26 : 0));
    }
    // Taken before anything is written, so the size and frame count are true predictions.
    const TSizeEstimate est = Estimate(m, s, c.Edit);
    ASSERT_TRUE(est.Valid);
    const TWriteResult r = Save(m, s, c.Edit, saved);
    const Bytes out = test::ReadFileBytes(saved);
    EXPECT_EQ(out.size(), est.OutputSize);
    EXPECT_EQ(r.OutputFrames, est.OutputFrames);
    EXPECT_EQ(test::ReadFileBytes(in), source) << "Save As changed its source";

    const TFileModel o = Open(saved, s);
    EXPECT_EQ(o.FrameCount, est.OutputFrames);
    uint32_t id3v2 = 0;
    if (est.WAVOutput) {
        // Stops the test on a short output before the fixed offsets below read past its end.
        ASSERT_GE(out.size(), 58u);
        EXPECT_EQ(std::memcmp(out.data(), "RIFF", 4), 0);
        uint32_t riffSize, dataSize;
        // RIFF sizes are little-endian, and copying the bytes straight into an integer reads them
        // right on a little-endian host.
        std::memcpy(&riffSize, &out[4], 4);
        // The data chunk follows the LIST and id3 chunks a save carries.
        ASSERT_GE(o.RIFFHeaderSize, 58u);
        EXPECT_EQ(std::memcmp(&out[o.RIFFHeaderSize - 8], "data", 4), 0);
        std::memcpy(&dataSize, &out[o.RIFFHeaderSize - 4], 4);
        // The RIFF size leaves out its own id and size field, 8 bytes. The data size runs to the
        // end of the file, so whatever follows the audio is counted in it.
        EXPECT_EQ(riffSize, out.size() - 8);
        EXPECT_EQ(dataSize, out.size() - o.RIFFHeaderSize);
        // The tag is the id3 chunk's: as in an MP3 output.
        EXPECT_EQ(static_cast<uint32_t>(o.ID3v2.Size), est.ID3v2Length);
        EXPECT_EQ(o.ID3v2InRIFFChunk, est.ID3v2Length > 0);
        EXPECT_EQ(o.RIFFListLength, m.RIFFListLength);
    } else {
        EXPECT_EQ(o.RIFFHeaderSize, 0u);
        id3v2 = static_cast<uint32_t>(o.ID3v2.Size);
        EXPECT_EQ(id3v2, est.ID3v2Length);
        if (id3v2 > 0 && o.ID3v2.TLENLength == 6) {
            const std::string tlen(reinterpret_cast<const char*>(&out[o.ID3v2.TLENOffset]), 6);
            // The new length is padded with zeros to the six digits already there, so the tag
            // keeps its size: 1175 ms is written as 001175.
            const std::string ms = std::to_string(FramesToMs(m.FirstHeader, est.OutputFrames));
            EXPECT_EQ(tlen, std::string(6 - ms.size(), '0') + ms);
        }
    }
    EXPECT_EQ(o.ID3v1Size, est.ID3v1Length);
    EXPECT_EQ(o.APETagSize, m.APETagSize);
    EXPECT_EQ(o.Lyrics3Size, m.Lyrics3Size);
    EXPECT_EQ(o.LastFrameIncomplete, est.Plan.IncompleteLast) << "a tag taken for audio";
    if (o.APETagSize > 0 && o.Lyrics3Size > 0) {
        EXPECT_EQ(o.APETagOffset < o.Lyrics3Offset, m.APETagOffset < m.Lyrics3Offset)
            << "the trailing blocks keep their order";
    }
    // A block that is absent has size 0 and gives an empty result on both sides, so the
    // comparisons below need no condition.
    const auto blockOf = [](const Bytes& b, uint32_t at, uint32_t n) {
        return Bytes(b.begin() + at, b.begin() + at + n);
    };
    EXPECT_EQ(blockOf(out, o.APETagOffset, o.APETagSize),
              blockOf(source, m.APETagOffset, m.APETagSize));
    EXPECT_EQ(blockOf(out, o.Lyrics3Offset, o.Lyrics3Size),
              blockOf(source, m.Lyrics3Offset, m.Lyrics3Size));
    EXPECT_EQ(o.HasVBRHeader, est.SeekFrameSize > 0);
    // The fields are checked for VBR sources. An Info frame kept from a CBR source passes with the
    // size and presence checks above.
    if (o.HasVBRHeader && IsVBR(m)) {
        const uint8_t* x = o.VBRFrame.data() + o.VBRFrameHeader.MainDataOffset;
        EXPECT_EQ(std::memcmp(x, "Xing", 4), 0);
        // The flags word: the three low bits announce the frame count, the byte count and the seek
        // table that follow, at offsets 8, 12 and 16.
        EXPECT_EQ(ReadBigEndian32(x + 4), 7u);
        EXPECT_EQ(ReadBigEndian32(x + 8), static_cast<uint32_t>(est.OutputFrames));
        // The audio from the seek frame on, as LAME counts it: the tags after
        // it left out (mpg123 warns "Xing stream size off by more than 1%"
        // when they are counted).
        EXPECT_EQ(ReadBigEndian32(x + 12),
                  out.size() - id3v2 - o.ID3v1Size - o.APETagSize - o.Lyrics3Size);
        // Table entries are positions in the file, so they may repeat but must not fall from one
        // percent to the next.
        for (int i = 1; i < 100; ++i) EXPECT_LE(x[16 + i - 1], x[16 + i]) << i;
        // Entry 0 is the seek frame's own size in 256ths of the file.
        EXPECT_EQ(x[16], o.VBRFrameHeader.FrameSize * 256 / out.size());
    }

    // Save in place of the same edit gives the same bytes.
    std::filesystem::create_directory(dir.Path() / "copy");
    // The same file name in another folder: rows that build the tag from the name would otherwise
    // get a different tag and different bytes.
    const std::string copy = dir.Write("copy/Artist - Title.mp3", source);
    TFileModel mc = Open(copy, s);
    const TWriteResult rc = Save(mc, s, c.Edit);
    EXPECT_EQ(rc.Value, out.size());
    // Read from the path the writer reports, since a save in place may end under another name than
    // the one opened.
    EXPECT_EQ(test::ReadFileBytes(rc.FinalPath), out);
}

INSTANTIATE_TEST_SUITE_P(Edits, OutputWriterEdits, ::testing::ValuesIn(EditCases),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so "cleanup
                             // on, junk" becomes cleanup_on__junk.
                             std::string name = info.param.Name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// ---- Seek frame of an output that is not a normal save --------------------

TEST_F(OutputWriter, CueTrackSeekFrameCountsWhatIsWritten) {
    const Bytes source = BuildSource({.Frames = 400, .VBR = true, .ID3v2 = true, .ID3v1 = true});
    TFileModel m = Open(Put("in.mp3", source));
    const TSettings s = Defaults();
    // Asks for source frames 100 to 219 without tags. The seek frame must describe these 120
    // frames and not the 400 of the source.
    TOutputRequest r;
    r.WithID3v1 = false;
    r.KeepID3v2 = false;
    r.FirstFrame = 100;
    r.FrameCount = 120;
    r.RangeLength = 120;
    TWriteTarget a;
    a.SourcePath = m.Path;
    a.OutputPath = PathOf("track.mp3");
    WriteOutput(m, s, PlanOutput(m, s, r), a, QuietCaller());
    const Bytes out = test::ReadFileBytes(a.OutputPath);
    const TFileModel o = Open(a.OutputPath);
    ASSERT_TRUE(o.HasXing);
    EXPECT_EQ(o.FrameCount, 120);
    EXPECT_EQ(o.ID3v2.Size, 0);
    const uint8_t* x = o.VBRFrame.data() + o.VBRFrameHeader.MainDataOffset;
    EXPECT_EQ(ReadBigEndian32(x + 8), 120u) << "the frames after the seek frame";
    // With no tags in the output the byte count is the whole file, seek frame included.
    EXPECT_EQ(ReadBigEndian32(x + 12), out.size());
    // Entry 50 falls on output frame 60: the seek frame and 60 frames before it.
    uint64_t pos = o.VBRFrameHeader.FrameSize;
    // Half of the 120 frames. The source has no gaps, so adding up frame sizes gives the true
    // position in the output.
    for (int j = 0; j < 60; ++j) pos += m.Frames[100 + j].Size;
    // Multiplied before dividing, with the fraction dropped, because the table stores whole 256ths
    // of the file.
    EXPECT_EQ(x[16 + 50], pos * 256 / out.size());
}

// ---- Memory target, empty output, refusals --------------------------------

TEST_F(OutputWriter, MemoryTargetHasACapacity) {
    const Bytes source = BuildSource({.ID3v2 = true, .APE = true, .ID3v1 = true});
    TFileModel m = Open(Put("in.mp3", source));
    const TSettings s = Defaults();
    TOutputRequest r;
    r.ToMemory = true;
    r.WithSeekHeader = r.WithID3v1 = r.KeepID3v2 = false;
    r.FirstFrame = 5;
    r.FrameCount = 10;
    r.RangeLength = m.FrameCount;
    r.SilenceBegin = 2;
    const TOutputPlan plan = PlanOutput(m, s, r);
    TWriteTarget a;
    a.SourcePath = m.Path;
    a.ShowProgress = false;
    // Audio alone: the APE tag stays out of the image a decoder reads.
    ASSERT_GT(m.APETagSize, 0u);
    // A frame here is 417 bytes: 128 kbit/s at 44.1 kHz gives 144 * 128000 / 44100 = 417.9, cut to
    // whole bytes. Ten of them follow two silent frames.
    const uint64_t expected = 10 * 417 + 2 * m.SilentFrameHeader.FrameSize;
    // The ten spare bytes with a known value show a write past the end without touching memory
    // outside the buffer.
    Bytes buffer(expected + 10, 0xEE);
    // One byte too small. The writer has to see this from the planned size before it stores
    // anything, as the check of the first byte shows.
    a.MemoryTarget = std::span<uint8_t>(buffer.data(), expected - 1);
    EXPECT_THROW(WriteOutput(m, s, plan, a, QuietCaller()), TUserError);
    EXPECT_EQ(buffer[0], 0xEE) << "a refused write put bytes into the buffer";
    a.MemoryTarget = std::span<uint8_t>(buffer.data(), expected);
    const TWriteResult w = WriteOutput(m, s, plan, a, QuietCaller());
    EXPECT_EQ(w.Value, expected);
    EXPECT_EQ(buffer[expected], 0xEE);
    // The silence comes first, then source frames 5 to 14 unchanged.
    EXPECT_EQ(std::memcmp(buffer.data(), m.SilentFrame.data(), m.SilentFrameHeader.FrameSize), 0);
    EXPECT_EQ(std::memcmp(&buffer[2 * m.SilentFrameHeader.FrameSize], &source[m.Frames[5].Offset],
                          10 * 417),
              0);

    // A file and a memory target together are a caller's mistake, hence an assertion error and not
    // a message for the user.
    a.OutputPath = PathOf("both.mp3");
    EXPECT_THROW(WriteOutput(m, s, plan, a, QuietCaller()), TAssertionError);
}

TEST_F(OutputWriter, EmptyOutputIsRefused) {
    TFileModel m = Open(Put("in.mp3", BuildSource({.Frames = 300, .VBR = true})));
    const TSettings s = Defaults();
    // 150 from each end removes all 300 frames. A VBR source of this length would get a new seek
    // frame, but a seek frame without audio after it must not count as an output.
    const TEdit all{.Begin = 150, .End = 150};
    EXPECT_THROW(Save(m, s, all, PathOf("out.mp3")), TUserError);
    EXPECT_FALSE(std::filesystem::exists(PathOf("out.mp3")));
    const auto before = test::ReadFileBytes(m.Path);
    EXPECT_THROW(Save(m, s, all), TUserError);
    EXPECT_EQ(test::ReadFileBytes(m.Path), before);
}

TEST_F(OutputWriter, SaveAsOntoTheSourceIsRefusedWithoutTouchingIt) {
    const Bytes source = BuildSource({});
    TFileModel m = Open(Put("in.mp3", source));
    // A hard link has another path but is the same file, so comparing path names would not notice
    // that the target is the source.
    std::filesystem::create_hard_link(m.Path, PathOf("hard.mp3"));
    const TSettings s = Defaults();
    try {
        Save(m, s, {.Begin = 5}, PathOf("hard.mp3"));
        ADD_FAILURE() << "accepted";
    } catch (const TUserError& e) {
        // Compared word for word, so a change to the message has to be made here too.
        EXPECT_STREQ(e.what(), "“另存为”无法覆盖来源文件 - 请使用“保存”代替");
    }
    EXPECT_EQ(test::ReadFileBytes(m.Path), source);
}

// ---- In place: keep open, skip, failures ------------------------------------

TEST_F(OutputWriter, SavingAgainAfterKeepingTheFileOpenReproducesIt) {
    const TSourceRecipe recipes[] = {
        {.Frames = 300,
         .VBR = true,
         .CRC = true,
         .WrongCRCEvery = 9,
         .GapEvery = 7,
         .GapBytes = 5,
         .JunkBefore = 20,
         .ID3v2 = true,
         .Lyrics3 = true,
         .APE = true,
         .ID3v1 = true},
        {.Frames = 80, .SeekTag = "Info", .Incomplete = 90, .ID3v1 = true},
    };
    // Each recipe runs with cleanup on and off, because the gaps and junk are laid out differently
    // in the output and the updated offsets must be right in both.
    for (bool cleanup : {true, false}) {
        for (const auto& recipe : recipes) {
            TSettings s = Defaults();
            s.CheckBoxCloseAfterSave = false;
            s.CheckBoxCleanup = cleanup;
            s.CheckBoxRemoveLastFrame = false;
            const std::string in = Put("song.mp3", BuildSource(recipe));
            TFileModel m = Open(in, s);
            TRecordingWindow window;
            const TWriteResult first =
                Save(m, s, {.Begin = 12, .Gain = 3, .FadeOut = 4}, {}, &window);
            EXPECT_EQ(first.Action, TAfterWrite::ModelUpdated);
            // The window is told to stop the preview before the output begins, and takes over the
            // new model at the end.
            EXPECT_EQ(window.Calls, (std::vector<std::string>{"stop", "disable", "updated"}));
            const Bytes once = test::ReadFileBytes(in);
            EXPECT_EQ(once.size(), first.Value);

            // The updated model describes the file as a fresh analysis does.
            const TFileModel fresh = Open(in, s);
            EXPECT_EQ(m.FrameCount, fresh.FrameCount);
            EXPECT_EQ(m.FileSize, fresh.FileSize);
            EXPECT_EQ(m.ID3v2.Size, fresh.ID3v2.Size);
            EXPECT_EQ(m.ID3v1Size, fresh.ID3v1Size);
            EXPECT_EQ(m.APETagOffset, fresh.APETagOffset);
            EXPECT_EQ(m.Lyrics3Offset, fresh.Lyrics3Offset);
            EXPECT_EQ(m.LastFrameIncomplete, fresh.LastFrameIncomplete);
            EXPECT_EQ(m.HasVBRHeader, fresh.HasVBRHeader);
            EXPECT_EQ(m.CRCErrorCount, fresh.CRCErrorCount);
            // Runs one past the last frame: the table ends with an extra entry whose offset marks
            // the end of the audio. It has no CRC state to compare.
            for (int32_t j = 0; j <= fresh.FrameCount; ++j) {
                EXPECT_EQ(m.Frames[j].Offset, fresh.Frames[j].Offset) << j;
                if (j < fresh.FrameCount) {
                    EXPECT_EQ(m.Frames[j].CRC, fresh.Frames[j].CRC) << j;
                }
            }

            // Works from the model the first save updated. A wrong offset or size in it would show
            // up as changed bytes.
            Save(m, s, {});
            EXPECT_EQ(test::ReadFileBytes(in), once) << "cleanup " << cleanup;
            // And a further gain change keeps correct CRCs correct.
            Save(m, s, {.Gain = -1});
            EXPECT_EQ(Open(in, s).CRCErrorCount, m.CRCErrorCount);
        }
    }
}

// Long saves share the gains of their frames out over threads, a part each,
// and join the parts' changes and stream CRCs in order: the file, the kept
// model and the LAME tag's music CRC must be what one pass gives (Save As).
TEST_F(OutputWriter, LongSavesInPartsAgreeWithOnePass) {
    // A LAME file long enough to be shared out: the fixture's audio frames
    // (with CRCs) repeated after its own tag frame.
    const Bytes lame =
        test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/lame-cbr-crc-mono.mp3");
    const TFileModel fixture = Open(Put("fixture.mp3", lame), Defaults());
    ASSERT_TRUE(fixture.HasVBRHeader);
    // Everything before the first audio frame, which includes the tag frame. The loop then appends
    // the rest of the fixture whole, pass after pass, until the file has at least 4,180,000 bytes.
    Bytes longLame(lame.begin(), lame.begin() + fixture.Frames[0].Offset);
    while (longLame.size() < 20000u * 209)
        longLame.insert(longLame.end(), lame.begin() + fixture.Frames[0].Offset, lame.end());

    const Bytes plain = BuildSource({.Frames = 20000,
                                     .VBR = true,
                                     .CRC = true,
                                     .WrongCRCEvery = 9,
                                     .GapEvery = 7,
                                     .GapBytes = 5,
                                     .ID3v1 = true});
    for (const Bytes* source : {&plain, static_cast<const Bytes*>(&longLame)}) {
        TSettings s = Defaults();
        s.CheckBoxCloseAfterSave = false;
        const std::string in = Put("long.mp3", *source);
        const std::string saved = PathOf("saved.mp3");
        TFileModel m = Open(in, s);
        // The premise of the test: a shorter source might be handled in one pass, and the
        // comparison would prove nothing about joined parts.
        ASSERT_GE(m.FrameCount, 16384);
        // Save As has to come first, since the save in place below overwrites the source it reads.
        Save(m, s, {.Gain = 3, .FadeIn = 500, .FadeOut = 700}, saved);
        const Bytes once = test::ReadFileBytes(saved);

        Save(m, s, {.Gain = 3, .FadeIn = 500, .FadeOut = 700});
        EXPECT_EQ(test::ReadFileBytes(in), once);
        const TFileModel fresh = Open(in, s);
        EXPECT_EQ(m.CRCErrorCount, fresh.CRCErrorCount);
        ASSERT_EQ(m.FrameCount, fresh.FrameCount);
        // Counted and checked once, so a shifted table gives one failure and not thousands of
        // lines.
        int mismatches = 0;
        for (int32_t j = 0; j < fresh.FrameCount; ++j)
            mismatches += m.Frames[j].Offset != fresh.Frames[j].Offset ||
                          m.Frames[j].CRC != fresh.Frames[j].CRC;
        EXPECT_EQ(mismatches, 0);
        if (source == &longLame) {
            // The tag starts after the 4 header bytes and the side information, whose size depends
            // on version and channel mode: 17 bytes for MPEG-1 mono puts it at 21.
            const uint32_t xingAt =
                4 + SideInfoSize(fresh.FirstHeader.Version, fresh.FirstHeader.Mode);
            const auto tag = ReadLameTag(once.data(), fresh.Frames[0].Offset, xingAt);
            ASSERT_TRUE(tag);
            EXPECT_TRUE(tag->TagCRCValid);
            // The music CRC covers the bytes from the first audio frame to the end of the file and
            // leaves out the tag frame itself.
            EXPECT_EQ(tag->MusicCRC, LameCRC(once.data() + fresh.Frames[0].Offset,
                                             once.size() - fresh.Frames[0].Offset));
        }
    }
}

TEST_F(OutputWriter, UnchangedInPlaceSaveLeavesFileAndDate) {
    TSettings s = Defaults();
    // The source has no ID3v1 tag, and this choice adds none, so an empty edit leaves nothing to
    // change.
    s.RadioButtonID3Remove = 0;
    const std::string in = Put("in.mp3", BuildSource({.Frames = 30}));
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, in.c_str(), old, 0), 0);
    TFileModel m = Open(in, s);
    TRecordingWindow window;
    const TWriteResult r = Save(m, s, {}, {}, &window);
    EXPECT_TRUE(r.Skipped);
    // No "disable": the writer found nothing to do before the output began, yet the window closes
    // the file as after a normal save.
    EXPECT_EQ(window.Calls, (std::vector<std::string>{"stop", "close"}));
    struct stat st {};
    ASSERT_EQ(::stat(in.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

    // The same sizes by another edit are not "nothing": 1 frame cut at the start,
    // one frame's worth of silence (same size) added at the end.
    s.ComboBoxAddSilenceEnd = 1;
    TFileModel m2 = Open(in, s);
    // Value 1 of the silence setting adds as many bytes as three frames take, which is why three
    // are cut. The sizes then match, and a skip decided by size alone would lose the edit.
    const TSizeEstimate est = Estimate(m2, s, {.Begin = 3});
    ASSERT_EQ(est.OutputSize, m2.FileSize);
    EXPECT_FALSE(Save(m2, s, {.Begin = 3}).Skipped);
}

TEST_F(OutputWriter, PreservedDateAndNameWithLength) {
    TSettings s = Defaults();
    s.CheckBoxSave_WithTime = true;
    const std::string in = Put("Song.mp3", BuildSource({.Frames = 100}));
    Put("Song (0m 02s).mp3", {1, 2, 3}); // a file the rename must not replace
    // The odd 5 nanoseconds show that the date is put back in full and not rounded to seconds.
    struct timespec old[2] = {{1200000000, 5}, {1200000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, in.c_str(), old, 0), 0);
    TFileModel m = Open(in, s);
    // 90 frames of 1152 samples at 44.1 kHz last 2.35 seconds, so the new name would be "Song (0m
    // 02s).mp3", which is taken. The save itself must still succeed under the old name.
    const TWriteResult r = Save(m, s, {.Begin = 10});
    EXPECT_EQ(r.Action, TAfterWrite::CloseFile);
    EXPECT_EQ(r.FinalPath, in) << "renamed over an existing file";
    EXPECT_EQ(test::ReadFileBytes(PathOf("Song (0m 02s).mp3")), (Bytes{1, 2, 3}));
    struct stat st {};
    ASSERT_EQ(::stat(in.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);

    std::filesystem::remove(PathOf("Song (0m 02s).mp3"));
    TFileModel again = Open(in, s);
    // The file now has 90 frames, so cutting one leaves 89, or 2.32 seconds, and the same name as
    // before. This time it is free.
    const TWriteResult r2 = Save(again, s, {.Begin = 1});
    EXPECT_EQ(r2.FinalPath, PathOf("Song (0m 02s).mp3"));
    EXPECT_TRUE(std::filesystem::exists(r2.FinalPath));
    EXPECT_FALSE(std::filesystem::exists(in));
}

using test::TFileSizeLimit;

// Each block makes the save fail for a different reason on a newly opened model, and the file is
// checked after each one. A block that spoilt the file would upset those after it.
TEST_F(OutputWriter, FailedInPlaceSaveLeavesTheSourceAsItWas) {
    TSettings s = Defaults();
    s.CheckBoxCloseAfterSave = false;
    const Bytes source = BuildSource({.Frames = 300, .VBR = true, .ID3v1 = true});
    const std::string in = Put("in.mp3", source);
    struct timespec old[2] = {{1100000000, 0}, {1100000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, in.c_str(), old, 0), 0);
    // Checks the date as well as the bytes: a file that was grown and cut back again would have
    // its old content but a new date.
    const auto unchanged = [&](const char* what) {
        EXPECT_EQ(test::ReadFileBytes(in), source) << what;
        struct stat st {};
        ASSERT_EQ(::stat(in.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1100000000) << what;
    };
    const TEdit grows{.Gain = 2}; // a new seek frame makes the file longer
    {
        TFileModel m = Open(in, s);
        ASSERT_GT(Estimate(m, s, grows).OutputSize, m.FileSize);
        TRecordingWindow window;
        // No byte may be written past the present end, so growing the file fails. The limit ends
        // with this block, before the file is checked.
        const TFileSizeLimit limit(source.size());
        try {
            Save(m, s, grows, {}, &window);
            ADD_FAILURE() << "a full disk was not reported";
        } catch (const TUserError& e) {
            // A file-size limit is no full disk: the reason, and no hint.
            const std::string text = e.what();
            EXPECT_NE(text.find(SystemErrorText(EFBIG)), std::string::npos) << text;
            EXPECT_EQ(text.find("您的磁盘已满？"), std::string::npos) << text;
        }
        // Growing the file fails before the output begins, so the window was not disabled and need
        // not close anything.
        EXPECT_EQ(window.Calls, (std::vector<std::string>{"stop"})) << "the file stays open";
    }
    unchanged("full disk");

    {
        // Another program holds the file: the view cannot be made after growing.
        TFileModel m = Open(in, s);
        // flock belongs to the open file description, so a second open in the same process
        // conflicts with the writer just as another program would.
        const int fd = ::open(in.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        EXPECT_THROW(Save(m, s, grows), TUserError);
        ::close(fd);
    }
    unchanged("locked");

    {
        // The file changed on disk since it was analysed.
        TFileModel m = Open(in, s);
        // Stands in for a change on disk: the size in the model no longer agrees with that of the
        // file.
        m.FileSize -= 1;
        EXPECT_THROW(Save(m, s, grows), TUserError);
    }
    unchanged("changed size");

    {
        // An inconsistent frame table is found before anything moves.
        TFileModel m = Open(in, s);
        // The offsets now run backwards at one place. Moving frames by such a table would
        // overwrite data not yet copied, so the check has to come first.
        std::swap(m.Frames[10], m.Frames[11]);
        EXPECT_THROW(Save(m, s, grows), TAssertionError);
    }
    unchanged("layout check");

    // Root may write to a read-only file, so the save would succeed and the test would fail for no
    // reason.
    if (::geteuid() != 0) {
        ::chmod(in.c_str(), 0444);
        TFileModel m = Open(in, s);
        EXPECT_THROW(Save(m, s, grows), TUserError);
        ::chmod(in.c_str(), 0644);
        unchanged("read-only");
    }
}

// A failed Save As leaves no partial file, and an existing target as it was.
TEST_F(OutputWriter, FullDiskDuringSaveAsLeavesNoPartialFile) {
    const Bytes source = BuildSource({.Frames = 300});
    TFileModel m = Open(Put("in.mp3", source));
    const TSettings s = Defaults();
    const Bytes old = {1, 2, 3, 4};
    const std::string kept = Put("kept.mp3", old);
    // One target that does not exist yet and one that does: the first must be absent afterwards,
    // the second must keep its four bytes.
    for (const std::string& out : {PathOf("out.mp3"), kept}) {
        TRecordingWindow window;
        {
            // Far below the 300 * 417 = 125100 bytes of audio, so the write fails partway. The
            // inner scope lifts the limit before the next round.
            const TFileSizeLimit limit(5000);
            try {
                Save(m, s, {}, out, &window);
                ADD_FAILURE() << "no error";
            } catch (const TUserError& e) {
                const std::string text = e.what();
                EXPECT_NE(text.find("写入文件出错"), std::string::npos);
                EXPECT_NE(text.find("File too large"), std::string::npos) << text;
                // A file-size limit is not a full disk.
                EXPECT_EQ(text.find("您的磁盘已满？"), std::string::npos) << text;
            }
        }
        // Unlike a save in place that cannot grow its file, this failure comes after the output
        // has begun, so the window ends by closing.
        EXPECT_EQ(window.Calls, (std::vector<std::string>{"stop", "disable", "close"}));
    }
    EXPECT_FALSE(std::filesystem::exists(PathOf("out.mp3")));
    EXPECT_EQ(test::ReadFileBytes(kept), old);
    // Nothing else was left in the folder: no temporary file.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(PathOf("")))
        ++entries;
    // The two files put there by the test, in.mp3 and kept.mp3.
    EXPECT_EQ(entries, 2u);
}

// ---- Real encoder output ---------------------------------------------------

// The disk-full hint only where the system's reason can be a full disk or
// quota; a missing folder or a refused permission keeps its plain text.
TEST_F(OutputWriter, DiskFullHintOnlyForAFullDiskOrQuota) {
    TFileModel m = Open(Put("in.mp3", BuildSource({})));
    const TSettings s = Defaults();
    std::filesystem::create_directory(dir.Path() / "folder");
    std::filesystem::create_directory(dir.Path() / "locked");
    ::chmod(PathOf("locked").c_str(), 0555);
    struct {
        const char* name;
        std::string path;
        // The errno whose system text the message must end with. The 300-letter name provokes its
        // error by exceeding the usual limit of 255 bytes.
        int error;
    } const cases[] = {
        {"missing folder", PathOf("none/out.mp3"), ENOENT},
        {"a folder", PathOf("folder"), EISDIR},
        {"name too long", PathOf(std::string(300, 'n') + ".mp3"), ENAMETOOLONG},
        {"permission", PathOf("locked/out.mp3"), EACCES},
    };
    for (const auto& c : cases) {
        if (c.error == EACCES && ::geteuid() == 0) continue; // root writes anywhere
        try {
            Save(m, s, {}, c.path);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const TUserError& e) {
            const std::string text = e.what();
            EXPECT_TRUE(text.ends_with(std::string(" - ") + std::strerror(c.error)))
                << c.name << ": " << text;
            EXPECT_EQ(text.find("您的磁盘已满？"), std::string::npos) << c.name;
        }
    }
    ::chmod(PathOf("locked").c_str(), 0755);
    // Checked on the function directly, since a full disk or an exhausted quota is hard to bring
    // about in a test.
    for (const int error : {ENOSPC, EDQUOT}) EXPECT_TRUE(MayBeFullDisk(error)) << error;
    for (const int error : {ENOENT, EISDIR, EACCES, ENAMETOOLONG, EIO, EROFS, EFBIG})
        EXPECT_FALSE(MayBeFullDisk(error)) << error;
}

TEST_F(OutputWriter, LameFileWithoutSeekFrameGetsOne) {
    const Bytes lame =
        test::ReadFileBytes(std::string(MIVELO_TEST_DATA) + "/edit-vbr-32k-mono.mp3");
    TSettings s = Defaults();
    TFileModel withXing = Open(Put("lame.mp3", lame), s);
    ASSERT_TRUE(withXing.HasXing);
    ASSERT_TRUE(IsVBR(withXing));
    // The same audio without its Xing frame.
    const Bytes bare(lame.begin() + withXing.Frames[0].Offset, lame.end());
    // Cut at the first audio frame, which drops the Xing frame and whatever preceded it.
    const std::string in = Put("bare.mp3", bare);
    TFileModel m = Open(in, s);
    ASSERT_FALSE(m.HasVBRHeader);
    Save(m, s, {}, PathOf("as.mp3"));
    const Bytes as = test::ReadFileBytes(PathOf("as.mp3"));
    // The output grows by exactly the new seek frame; the audio and what follows it keep their
    // length.
    EXPECT_EQ(as.size(), bare.size() + m.NewVBRHeader.FrameSize);
    // In place: every frame moves toward the end, last first.
    Save(m, s, {});
    EXPECT_EQ(test::ReadFileBytes(in), as);
    const TFileModel o = Open(in, s);
    EXPECT_TRUE(o.HasXing);
    // The seek frame is not counted as audio, so the count equals that of the file with its own
    // Xing frame.
    EXPECT_EQ(o.FrameCount, withXing.FrameCount);
}

} // namespace
} // namespace mivelo

namespace mivelo {
namespace {

// Every real-world file the analysis accepts: Save As writes exactly the
// estimate, and Save in place writes the same bytes.
TEST(OutputWriterCorpus, SaveAsAndInPlaceAgreeOnRealFiles) {
    const test::TCorpusFiles files = test::CorpusFilesWith({".mp3", ".wav"});
    MIVELO_SKIP_WITHOUT(files);
    TSettings s = Defaults();
    s.CheckBoxCloseAfterSave = false;
    // One edit that changes nothing by itself, and one that trims, shifts gains and fades at once.
    const TEdit edits[] = {{}, {.Begin = 1, .End = 1, .Gain = 1, .FadeIn = 2}};
    int saved = 0;
    for (const auto& path : files.Paths) {
        for (const TEdit& edit : edits) {
            // A new folder for each edit, because the save in place changes the copy and may
            // rename it.
            test::TTempDir dir;
            const Bytes source = test::ReadFileBytes(path.string());
            const std::string in = dir.Write(path.filename().string(), source);
            TFileModel m;
            try {
                m = Open(in, s);
            } catch (const std::exception&) {
                // Opening does not depend on the edit, so the second one would fail in the same
                // way.
                break; // not a file the program edits
            }
            // At least one frame has to remain, or the writer refuses the output: the second edit
            // needs three frames.
            if (m.FrameCount < edit.Begin + edit.End + 1) continue;
            const std::string out = (dir.Path() / "out.mp3").string();
            const TSizeEstimate est = Estimate(m, s, edit);
            Save(m, s, edit, out);
            const Bytes written = test::ReadFileBytes(out);
            EXPECT_EQ(written.size(), est.OutputSize) << path;
            // The analysis wants 5 frames at least.
            if (est.OutputFrames >= 5) {
                EXPECT_EQ(Open(out, s).FrameCount, est.OutputFrames) << path;
            }
            // Opened anew so that the save in place starts from an analysis of its own and not
            // from a model already used for a write.
            TFileModel again = Open(in, s);
            const TWriteResult r = Save(again, s, edit);
            EXPECT_EQ(test::ReadFileBytes(r.FinalPath), written) << path;
            ++saved;
        }
    }
    // Without this the test would pass even if Open had rejected each file and nothing had been
    // compared.
    EXPECT_GT(saved, 10);
}

} // namespace
} // namespace mivelo
