// The proof counts the tag bytes an output lacks: it finds the source's tags
// by its own walk of the bytes, and a tag the output does not hold (as the
// save was asked to keep it) makes the save not lossless, named with its size.
#include "edit/ProofTags.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "edit/SaveProof.h"
#include "edit/Verify.h"
#include "mpeg/AnalyseFile.h"
#include "session/EditSession.h"
#include "settings/SettingsModel.h"
#include "support/CliRun.h"
#include "support/CorpusFiles.h"
#include "support/FaultCampaign.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::APETag;
using test::Lyrics3v2;

using TBytes = std::vector<uint8_t>;
using test::Concat;

void Append(TBytes& to, const std::string& text) {
    to.insert(to.end(), text.begin(), text.end());
}
void Little32(TBytes& to, uint32_t v) {
    for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TBytes Lyrics3v1(const std::string& lyrics) {
    TBytes block;
    Append(block, "LYRICSBEGIN" + lyrics + "LYRICSEND");
    return block;
}

// An ID3v2.3 tag with a title and a TLEN frame whose text a save rewrites.
TBytes ID3v2WithLength(const std::string& title, uint32_t size) {
    TBytes tag = test::ID3v2Tag(title, size);
    const size_t at = 21 + title.size();
    const char frame[] = "TLEN\0\0\0\x07\0\0\0"
                         "000000";
    std::memcpy(tag.data() + at, frame, sizeof frame - 1);
    return tag;
}

// An ID3v2.4 tag with a footer, as taggers append it at the end of a file.
TBytes AppendedTag(const std::string& title) {
    TBytes body;
    Append(body, "TIT2");
    const auto size = static_cast<uint8_t>(title.size() + 1);
    for (const uint8_t b :
         {uint8_t{0}, uint8_t{0}, uint8_t{0}, size, uint8_t{0}, uint8_t{0}, uint8_t{3}})
        body.push_back(b);
    Append(body, title);
    const auto n = static_cast<uint32_t>(body.size());
    const auto head = [&](const char* marker) {
        TBytes h;
        Append(h, marker);
        for (const uint8_t b :
             {uint8_t{4}, uint8_t{0}, uint8_t{0x10}, static_cast<uint8_t>(n >> 21 & 0x7F),
              static_cast<uint8_t>(n >> 14 & 0x7F), static_cast<uint8_t>(n >> 7 & 0x7F),
              static_cast<uint8_t>(n & 0x7F)})
            h.push_back(b);
        return h;
    };
    return Concat({head("ID3"), body, head("3DI")});
}

TBytes Chunk(const char* id, const TBytes& contents) {
    TBytes c;
    Append(c, std::string(id, 4));
    Little32(c, static_cast<uint32_t>(contents.size()));
    c.insert(c.end(), contents.begin(), contents.end());
    if (contents.size() & 1) c.push_back(0);
    return c;
}

// A RIFF/WAVE file of MPEG Layer-3 data with the given chunks before and
// after the data chunk.
TBytes Wave(const TBytes& audio, const std::vector<TBytes>& before,
            const std::vector<TBytes>& after) {
    TBytes format(30, 0);
    format[0] = 0x55;
    format[2] = 1;
    TBytes body;
    Append(body, "WAVE");
    const TBytes fmt = Chunk("fmt ", format);
    body.insert(body.end(), fmt.begin(), fmt.end());
    for (const TBytes& c : before) body.insert(body.end(), c.begin(), c.end());
    const TBytes data = Chunk("data", audio);
    body.insert(body.end(), data.begin(), data.end());
    for (const TBytes& c : after) body.insert(body.end(), c.begin(), c.end());
    TBytes file;
    Append(file, "RIFF");
    Little32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TBytes ListChunk() {
    TBytes info;
    Append(info, "INFOINAM");
    Little32(info, 5);
    Append(info, "Song");
    info.push_back(0);
    return Chunk("LIST", info);
}

std::string Names(const std::vector<TFoundTag>& tags) {
    std::string s;
    for (const TFoundTag& t : tags) s += std::string(s.empty() ? "" : " ") + t.Name;
    return s;
}

// Every kind of tag the readers know, where other programs put it, found by
// the proof's own walk in file order; broken blocks are no tags.
TEST(ProofTags, TheWalkFindsEveryTagKind) {
    const TBytes audio = test::LoudStream(20);
    const TBytes first = test::ID3v2Tag("First", 200), second = test::ID3v2Tag("Second", 120);
    const TBytes v1 = test::ID3v1Tag("Title");
    // A footer alone, whose items would be the audio before it.
    TBytes lone = APETag(2000, false, {10});
    lone.erase(lone.begin(), lone.end() - 32);
    TBytes mismatched = AppendedTag("End"); // its header's size is not its footer's
    mismatched[9] ^= 1;
    struct {
        const char* name;
        TBytes file;
        const char* tags;
    } const cases[] = {
        {"plain frames", audio, ""},
        {"two ID3v2 tags and the tail blocks",
         Concat(
             {first, second, audio, APETag(2000, true, {10, 3000}), Lyrics3v2("EAL00004Song"), v1}),
         "ID3v2 ID3v2 APEv2 Lyrics3v2 ID3v1"},
        {"APEv2 without header, Lyrics3 after it",
         Concat({audio, APETag(2000, false, {10}), Lyrics3v1("la la")}), "APEv2 Lyrics3v1"},
        {"APEv1 before ID3v1", Concat({audio, APETag(1000, false, {10, 20}), v1}), "APEv1 ID3v1"},
        {"ID3v1 before an APE tag", Concat({audio, v1, APETag(2000, true, {10})}), "ID3v1 APEv2"},
        {"an APE footer without its items", Concat({audio, lone}), ""},
        {"an ID3v2 tag appended after an APE tag",
         Concat({audio, APETag(2000, true, {10}), AppendedTag("End")}), "APEv2 ID3v2"},
        {"an ID3v2 tag appended after the ID3v1 tag", Concat({audio, v1, AppendedTag("End")}),
         "ID3v1 ID3v2"},
        {"an appended tag whose header and footer differ", Concat({audio, mismatched}), ""},
        {"an ID3v2 tag appended before the ID3v1 tag", Concat({audio, AppendedTag("End"), v1}),
         "ID3v2 ID3v1"},
        {"RIFF chunks before the data",
         Wave(Concat({second, audio}), {ListChunk(), Chunk("id3 ", first)}, {}),
         "RIFF LIST ID3v2 ID3v2"},
        {"RIFF chunks after the data", Wave(audio, {}, {Chunk("id3 ", first), ListChunk()}),
         "ID3v2 RIFF LIST"},
        {"an odd-sized chunk before an id3 chunk",
         Wave(audio, {Chunk("junk", TBytes(7, 1))}, {Chunk("ID3 ", Concat({first, second}))}),
         "ID3v2 ID3v2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Names(FindProofTags(c.file)), c.tags) << c.name;
}

// Chunk sizes that run past the end, point back into the header or wrap
// around stop the walk where they go wrong; nothing is read outside the file.
TEST(ProofTags, MalformedChunkSizesStopTheWalk) {
    const TBytes audio = test::LoudStream(4);
    const TBytes good = Wave(audio, {}, {Chunk("id3 ", test::ID3v2Tag("T", 40))});
    const size_t dataSize = 12 + 38 + 4; // the data chunk's size field
    const size_t tagSize = good.size() - 40 - 4;
    for (const uint32_t value : {0u, 1u, 7u, 39u, 41u, 0x7FFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        for (const size_t field : {dataSize, tagSize, size_t{4}, size_t{16}}) {
            TBytes file = good;
            for (int i = 0; i < 4; ++i) file[field + i] = static_cast<uint8_t>(value >> (8 * i));
            for (size_t cut : {file.size(), file.size() - 1, field + 2, size_t{13}}) {
                const TBytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
                for (const TFoundTag& t : FindProofTags(part))
                    EXPECT_LE(uint64_t{t.Offset} + t.Size, part.size());
            }
        }
    }
}

// A source with a tag of every kind, saved by the session with the proof on.
class ProofTagsSaved : public ::testing::Test {
protected:
    void SetUp() override {
        source_ =
            Concat({ID3v2WithLength("First", 300), test::ID3v2Tag("Second", 160),
                    test::LoudStream(60), APETag(2000, true, {10, 5000}), Lyrics3v2("EAL00004Song"),
                    AppendedTag("Appended"), test::ID3v1Tag("Title")});
        path_ = dir_.Write("song.mp3", source_);
    }

    TSaveProof Save(TSettings s, bool tags = true, bool inPlace = false) {
        s.CheckBoxCloseAfterSave = false;
        s.CheckBoxOverwriteAsk = false;
        TEditSession session(QuietCaller(), s);
        session.SetProveSaves(true);
        out_ = (dir_.Path() / (s.CheckBoxSaveWAV ? "out.wav" : "out.mp3")).string();
        std::filesystem::remove(out_);
        if (inPlace) dir_.Write("out.mp3", source_);
        session.Open(inPlace ? out_ : path_);
        session.SetTrim(3, 2);
        session.SetTagsEnabled(tags);
        if (inPlace)
            session.Save();
        else
            session.SaveAs(out_, 0);
        EXPECT_TRUE(session.LastProof());
        return session.LastProof() ? *session.LastProof() : TSaveProof{};
    }

    test::TTempDir dir_;
    TBytes source_;
    std::string path_, out_;
};

// What the settings and Ctrl+T ask a save to drop or change is no loss; the
// APE and Lyrics3 blocks go along whatever is asked, the TLEN text is
// rewritten, the ID3v1 record rewritten from the file name.
TEST_F(ProofTagsSaved, WhatASaveWasAskedIsNoLoss) {
    const TSettings d = TEditSession::DefaultSettings();
    TSettings noID3v2 = d, noID3v1 = d, fromName = d, update = d, wav = d;
    noID3v2.CheckBoxKeepID3v2 = false;
    noID3v1.RadioButtonID3Remove = ID3v1Remove;
    fromName.RadioButtonID3Remove = ID3v1FromFileName;
    update.CheckBoxID3UpdateTrackName = 1;
    update.EditID3Track = "Other";
    wav.CheckBoxSaveWAV = true;
    struct {
        const char* name;
        TSettings settings;
        bool tags = true, inPlace = false;
    } const cases[] = {
        {"defaults", d},
        {"in place", d, true, true},
        {"ID3v2 not kept", noID3v2},
        {"ID3v1 removed", noID3v1},
        {"ID3v1 from the name", fromName},
        {"title updated", update},
        {"Ctrl+T", d, false},
        {"Ctrl+T in place", d, false, true},
        {"WAV", wav},
    };
    for (const auto& c : cases) {
        const TSaveProof proof = Save(c.settings, c.tags, c.inPlace);
        EXPECT_TRUE(proof.Lossless()) << c.name << ": " << proof.Summary();
        EXPECT_TRUE(proof.TagsLost.empty()) << c.name;
        const TVerifyReport full = VerifyOutput(path_, out_, QuietCaller());
        EXPECT_TRUE(full.TagsLost.empty()) << c.name << ": " << full.Problems.front();
    }
}

// The output of a save with one tag taken out (as a faulty writer would
// leave it), or changed: the window's proof names the tag and its size;
// verify, which cannot know what the save was asked, says so for the tags
// no save is asked to drop.
TEST_F(ProofTagsSaved, AnOutputLackingATagIsNotLossless) {
    TSettings s = TEditSession::DefaultSettings();
    ASSERT_TRUE(Save(s).Lossless());
    const TBytes written = test::ReadFileBytes(out_);
    const std::vector<TFoundTag> tags = FindProofTags(written);
    ASSERT_EQ(Names(tags), "ID3v2 ID3v2 APEv2 Lyrics3v2 ID3v2 ID3v1");

    TFileModel model;
    AnalyseFile(model, source_.data(), static_cast<uint32_t>(source_.size()), {}, QuietCaller());
    const TSourceDigest digest =
        DigestSource(model, source_, 3, model.FrameCount - 3, AskedTagRules(s, 1, false));
    struct {
        size_t tag;
        bool change; // one byte changed instead of the tag taken out
        const char* summary;
        bool verifySays;
    } const cases[] = {
        {0, false, "，ID3v2 标签 (300 字节) 不在输出中", true}, // one of two is no asked drop
        {1, false, "，ID3v2 标签 (160 字节) 不在输出中", true},
        {2, false, "，APEv2 标签 (5100 字节) 不在输出中", true},
        {3, false, "，Lyrics3v2 标签 (38 字节) 不在输出中", true},
        {4, false, "，ID3v2 标签 (39 字节) 不在输出中", true},
        {5, false, "，ID3v1 标签 (128 字节) 不在输出中", false},
        {1, true, "，ID3v2 标签 (160 字节) 在输出中不同", false},
        {2, true, "，APEv2 标签 (5100 字节) 在输出中不同", false},
        {3, true, "，Lyrics3v2 标签 (38 字节) 在输出中不同", false},
    };
    for (const auto& c : cases) {
        const TFoundTag& t = tags[c.tag];
        TBytes spoiled = written;
        const auto at = spoiled.begin() + t.Offset;
        if (c.change)
            spoiled[t.Offset + 20] ^= 0x01;
        else
            spoiled.erase(at, at + t.Size);
        const std::string path = dir_.Write("spoiled.mp3", spoiled);
        const TSaveProof proof = ProveSave(digest, path, QuietCaller());
        SCOPED_TRACE(c.summary);
        EXPECT_FALSE(proof.Lossless());
        EXPECT_NE(proof.Summary().find(c.summary), std::string::npos) << proof.Summary();
        EXPECT_EQ(proof.Other, 0);
        const TVerifyReport full = VerifyOutput(path_, path, QuietCaller());
        EXPECT_EQ(!full.TagsLost.empty(), c.verifySays);
        if (c.verifySays) {
            const std::string text = std::string("the ") + t.Name + " tag (" +
                                     std::to_string(t.Size) + " bytes) is not in the output";
            EXPECT_EQ(full.Problems.back(), text);
        }
        // The command says it too, and names the tag in its JSON.
        const test::TRun run =
            test::RunCli("verify --json " + test::Quoted(path_) + " " + test::Quoted(path));
        EXPECT_EQ(run.Status, c.verifySays ? 1 : 0);
        const std::string entry = std::string("\"tag\": \"") + t.Name + "\"";
        EXPECT_EQ(run.Out.find(entry) != std::string::npos, c.verifySays) << run.Out;
    }
}

// Saves in place of a file whose ID3v2 tag is appended between its APE and
// ID3v1 tags, every call of the disk layer failing in turn and the power
// lost at every call: the old file or the new one, and no journal left.
TEST(ProofTagsFaults, AnAppendedTagSurvivesEveryFailureInPlace) {
    test::TTempDir dir;
    const TBytes source = Concat({test::LoudStream(240), APETag(2000, true, {10, 900}),
                                  AppendedTag("Appended"), test::ID3v1Tag("Title")});
    const std::string path = dir.Write("source.mp3", source);
    std::filesystem::create_directory(dir.Path() / "saves");
    for (const fault::TSaveKind& kind : fault::SaveKinds()) {
        if (kind.SaveAs) continue;
        for (const fault::TFault f : {fault::TFault::Fail, fault::TFault::PowerLoss}) {
            const int error = f == fault::TFault::Fail ? ENOSPC : 0;
            const fault::TCounts counts =
                fault::RunCampaign(path, kind, (dir.Path() / "saves").string(), f, error, 65536);
            const std::string line = fault::Describe(kind, f, error, counts);
            EXPECT_TRUE(counts.Clean()) << line;
            EXPECT_GT(counts.Old, 0) << line;
            EXPECT_GT(counts.New, 0) << line;
            for (const std::string& problem : counts.Problems) ADD_FAILURE() << problem;
        }
    }
}

// The real-world files with tags, saved as they are and cut: the proof finds
// their tags and says each save kept them.
TEST(ProofTagsCorpus, SavesOfFilesWithTagsKeepThem) {
    const test::TCorpusFiles files = test::CorpusFilesWith({".mp3", ".wav"});
    MIVELO_SKIP_WITHOUT(files);
    std::map<std::string, int> kinds;
    int proven = 0;
    for (const auto& path : files.Paths) {
        const TBytes bytes = test::ReadFileBytes(path);
        const std::vector<TFoundTag> tags = FindProofTags(bytes);
        if (tags.empty()) continue;
        for (const int cut : {0, 1}) {
            SCOPED_TRACE(path.string() + (cut ? " cut" : ""));
            test::TTempDir dir;
            TSettings s = TEditSession::DefaultSettings();
            s.CheckBoxCloseAfterSave = false;
            TEditSession session(QuietCaller(), s);
            session.SetProveSaves(true);
            try {
                session.Open(path.string());
                session.SetTrim(cut, cut);
                session.SaveAs((dir.Path() / ("out" + path.extension().string())).string(), 0);
            } catch (const std::exception&) {
                continue; // files that do not open, or leave nothing to write
            }
            if (!session.LastProof()) continue;
            const TSaveProof& proof = *session.LastProof();
            EXPECT_TRUE(proof.TagsLost.empty()) << proof.Summary() << " (" << Names(tags) << ")";
            ++proven;
            for (const TFoundTag& t : tags) ++kinds[t.Name];
        }
    }
    for (const auto& [name, n] : kinds) std::printf("%s: %d\n", name.c_str(), n);
    std::printf("%d saves of corpus files with tags proven to keep them\n", proven);
    EXPECT_GT(proven, 0);
}

} // namespace
} // namespace mivelo
