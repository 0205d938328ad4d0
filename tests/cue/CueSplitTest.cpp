/*
 * Splits small generated files and compares the tracks on disk with the source byte by byte.
 * TSource writes a file into a temporary folder and opens it, and the tests pass its path and
 * model to SplitByCueSheet, which looks for the sheet itself, or to WriteCueTracks with a sheet
 * already parsed. Since loud frames differ, a track's bytes after its tag, taken by AfterID3v2,
 * show which frames it holds when set against FrameBytes. A sheet beside the source has to be
 * written after TSource is made, because its constructor creates the folder.
 */
#include "cue/CueSplit.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "cue/CueWriter.h"
#include "mpeg/TimeFormats.h"
#include "session/OpenFile.h"
#include "settings/SettingsModel.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;
using test::THeaderFields;

// Loud frames that differ from one another, so a track's bytes tell which
// frames it holds.
std::vector<uint8_t> Frames(int32_t n, const THeaderFields& fields = {}) {
    return test::LoudStream(static_cast<uint32_t>(n), fields);
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// An ID3v2.3 frame.
std::string Frame(const char* id, const std::string& body) {
    // Exactly four bytes of the id are taken, so it must have at least that many.
    std::string frame(id, 4);
    // In ID3v2.3 a frame's size is a plain big-endian number, unlike the size of the whole tag:
    // 300 bytes are 0, 0, 1, 44. The two zero bytes after it are the frame's flags.
    for (int shift : {24, 16, 8, 0}) frame += static_cast<char>(body.size() >> shift);
    return frame + std::string(2, '\0') + body;
}

// An ID3v2.3 tag holding the frames, then one GEOB frame with a text object.
std::vector<uint8_t> GEOBTag(const std::string& object, const std::string& frames = {}) {
    const std::string body = std::string(1, '\0') + "text/plain" + std::string(1, '\0') +
                             "album.cue" + std::string(1, '\0') + object;
    // The last four bytes of the header are the size, which is filled in below once the frames are
    // there.
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    for (const char c : frames + Frame("GEOB", body)) tag.push_back(static_cast<uint8_t>(c));
    // The size in an ID3v2 header leaves out the ten bytes of the header itself.
    const auto tagBody = static_cast<uint32_t>(tag.size() - 10);
    // Seven bits go into each byte, so the top bit stays clear and the size cannot look like the
    // start of an MPEG frame. A body of 300 bytes gives 0, 0, 2, 44.
    tag[6] = (tagBody >> 21) & 0x7F;
    tag[7] = (tagBody >> 14) & 0x7F;
    tag[8] = (tagBody >> 7) & 0x7F;
    tag[9] = tagBody & 0x7F;
    return tag;
}

// A source file with its frames, opened as the window opens it.
struct TSource {
    test::TTempDir Dir;
    std::string Path;
    std::vector<uint8_t> Bytes;
    uint32_t AudioStart = 0;
    TFileModel Model;

    // The file is head, then n generated frames, then tail. With n = 0 the head can be a complete
    // stream of its own, as the silence test uses it.
    TSource(int32_t n, const std::vector<uint8_t>& head = {}, const THeaderFields& fields = {},
            const std::string& folder = "music", const std::vector<uint8_t>& tail = {}) {
        fs::create_directory(Dir.Path() / folder);
        Bytes = head;
        AudioStart = static_cast<uint32_t>(head.size());
        const auto frames = Frames(n, fields);
        Bytes.insert(Bytes.end(), frames.begin(), frames.end());
        Bytes.insert(Bytes.end(), tail.begin(), tail.end());
        Path = (Dir.Path() / folder / "album.mp3").string();
        test::ReadFileBytes(Dir.Write(folder + "/album.mp3", Bytes));
        // The model is read from the finished file, so its frame offsets are also valid positions
        // in Bytes. A test that changes one of them must keep the two in step.
        Model = OpenFile(Path, {}, QuietCaller());
    }
    // The path is fixed to the folder "music", which is the constructor's default.
    std::string Cue() const { return (Dir.Path() / "music" / "album.cue").string(); }
    // The bytes of frames [first, first + count) of the source.
    std::vector<uint8_t> FrameBytes(int32_t first, int32_t count) const {
        // The end is the offset of the frame after the last one wanted. For a range that reaches
        // the end of the audio this is Frames[FrameCount], so the model has to keep a closing
        // entry there.
        const uint32_t from = Model.Frames[first].Offset;
        const uint32_t to = Model.Frames[first + count].Offset;
        return {Bytes.begin() + from, Bytes.begin() + to};
    }
};

// A track's bytes after its ID3v2 tag: the frames it holds.
std::vector<uint8_t> AfterID3v2(const std::vector<uint8_t>& bytes) {
    // Bytes that do not begin with a tag are returned whole, so this also serves tracks written
    // without one.
    if (bytes.size() < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return bytes;
    // Puts the size together from seven bits a byte, the reverse of GEOBTag, and adds the ten
    // header bytes. 0, 0, 2, 44 gives 300, so the frames start at byte 310.
    const size_t size = 10 + ((size_t{bytes[6]} << 21) | (size_t{bytes[7]} << 14) |
                              (size_t{bytes[8]} << 7) | bytes[9]);
    // A size that runs past the end yields an empty result rather than a range outside the bytes.
    return {bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())), bytes.end()};
}

// Reads the tag with the program's own reader. A file without a tag gives a TID3v2 of size 0,
// which the tests use to tell that none was written.
TID3v2 TagOf(const std::string& path) {
    const auto bytes = test::ReadFileBytes(path);
    TID3v2 tag;
    tag.ReadTag(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return tag;
}

// Paths are relative to root and include folders, so a comparison also notices a folder that was
// created and left empty.
std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files.insert(fs::relative(entry.path(), root).string());
    return files;
}

TEST(SplitByCueSheet, TracksFolderAndNamesFromTheSheet) {
    TSource s(300);
    // The same time as 00:03:50 in the sheet: three seconds and 50 hundredths, not 50 CD frames.
    const int32_t second = static_cast<int32_t>(MsToFrames(s.Model.FirstHeader, 3 * 1000 + 500));
    s.Dir.Write("music/album.cue",
                Bytes("PERFORMER \"A\"\r\nTITLE \"B\"\r\nFILE \"album.mp3\" MP3\r\n"
                      "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                      "  TRACK 02 AUDIO\r\n    TITLE \"Two?\"\r\n    PERFORMER \"C\"\r\n"
                      "    INDEX 01 00:03:50\r\n"));
    const TCueSplitResult r = SplitByCueSheet(s.Path, s.Model, TSettings{}, {}, QuietCaller());
    ASSERT_TRUE(r.SheetFound);
    const fs::path folder = s.Dir.Path() / "music" / "A - B";
    EXPECT_EQ(r.Folder, folder.string());
    ASSERT_EQ(r.Files.size(), 2u);
    EXPECT_EQ(r.Files[0], (folder / "01 One.mp3").string());
    EXPECT_EQ(r.Files[1], (folder / "02 C - Two .mp3").string());
    // The two ranges meet at the split frame and end at 300, so together they show that no frame
    // is lost or doubled.
    EXPECT_EQ(AfterID3v2(test::ReadFileBytes(r.Files[0])), s.FrameBytes(0, second));
    EXPECT_EQ(AfterID3v2(test::ReadFileBytes(r.Files[1])), s.FrameBytes(second, 300 - second));
    EXPECT_EQ(TagOf(r.Files[0]).Title, "One");
    EXPECT_EQ(TagOf(r.Files[1]).Artist, "C");
    // The range tells how many frames lie before and after the last track: all those of the first
    // track before it, none after it.
    EXPECT_EQ(r.LastRange, (TTrimCounts{second, 0}));
    // The sheet beside the file stays.
    EXPECT_TRUE(fs::exists(s.Cue()));
}

// A link at a track's path is replaced by the new track, never written
// through; a track folder that is a link is refused before anything is written.
TEST(SplitByCueSheet, SymbolicLinksAtOutputPathsAreNeverFollowed) {
    TSource s(300);
    const std::string sheet = "PERFORMER \"A\"\nTITLE \"B\"\nFILE x\nTITLE \"One\"\n"
                              "INDEX 01 00:00:00\nTITLE \"Two\"\nINDEX 01 00:03:00\n";
    s.Dir.Write("music/album.cue", Bytes(sheet));
    const std::vector<uint8_t> precious = {'k', 'e', 'e', 'p'};
    const std::string outside = s.Dir.Write("precious.mp3", precious);
    const fs::path folder = s.Dir.Path() / "music" / "A - B";
    fs::create_directory(folder);
    // The link has exactly the name the first track will get, and it points to a file outside the
    // folder.
    fs::create_symlink(outside, folder / "01 One.mp3");
    const TCueSplitResult r = SplitByCueSheet(s.Path, s.Model, TSettings{}, {}, QuietCaller());
    ASSERT_EQ(r.Files.size(), 2u);
    EXPECT_FALSE(fs::is_symlink(folder / "01 One.mp3"));
    EXPECT_TRUE(fs::is_regular_file(folder / "01 One.mp3"));
    // Had the track been written through the link, this file would now hold audio.
    EXPECT_EQ(test::ReadFileBytes(outside), precious);

    // The real folder has to go first, as the link needs its name.
    fs::remove_all(folder);
    fs::create_directory(s.Dir.Path() / "elsewhere");
    fs::create_directory_symlink(s.Dir.Path() / "elsewhere", folder);
    try {
        SplitByCueSheet(s.Path, s.Model, TSettings{}, {}, QuietCaller());
        // Reached only when the split did not throw.
        ADD_FAILURE() << "wrote through a linked folder";
    } catch (const TUserError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "音轨文件夹是一个符号链接，不会写入其中: \"" + folder.string() + "\"");
    }
    // An empty target shows that the refusal came before the first track was written.
    EXPECT_TRUE(fs::is_empty(s.Dir.Path() / "elsewhere"));
}

// A bad field is quoted short, its control characters as escapes.
TEST(ReadCueSheet, BadFieldsAreQuotedShortWithEscapes) {
    // The header is copied out of a source that is gone at the end of the statement, so no
    // reference to it may be kept here.
    const TFrameHeader first = TSource(10).Model.FirstHeader;
    const auto error = [&](const std::string& text) {
        try {
            ParseCueSheet(text, first, 100000, false);
        } catch (const TUserError& e) {
            return std::string(e.what());
        }
        // A sheet that is wrongly accepted gives this word, which matches none of the expected
        // messages.
        return std::string("accepted");
    };
    // The text contains a zero byte, so its length comes from sizeof, less one for the zero that
    // ends the literal.
    static const char withControls[] = "FILE x\nINDEX 01 0\0\x01:00:00\n";
    EXPECT_EQ(error(std::string(withControls, sizeof withControls - 1)),
              "“0\\x00\\x01”不是有效的整数值");
    // Five million digits and an x: the message keeps the first 80 characters and marks the cut
    // with three dots, so its length does not depend on the sheet.
    const std::string huge = error("FILE x\nINDEX 01 " + std::string(5000000, '7') + "x:00:00\n");
    EXPECT_EQ(huge, "“" + std::string(80, '7') + "...”不是有效的整数值");
}

TEST(SplitByCueSheet, NoSheetWritesNothing) {
    TSource s(50);
    // The list includes folders, so the comparison below also fails if an output folder was made
    // before the sheet was looked for.
    const auto before = FilesUnder(s.Dir.Path());
    EXPECT_FALSE(SplitByCueSheet(s.Path, s.Model, TSettings{}, {}, QuietCaller()).SheetFound);
    EXPECT_EQ(FilesUnder(s.Dir.Path()), before);
}

TEST(SplitByCueSheet, NamesFromTheSheetStayInsideTheFolder) {
    // Each text serves as the album's performer and title and as a track's title. "../.." must
    // give the folder "..-.. - ..-..", a single name, because the separators are replaced.
    const std::string hostile[] = {"../..", "/", "..", "../../evil", "/tmp/abs", "a\\..\\..\\b"};
    for (const std::string& album : hostile) {
        SCOPED_TRACE(album);
        TSource s(200);
        s.Dir.Write("music/album.cue",
                    Bytes("PERFORMER \"" + album + "\"\nTITLE \"" + album +
                          "\"\nFILE x\n"
                          "TITLE \"../../../x\"\nPERFORMER \"/etc\"\nINDEX 01 00:00:00\n"
                          "TITLE \"" +
                          album + "\"\nINDEX 01 00:02:00\n"));
        const TCueSplitResult r = SplitByCueSheet(s.Path, s.Model, TSettings{}, {}, QuietCaller());
        ASSERT_EQ(r.Files.size(), 2u);
        // The canonical path resolves links and "..", so the comparison is about where a track
        // really lies and not how its path is spelled.
        const fs::path music = fs::canonical(s.Dir.Path() / "music");
        for (const auto& file : r.Files) {
            const fs::path parent = fs::canonical(fs::path(file).parent_path());
            // Each track must be exactly one folder below the source's, neither beside the source
            // nor deeper.
            EXPECT_EQ(parent.parent_path(), music) << file;
            EXPECT_TRUE(fs::is_regular_file(file)) << file;
        }
        // Nothing beside the folder of the source file.
        for (const auto& entry : fs::directory_iterator(s.Dir.Path()))
            EXPECT_EQ(entry.path().filename(), "music");
    }
}

// The sheet's texts come first, then the tag's, then the file name. The steps build on one
// another, since sheet and tag keep what earlier lines set.
TEST(CueOutputFolder, FromTheSheetTheTagOrTheFileName) {
    TCueSheet sheet;
    TID3v2 tag;
    EXPECT_EQ(CueOutputFolder("/m/album.mp3", sheet, tag), "/m/album");
    // A tag counts as present by its size, so a title alone would not do.
    tag.Size = 100;
    tag.Title = "Live";
    EXPECT_EQ(CueOutputFolder("/m/album.mp3", sheet, tag), "/m/Live");
    tag.Artist = "X/Y";
    EXPECT_EQ(CueOutputFolder("/m/album.mp3", sheet, tag), "/m/X-Y - Live");
    // The sheet's title replaces the tag's texts altogether: the result is "T" and not "X-Y - T",
    // since the two sources are not mixed.
    sheet.AlbumTitle = "T";
    EXPECT_EQ(CueOutputFolder("/m/album.mp3", sheet, tag), "/m/T");
    sheet.AlbumPerformer = "P";
    EXPECT_EQ(CueOutputFolder("/m/album.mp3", sheet, tag), "/m/P - T");
    // Relative to the source's folder, not the process's current folder.
    EXPECT_EQ(CueOutputFolder("rel/album.mp3", sheet, tag), "rel/P - T");
    // A name that would be the sheet itself: the tracks go beside the source.
    TCueSheet cue;
    cue.AlbumTitle = "album.cue";
    EXPECT_EQ(CueOutputFolder("/m/album.mp3", cue, TID3v2{}), "/m");
    // Only dots: not a name of its own.
    cue.AlbumTitle = "..";
    EXPECT_EQ(CueOutputFolder("/m/album.mp3", cue, TID3v2{}), "/m/album");
}

TEST(SplitByCueSheet, TagTitleNamesTheFolderBesideTheSource) {
    TSource s(100, test::ID3v2Tag("Live", 64));
    // Makes sure that the title was read, for without it the folder would be named after the file.
    ASSERT_EQ(s.Model.ID3v2.Title, "Live");
    s.Dir.Write("music/album.cue", Bytes("FILE x\nINDEX 01 00:00:00\n"));
    const TCueSplitResult r = SplitByCueSheet(s.Path, s.Model, TSettings{}, {}, QuietCaller());
    EXPECT_EQ(r.Folder, (s.Dir.Path() / "music" / "Live").string());
    ASSERT_EQ(r.Files.size(), 1u);
    // The source's title names the album, not the track: the track's tag
    // has none, and the frames follow it unchanged.
    EXPECT_EQ(TagOf(r.Files[0]).Title, "");
    EXPECT_EQ(AfterID3v2(test::ReadFileBytes(r.Files[0])), s.FrameBytes(0, 100));
}

TEST(SplitByCueSheet, EmbeddedSheetIsTemporary) {
    const std::string sheet = "TITLE \"Embedded\"\r\nFILE x\r\nINDEX 01 00:00:00\r\n"
                              "INDEX 01 00:01:00\r\n";
    {
        TSource s(120, GEOBTag(sheet));
        // Without this check, a tag that was not read would look like a source with no sheet at
        // all.
        ASSERT_GT(s.Model.ID3v2.GEOBSize, 0);
        const TCueSplitResult r = SplitByCueSheet(s.Path, s.Model, TSettings{}, {}, QuietCaller());
        ASSERT_TRUE(r.SheetFound);
        EXPECT_EQ(r.Folder, (s.Dir.Path() / "music" / "Embedded").string());
        EXPECT_EQ(r.Files.size(), 2u);
        // The embedded sheet must leave no album.cue beside the source once the split is done.
        EXPECT_FALSE(fs::exists(s.Cue()));
    }
    {
        // An invalid embedded sheet fails, and is removed all the same.
        TSource s(120, GEOBTag("FILE x\nINDEX 01 00:01:00\nINDEX 01 00:00:50\n"));
        // The second index, 00:00:50, is half a second and so lies before the first one, at one
        // second. The parser refuses that order.
        EXPECT_THROW(SplitByCueSheet(s.Path, s.Model, TSettings{}, {}, QuietCaller()), TUserError);
        EXPECT_FALSE(fs::exists(s.Cue()));
    }
    {
        // A sheet beside the file wins and is neither overwritten nor removed.
        TSource s(120, GEOBTag(sheet));
        // This sheet has one track and the embedded one has two, so the number of files below
        // tells which was used.
        const std::string beside = "FILE x\nINDEX 01 00:00:00\n";
        s.Dir.Write("music/album.cue", Bytes(beside));
        const TCueSplitResult r = SplitByCueSheet(s.Path, s.Model, TSettings{}, {}, QuietCaller());
        EXPECT_EQ(r.Files.size(), 1u);
        EXPECT_EQ(Text(test::ReadFileBytes(s.Cue())), beside);
    }
}

// A file tagged on a Chinese system: the tag's texts and its sheet in GBK.
TEST(SplitByCueSheet, NamesFromAGBKTagAndSheetAreChineseOnDisk) {
    const std::string sheet = "FILE x\r\nTITLE \"\xC7\xE7\xCC\xEC\"\r\nINDEX 01 00:00:00\r\n"
                              "TITLE \"\xC6\xDF\xC0\xEF\xCF\xE3\"\r\nINDEX 01 00:01:00\r\n";
    // The leading zero byte marks the text as Latin-1 by the ID3v2 rules, though the bytes are
    // GBK. The names come out right only when the reader goes by the bytes and not by that mark.
    const std::string frames = Frame("TPE1", std::string(1, '\0') + "\xD6\xDC\xBD\xDC\xC2\xD7") +
                               Frame("TIT2", std::string(1, '\0') + "\xD2\xB6\xBB\xDD\xC3\xC0");
    TSource s(120, GEOBTag(sheet, frames));
    const TCueSplitResult r = SplitByCueSheet(s.Path, s.Model, TSettings{}, {}, QuietCaller());
    ASSERT_TRUE(r.SheetFound);
    EXPECT_EQ(r.Folder, (s.Dir.Path() / "music" / "周杰伦 - 叶惠美").string());
    // The whole folder is compared, so a stray copy of the embedded sheet or a name in the wrong
    // encoding would show as an extra entry.
    EXPECT_EQ(FilesUnder(s.Dir.Path() / "music"),
              (std::set<std::string>{"album.mp3", "周杰伦 - 叶惠美", "周杰伦 - 叶惠美/01 晴天.mp3",
                                     "周杰伦 - 叶惠美/02 七里香.mp3"}));
}

TEST(WriteCueTracks, ThirtySecondLimitKeepsTheMiddle) {
    // 32 kbit/s frames keep the file small: 100 s and then 20 s.
    const THeaderFields small{.BitrateIndex = 1};
    // The bitrate changes a frame's size but not its duration, so times turn into frames just as
    // in the larger streams.
    const TFrameHeader h = test::DecodeFields(small);
    const auto hundred = static_cast<int32_t>(MsToFrames(h, 100000));
    const auto twenty = static_cast<int32_t>(MsToFrames(h, 20000));
    TSource s(hundred + twenty, {}, small);
    TCueSheet sheet;
    sheet.Tracks = {{"01.mp3", 0, "", ""}, {"02.mp3", hundred, "", ""}};
    TSettings settings;
    // This value turns on the limit of thirty seconds a track.
    settings.RadioGroupCueSplit = 1;
    const std::string folder = (s.Dir.Path() / "music").string();
    TTrimCounts last;
    const auto files =
        WriteCueTracks(s.Path, folder, sheet, s.Model, settings, {}, QuietCaller(), {}, &last);
    ASSERT_EQ(files.size(), 2u);
    const int32_t c = static_cast<int32_t>(SecondsToFrames(h, 30));
    // What is left over is divided between both ends. 100 s are 3828 frames and 30 s about 1149,
    // so some 1340 frames, or 35 s, are skipped in front.
    const int32_t skip = (hundred - c + 1) / 2;
    EXPECT_EQ(FramesToSeconds(h, static_cast<uint32_t>(skip)), 35u);
    EXPECT_EQ(AfterID3v2(test::ReadFileBytes(files[0])), s.FrameBytes(skip, c));
    // Twenty seconds are below the limit, so this track keeps all its frames.
    EXPECT_EQ(AfterID3v2(test::ReadFileBytes(files[1])), s.FrameBytes(hundred, twenty));
    EXPECT_EQ(last, (TTrimCounts{hundred, 0}));
}

// A stream of loud and quiet runs: {loud frames, quiet frames, ...}.
std::vector<uint8_t> Runs(std::initializer_list<int> runs) {
    // Runs alternate and begin loud, so an even number of them ends in quiet. Loud frames differ
    // by their seed, which starts over after 256 of them, while quiet frames are all alike.
    std::vector<uint8_t> bytes;
    bool loud = true;
    uint8_t seed = 0;
    for (const int n : runs) {
        for (int i = 0; i < n; ++i) {
            const auto frame = loud ? test::LoudFrame({}, seed++) : test::QuietFrame({});
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        loud = !loud;
    }
    return bytes;
}

// The tags each track gets, by the settings: the sheet's in an ID3v2.3 tag
// that carries the source's other frames when ID3v2 tags are kept, an ID3v1
// record when the ID3 mode keeps or creates one; none with the track tags or
// all tags (Ctrl+T) off. The frames between stay the source's.
TEST(WriteCueTracks, TagsOfEveryTrackByTheSettings) {
    const std::string frames =
        Frame("TSSE", std::string(1, '\0') + "LAME3.100") +
        Frame("COMM", std::string(1, '\0') + "eng" + std::string(1, '\0') + "kept");
    // This record goes to the end of the source. Its title differs from the track titles, so a
    // copy of it can be told from a new record.
    const std::vector<uint8_t> id3v1 = test::ID3v1Tag("Album title", 17);
    // The four expected values belong together: Carried can be true only where ID3v2 is, as the
    // source's comment travels in the track's tag. Not keeping ID3v2 drops the carried frames, but
    // the track still gets a tag from the sheet.
    const struct {
        const char* Name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*Change)(TSettings&);
        int TagsEnabled;
        bool ID3v2, Carried, ID3v1;
    } cases[] = {
        {"defaults", [](TSettings&) {}, 1, true, true, true},
        {"ID3v2 not kept", [](TSettings& s) { s.CheckBoxKeepID3v2 = false; }, 1, true, false, true},
        {"ID3v1 removed", [](TSettings& s) { s.RadioButtonID3Remove = ID3v1Remove; }, 1, true, true,
         false},
        {"ID3v1 created", [](TSettings& s) { s.RadioButtonID3Remove = ID3v1FromFileName; }, 1, true,
         true, true},
        {"track tags off", [](TSettings& s) { s.CheckBoxCueTrackTags = false; }, 1, false, false,
         false},
        {"all tags off", [](TSettings&) {}, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSource s(200, GEOBTag("FILE x\n", frames), {}, "music", id3v1);
        TSettings settings;
        c.Change(settings);
        const TCueSheet sheet = ParseCueSheet("PERFORMER \"Ann\"\nTITLE \"Live\"\nFILE x\n"
                                              "TITLE \"One\"\nINDEX 01 00:00:00\n"
                                              "TITLE \"Two\"\nINDEX 01 00:02:00\n",
                                              s.Model.FirstHeader, s.Model.FrameCount, false);
        TCueSplitOptions options;
        options.TagsEnabled = c.TagsEnabled;
        std::vector<TCueTrackWritten> tracks;
        const auto files = WriteCueTracks(s.Path, (s.Dir.Path() / "music").string(), sheet, s.Model,
                                          settings, options, QuietCaller(), {}, nullptr, &tracks);
        ASSERT_EQ(files.size(), 2u);
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[1].Tagged, c.ID3v2);
        // The second track is examined, since its number and start differ from those of the whole
        // source.
        const auto bytes = test::ReadFileBytes(files[1]);
        const TID3v2 tag = TagOf(files[1]);
        EXPECT_EQ(tag.Size > 0, c.ID3v2);
        if (c.ID3v2) {
            EXPECT_EQ(tag.Title, "Two");
            EXPECT_EQ(tag.Artist, "Ann");
            EXPECT_EQ(tag.Album, "Live");
            // Never the source's embedded sheet.
            EXPECT_EQ(tag.GEOBSize, 0);
        }
        // The comment appears nowhere in the sheet, so finding it shows that it came from the
        // source's tag.
        EXPECT_EQ(tag.Comment == "kept", c.Carried);
        // An ID3v1 record is the last 128 bytes of a file and begins with "TAG". The size is
        // checked first so that the iterators stay inside the bytes.
        const bool hasID3v1 =
            bytes.size() >= 128 && std::string(bytes.end() - 128, bytes.end() - 125) == "TAG";
        EXPECT_EQ(hasID3v1, c.ID3v1);
        if (c.ID3v1) {
            TID3v1Tag record;
            std::copy(bytes.end() - 128, bytes.end(), record.begin());
            const TID3v1Fields fields = ReadID3v1Fields(record);
            EXPECT_EQ(fields.Title, "Two");
            EXPECT_EQ(fields.TrackNumber, 2);
        }
        // Both tags are taken off before the comparison, so what remains must be the source's
        // frames and nothing else.
        std::vector<uint8_t> audio = AfterID3v2(bytes);
        if (hasID3v1) audio.resize(audio.size() - 128);
        const int32_t second = tracks.size() == 2 ? sheet.Tracks[1].StartFrame : 0;
        EXPECT_EQ(audio, s.FrameBytes(second, 200 - second));
    }
}

// A WAV-wrapped track starts with its RIFF header and carries its ID3v2 tag
// as the header's id3 chunk, where tag readers (ffprobe, mutagen) find it.
TEST(WriteCueTracks, WAVTracksCarryTheirID3v2TagAsAChunk) {
    TSource s(200);
    TSettings settings;
    settings.CheckBoxSaveWAV = true;
    // With no ID3v1 record asked for, the ID3v2 chunk is the one tag this track has.
    settings.RadioButtonID3Remove = ID3v1Remove;
    // The last argument makes the parser give names ending in ".wav"; it has to agree with
    // CheckBoxSaveWAV above.
    const TCueSheet sheet = ParseCueSheet("FILE x\nTITLE \"One\"\nINDEX 01 00:00:00\n",
                                          s.Model.FirstHeader, s.Model.FrameCount, true);
    std::vector<TCueTrackWritten> tracks;
    const auto files = WriteCueTracks(s.Path, (s.Dir.Path() / "music").string(), sheet, s.Model,
                                      settings, {}, QuietCaller(), {}, nullptr, &tracks);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).filename(), "01 One.wav");
    EXPECT_TRUE(tracks[0].Tagged);
    const auto bytes = test::ReadFileBytes(files[0]);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    const size_t chunk = Text(bytes).find("id3 ");
    // This has to hold before the next check adds to the position. The search cannot hit the tag
    // itself, whose mark "ID3" is in capitals.
    ASSERT_NE(chunk, std::string::npos);
    // Eight bytes hold the chunk's name and length and ten more the tag's header, so the title is
    // the first frame of the tag.
    EXPECT_EQ(Text(bytes).find("TIT2"), chunk + 8 + 10);
    EXPECT_LT(chunk, Text(bytes).find("data"));
}

// With the setting, each track's silent frames at both ends are cut by the
// automatic trim's rule; a track of silence alone is written whole.
TEST(WriteCueTracks, SilenceAtTheEndsOfEveryTrackCutOnRequest) {
    // The source is loud in frames 0 to 39, quiet to 69, loud to 119 and quiet to 139. The stream
    // is passed as the head, with no generated frames after it.
    TSource s(0, Runs({40, 30, 50, 20}));
    ASSERT_EQ(s.Model.FrameCount, 140);
    // Writes a frame's start as the sheet's time text, so that the parser finds the very same
    // frame again.
    const auto at = [&](int32_t frame) {
        return FormatCueTimeOfFrame(s.Model.FirstHeader, static_cast<uint32_t>(frame));
    };
    // Frame 55 lies in the middle of the first quiet run, so the first track ends in silence and
    // the second begins with it.
    const std::string text =
        "FILE x\nINDEX 01 00:00:00\nINDEX 01 " + at(55) + "\nINDEX 01 " + at(120) + "\n";
    const TCueSheet sheet = ParseCueSheet(text, s.Model.FirstHeader, 140, false);
    ASSERT_EQ(sheet.Tracks.size(), 3u);
    const std::string folder = (s.Dir.Path() / "music").string();
    for (const bool trim : {false, true}) {
        SCOPED_TRACE(trim);
        TSettings settings;
        // Without tags a track's file is nothing but its frames and can be compared as it is.
        settings.CheckBoxCueTrackTags = false;
        settings.CheckBoxCueTrimSilence = trim;
        TTrimCounts last;
        const auto files =
            WriteCueTracks(s.Path, folder, sheet, s.Model, settings, {}, QuietCaller(), {}, &last);
        ASSERT_EQ(files.size(), 3u);
        if (trim) {
            // The first track spans frames 0 to 54 and loses the quiet 40 to 54. The second spans
            // 55 to 119 and loses 55 to 69, which leaves 50 frames from 70 on.
            EXPECT_EQ(test::ReadFileBytes(files[0]), s.FrameBytes(0, 40));
            EXPECT_EQ(test::ReadFileBytes(files[1]), s.FrameBytes(70, 50));
        } else {
            EXPECT_EQ(test::ReadFileBytes(files[0]), s.FrameBytes(0, 55));
            EXPECT_EQ(test::ReadFileBytes(files[1]), s.FrameBytes(55, 65));
        }
        // The last track is all silence.
        EXPECT_EQ(test::ReadFileBytes(files[2]), s.FrameBytes(120, 20));
        // The same range in both passes, because the silent last track is not trimmed.
        EXPECT_EQ(last, (TTrimCounts{120, 0}));
    }
}

// Runs writer and splitter one after the other: the sheet is made from the frames' energy, saved
// beside the source and then found there by the split.
TEST(WriteCueSheet, AWrittenSheetSplitsBackIntoThePiecesItFound) {
    TSource s(2000);
    // Pieces of 600, 700 and 700 frames with 40 quiet frames around each boundary.
    for (int32_t j = 0; j < 2000; ++j) s.Model.Frames[j].Energy = 20000;
    // Changing the model is enough, as the pieces are found by its energies; the file on disk
    // stays loud. The quiet runs are centred on frames 600 and 1300, where the cuts are expected.
    for (int32_t j = 580; j < 620; ++j) s.Model.Frames[j].Energy = 0;
    for (int32_t j = 1280; j < 1320; ++j) s.Model.Frames[j].Energy = 0;
    TSettings settings;
    // The shortest piece, 600 frames, lasts about 15.7 seconds, so this minimum leaves all three.
    settings.SpinEditMinimumCueTrackLength = 5;
    ASSERT_EQ(WriteCueSheet(s.Path, s.Model, settings), s.Cue());
    const TCueSplitResult r = SplitByCueSheet(s.Path, s.Model, settings, {}, QuietCaller());
    ASSERT_EQ(r.Files.size(), 3u);
    // The tracks are opened again, so the counts come from the files on disk and not from the
    // split's own figures.
    const TFileModel first = OpenFile(r.Files[0], {}, QuietCaller());
    const TFileModel second = OpenFile(r.Files[1], {}, QuietCaller());
    const TFileModel third = OpenFile(r.Files[2], {}, QuietCaller());
    // 600, 700 and 700 add up to the 2000 frames of the source, so the times in the sheet led back
    // to the exact cuts.
    EXPECT_EQ(first.FrameCount, 600);
    EXPECT_EQ(second.FrameCount, 700);
    EXPECT_EQ(third.FrameCount, 700);
}

} // namespace
} // namespace mivelo
