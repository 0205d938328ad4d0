// Some writers put a WAV file's id3 and LIST chunks after its data chunk.
// Opening such a file reads them there (the audio ends with the data chunk),
// a WAV output carries them in its header, an MP3 output has the ID3v2 tag
// in front; verify and the window's proof find them and say the saves kept
// them. Malformed chunk sizes read nothing outside the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/ProofTags.h"
#include "edit/Verify.h"
#include "mpeg/AnalyseFile.h"
#include "session/EditSession.h"
#include "support/CliRun.h"
#include "support/FaultCampaign.h"
#include "support/StreamFixtures.h"
#include "tags/RiffWave.h"

namespace mivelo {
namespace {

using TBytes = std::vector<uint8_t>;
using test::Quoted;

void Append(TBytes& to, const std::string& text) {
    to.insert(to.end(), text.begin(), text.end());
}
void Append(TBytes& to, const TBytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}
void Little32(TBytes& to, uint32_t v) {
    for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TBytes Chunk(const char* id, const TBytes& contents, bool pad = true) {
    TBytes c;
    Append(c, std::string(id, 4));
    Little32(c, static_cast<uint32_t>(contents.size()));
    Append(c, contents);
    if (pad && (contents.size() & 1)) c.push_back(0);
    return c;
}

TBytes ListChunk() {
    TBytes info;
    Append(info, "INFOIART");
    Little32(info, 7);
    Append(info, "Artist");
    info.push_back(0);
    info.push_back(0); // the text's padding byte
    return Chunk("LIST", info);
}

// The title tag a tagger writes, odd-sized so that its chunk is padded.
TBytes Tag() {
    return test::ID3v2Tag("After the data", 301);
}

uint32_t Len(const TBytes& b) {
    return static_cast<uint32_t>(b.size());
}

struct TWave {
    TBytes Bytes;
    size_t DataEnd = 0; // where the data chunk's contents end
};

// RIFF/WAVE with an MP3 data chunk of audio, then the chunks after it.
TWave Wave(const TBytes& audio, const std::vector<TBytes>& after, bool padData = true) {
    TFileModel m;
    AnalyseFile(m, audio.data(), Len(audio), {}, QuietCaller());
    TBytes format(MP3WaveFormatLength, 0);
    BuildMP3WaveFormat(format.data(), m.FirstHeader.Mode != ModeMono, m.FirstHeader.SampleRate,
                       Len(audio), static_cast<uint32_t>(m.FrameCount),
                       FramesToMs(m.FirstHeader, m.FrameCount));
    TBytes body;
    Append(body, "WAVE");
    Append(body, Chunk("fmt ", format));
    Append(body, Chunk("data", audio, padData));
    for (const TBytes& c : after) Append(body, c);
    TWave w;
    Append(w.Bytes, "RIFF");
    Little32(w.Bytes, static_cast<uint32_t>(body.size()));
    Append(w.Bytes, body);
    w.DataEnd = 12 + 38 + 8 + audio.size();
    return w;
}

TEST(WavChunksAfterData, TheChunksAreFoundAfterTheData) {
    const TBytes audio = test::LoudStream(20);
    const TBytes odd = test::Concat({audio, TBytes(1, 0xFF)}); // a byte of junk: odd data
    struct {
        const char* name;
        TWave wave;
        bool list, id3, dataEnd;
    } const cases[] = {
        {"id3 and LIST", Wave(audio, {Chunk("id3 ", Tag()), ListChunk()}), true, true, true},
        {"ID3 spelt upper-case", Wave(audio, {Chunk("ID3 ", Tag())}), false, true, true},
        {"after another chunk", Wave(audio, {Chunk("PEAK", TBytes(24, 1)), ListChunk()}), true,
         false, true},
        {"odd data, padded", Wave(odd, {Chunk("id3 ", Tag())}), false, true, true},
        {"odd data, no padding byte", Wave(odd, {Chunk("id3 ", Tag())}, false), false, true, true},
        {"only other chunks", Wave(audio, {Chunk("PEAK", TBytes(24, 1))}), false, false, false},
        // A chunk running past the end is left alone; the one before it counts.
        {"a chunk past the end", Wave(audio, {ListChunk(), Chunk("id3 ", Tag())}), true, false,
         true},
    };
    for (const auto& c : cases) {
        TBytes file = c.wave.Bytes;
        if (std::string(c.name) == "a chunk past the end") file.resize(file.size() - 100);
        const TRIFFChunks found = FindRIFFChunks(file.data(), Len(file));
        EXPECT_EQ(found.Data, 58u) << c.name;
        EXPECT_EQ(found.ListLength > 0, c.list) << c.name;
        EXPECT_EQ(found.ID3Size == Tag().size(), c.id3) << c.name;
        EXPECT_EQ(found.DataEnd, c.dataEnd ? c.wave.DataEnd : 0u) << c.name;
        if (c.list) {
            EXPECT_EQ(std::memcmp(file.data() + found.ListAt, "LIST", 4), 0) << c.name;
        }
        if (c.id3) {
            EXPECT_EQ(std::memcmp(file.data() + found.ID3At, "ID3", 3), 0) << c.name;
        }
    }
}

// Sizes of every field of the file made wrong in every way, and the file cut
// at places: what is found lies inside the file, and opening either works
// or fails with a message.
TEST(WavChunksAfterData, MalformedSizesReadNothingOutside) {
    const TWave good = Wave(test::LoudStream(8), {Chunk("id3 ", Tag()), ListChunk()});
    const size_t id3Size = good.DataEnd + 4;
    const size_t listSize = id3Size + 4 + Tag().size() + 1 + 4;
    int opened = 0;
    for (const size_t field : {size_t{4}, size_t{16}, size_t{54}, id3Size, listSize}) {
        for (const uint32_t value :
             {0u, 1u, 2u, 7u, 300u, 301u, 302u, 100000u, 0x7FFFFFFFu, 0xFFFFFFF7u, 0xFFFFFFFFu}) {
            TBytes file = good.Bytes;
            for (int i = 0; i < 4; ++i) file[field + i] = static_cast<uint8_t>(value >> (8 * i));
            for (const size_t cut : {file.size(), file.size() - 1, listSize + 2, id3Size + 6,
                                     good.DataEnd + 3, size_t{80}}) {
                const TBytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
                const TRIFFChunks c = FindRIFFChunks(part.data(), Len(part));
                EXPECT_LE(uint64_t{c.ListAt} + c.ListLength, part.size());
                EXPECT_LE(uint64_t{c.ID3At} + c.ID3Size, part.size());
                EXPECT_LE(c.DataEnd, part.size());
                TFileModel m;
                try {
                    AnalyseFile(m, part.data(), Len(part), {}, QuietCaller());
                    ++opened;
                } catch (const std::exception&) {
                    continue;
                }
                EXPECT_LE(uint64_t{m.ID3v2Offset} + LeadingID3v2Size(m), part.size());
            }
        }
    }
    EXPECT_GT(opened, 0);
}

// The file opens with its tag and LIST chunk and no damage; Save As to WAV
// and to MP3 and a save in place carry both (the MP3 has no room for the
// LIST chunk), verify proves each, and ffprobe reads the tags before and
// after, as it reads them after the data of a tagger's WAV file.
TEST(WavChunksAfterData, OpenedSavedAndProven) {
    const TBytes audio = test::LoudStream(40);
    const TWave wave = Wave(audio, {Chunk("id3 ", Tag()), ListChunk()});
    test::TTempDir dir;
    const std::string original = dir.Write("original.wav", wave.Bytes);

    TFileModel plain;
    AnalyseFile(plain, audio.data(), Len(audio), {}, QuietCaller());
    TFileModel m;
    AnalyseFile(m, wave.Bytes.data(), Len(wave.Bytes), {}, QuietCaller());
    EXPECT_EQ(m.FrameCount, plain.FrameCount);
    EXPECT_EQ(m.MissingHeaderCount, 0);
    EXPECT_FALSE(m.LastFrameIncomplete);
    EXPECT_EQ(m.Frames[static_cast<size_t>(m.FrameCount)].Offset, wave.DataEnd);
    EXPECT_EQ(m.ID3v2.Title, "After the data");
    EXPECT_TRUE(m.ID3v2InRIFFChunk);
    EXPECT_GT(m.RIFFListLength, 0u);

    const bool probe = test::HaveTool("ffprobe");
    const auto probed = [](const std::string& path) {
        return test::Shell("ffprobe -v error -show_entries format_tags -of default=nw=1 " +
                               Quoted(path),
                           false)
            .Out;
    };
    struct {
        const char* name;
        const char* options;
        bool inPlace, wav;
    } const cases[] = {
        {"--wav", "--wav", false, true},
        {"--mp3", "--mp3 --cut-begin 2", false, false},
        {"in place", "--wav --cut-end 3 --gain 1", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.Write("in.wav", wave.Bytes);
        const std::string out =
            c.inPlace ? in : (dir.Path() / (c.wav ? "out.wav" : "out.mp3")).string();
        const std::string target = c.inPlace ? "" : " --force -o " + Quoted(out);
        const test::TRun run = test::Shell(Quoted(MIVELO_CLI) + " save " + Quoted(in) + target +
                                           " " + c.options + " 2>&1");
        ASSERT_EQ(run.Status, 0) << run.Out;
        const TBytes bytes = test::ReadFileBytes(out);
        const TVerifyReport r = VerifyOutput(original, out, QuietCaller());
        EXPECT_TRUE(r.Lossless()) << (r.Problems.empty() ? "" : r.Problems.front());
        EXPECT_TRUE(r.TagsLost.empty());
        const std::vector<TFoundTag> tags = FindProofTags(bytes);
        if (c.wav) {
            const TRIFFChunks chunks = FindRIFFChunks(bytes.data(), Len(bytes));
            EXPECT_EQ(chunks.DataEnd, 0u) << "the chunks go before the data";
            EXPECT_EQ(chunks.ID3Size, Tag().size());
            EXPECT_EQ(chunks.ListLength, m.RIFFListLength);
            ASSERT_EQ(tags.size(), 2u);
        } else {
            ASSERT_GE(bytes.size(), 3u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
            ASSERT_EQ(tags.size(), 1u);
        }
        // ffprobe shows the LIST chunk's texts over the id3 chunk's, in
        // either place; an MP3 has the ID3v2 tag alone.
        if (probe && c.wav) {
            EXPECT_EQ(probed(out), probed(original));
            EXPECT_NE(probed(out).find("TAG:artist=Artist"), std::string::npos) << probed(out);
        } else if (probe) {
            EXPECT_EQ(probed(out), "TAG:title=After the data\n");
        }
    }

    // The window's proof of the same saves.
    for (const bool wav : {true, false}) {
        TSettings s = TEditSession::DefaultSettings();
        s.CheckBoxCloseAfterSave = false;
        s.CheckBoxSaveWAV = wav;
        TEditSession session(QuietCaller(), s);
        session.SetProveSaves(true);
        const std::string in = dir.Write("window.wav", wave.Bytes);
        session.Open(in);
        session.SetTrim(1, 1);
        session.SaveAs((dir.Path() / (wav ? "window-out.wav" : "window-out.mp3")).string(),
                       wav ? 2 : 1);
        ASSERT_TRUE(session.LastProof());
        EXPECT_TRUE(session.LastProof()->Lossless()) << session.LastProof()->Summary();
    }
    if (!probe) GTEST_SKIP() << "no ffprobe: the titles were not read back by it";
}

// Saves in place that move the chunks from after the data into the header
// (and shorten or lengthen the data before them), with every call of the
// disk layer failing in turn and the power lost at every call: the file is
// the old one or the new one, and no journal is left.
TEST(WavChunksAfterData, EveryFailingCallAndPowerLossInPlaceLeavesTheOldOrTheNewFile) {
    test::TTempDir dir;
    const TWave wave = Wave(test::LoudStream(240), {Chunk("id3 ", Tag()), ListChunk()});
    const std::string path = dir.Write("source.wav", wave.Bytes);
    std::filesystem::create_directory(dir.Path() / "saves");
    const std::vector<fault::TSaveKind> kinds = {
        {"wav cut", [](TSettings& s) { s.CheckBoxSaveWAV = true; },
         [](TEditSession& s) { s.SetTrim(40, 25); }, false},
        {"wav silence", [](TSettings& s) { s.CheckBoxSaveWAV = true; },
         [](TEditSession& s) { s.SetSilenceItems(3, 2); }, false},
    };
    for (const fault::TSaveKind& kind : kinds) {
        for (const fault::TFault f : {fault::TFault::Fail, fault::TFault::PowerLoss}) {
            const fault::TCounts counts =
                fault::RunCampaign(path, kind, (dir.Path() / "saves").string(), f,
                                   f == fault::TFault::Fail ? EIO : 0, 65536);
            const std::string line =
                fault::Describe(kind, f, f == fault::TFault::Fail ? EIO : 0, counts);
            EXPECT_TRUE(counts.Clean()) << line;
            EXPECT_GT(counts.Trials, 3) << line;
            EXPECT_GT(counts.Old, 0) << line;
            EXPECT_GT(counts.New, 0) << line;
            std::printf("%s\n", line.c_str());
            for (const std::string& problem : counts.Problems) ADD_FAILURE() << problem;
        }
    }
}

// An ID3v2.3 frame.
std::string Frame(const char* id, const std::string& body) {
    std::string frame(id, 4);
    for (const int shift : {24, 16, 8, 0}) frame += static_cast<char>(body.size() >> shift);
    return frame + std::string(2, '\0') + body;
}

TBytes TagOf(const std::string& frames) {
    TBytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    Append(tag, frames);
    const auto body = static_cast<uint32_t>(tag.size() - 10);
    for (int i = 0; i < 4; ++i) tag[6 + i] = (body >> (21 - 7 * i)) & 0x7F;
    return tag;
}

// A CUE sheet in the ID3v2 tag of an id3 chunk after the data: cue-split
// finds it there, and every track carries the tag's comment.
TEST(WavChunksAfterData, CueSplitTakesTheSheetAndTheTagFromAfterTheData) {
    const std::string sheet = "PERFORMER \"Band\"\r\nTITLE \"Album\"\r\nFILE \"a.wav\" WAVE\r\n"
                              "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                              "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 00:01:00\r\n";
    const std::string nul(1, '\0');
    const TBytes tag = TagOf(Frame("COMM", nul + "eng" + nul + "Kept comment") +
                             Frame("GEOB", nul + "text/plain" + nul + "album.cue" + nul + sheet));
    const TWave wave = Wave(test::LoudStream(80), {Chunk("id3 ", tag)});
    test::TTempDir dir;
    const std::string in = dir.Write("a.wav", wave.Bytes);
    const test::TRun run = test::Shell(Quoted(MIVELO_CLI) + " cue-split " + Quoted(in) + " 2>&1");
    ASSERT_EQ(run.Status, 0) << run.Out;
    int tracks = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (!entry.is_regular_file() || entry.path().filename() == "a.wav") continue;
        const TBytes bytes = test::ReadFileBytes(entry.path());
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find("Kept comment"), std::string::npos) << entry.path();
        EXPECT_TRUE(text.find("One") != std::string::npos || text.find("Two") != std::string::npos)
            << entry.path();
        ++tracks;
    }
    EXPECT_EQ(tracks, 2) << run.Out;
}

} // namespace
} // namespace mivelo
