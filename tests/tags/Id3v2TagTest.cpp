/*
 * Tests TID3v2::ReadTag, which turns the bytes of a tag into title, artist, genre and other
 * fields, and records where the contents of its TLEN and GEOB frames lie. Small helpers join byte
 * vectors into frames and tags, Read passes them to the reader, and tables of cases compare the
 * fields that come back. The last tests use real files from a corpus folder and pass over those
 * that are absent.
 */
#include "tags/Id3v2Tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/CorpusFiles.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using TBytes = std::vector<uint8_t>;

TBytes B(const std::string& s) {
    // Takes a std::string, so a zero byte gets in only when the caller builds the string with an
    // explicit length.
    return TBytes(s.begin(), s.end());
}

TBytes operator+(TBytes a, const TBytes& b) {
    // The left side is a copy of its own, so sums of frames can be written without changing the
    // named parts.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TBytes BigEndian(uint32_t v, int bytes) {
    TBytes out;
    // Version 2 frames need three bytes of size and version 3 frames four, hence the count; the
    // highest byte goes first.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

TBytes Syncsafe(uint32_t v) {
    // Seven bits a byte with the top bit clear, so a size can never look like the sync of an audio
    // frame: 200 gives 0, 0, 1, 0x48.
    return {static_cast<uint8_t>((v >> 21) & 0x7F), static_cast<uint8_t>((v >> 14) & 0x7F),
            static_cast<uint8_t>((v >> 7) & 0x7F), static_cast<uint8_t>(v & 0x7F)};
}

TBytes Utf16(const std::u16string& s, bool bigEndian) {
    TBytes out;
    for (char16_t c : s) {
        // Works on single UTF-16 units, so a surrogate pair goes in as two units in their order,
        // and only the bytes within a unit are swapped.
        const uint8_t hi = static_cast<uint8_t>(c >> 8), lo = static_cast<uint8_t>(c);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
    return out;
}
TBytes Utf16LE(const std::u16string& s) {
    // The mark FF FE comes first; cases without a mark or with the big-endian one call Utf16
    // directly.
    return TBytes{0xFF, 0xFE} + Utf16(s, false);
}

// One frame: the ID picks the header form (three characters: version 2).
TBytes Frame(uint8_t version, const std::string& id, const TBytes& body, uint8_t flags1 = 0) {
    const uint32_t size = static_cast<uint32_t>(body.size());
    // A version 2 header is six bytes, an ID of three and a size of three, and has no flags, so
    // flags1 is dropped here.
    if (version == 2) return B(id) + BigEndian(size, 3) + body;
    // The first flag byte is always 0; flags1 is the second, which tells how the body is stored:
    // compressed, encrypted, grouped or unsynchronised.
    return B(id) + (version == 4 ? Syncsafe(size) : BigEndian(size, 4)) + TBytes{0, flags1} + body;
}

TBytes Text(uint8_t encoding, const TBytes& text) {
    // The encoding byte is 0 for ISO-8859-1, 1 for UTF-16 with a mark, 2 for UTF-16BE and 3 for
    // UTF-8; higher values serve as unknown ones.
    return TBytes{encoding} + text;
}
TBytes Latin1(const std::string& s) {
    return Text(0, B(s));
}

// A tag whose frames are followed by `padding` zero bytes.
TBytes Tag(uint8_t version, const TBytes& frames, size_t padding = 0, uint8_t flags = 0) {
    // The padding counts as part of the tag, but the ten-byte header does not.
    const uint32_t size = static_cast<uint32_t>(frames.size() + padding);
    return B("ID3") + TBytes{version, 0, flags} + Syncsafe(size) + frames + TBytes(padding, 0);
}

// The reader is given exactly these bytes, so any read past them is caught
// by the sanitizers.
TID3v2 Read(const TBytes& bytes, TCodePage codePage = BuiltInCodePage) {
    TID3v2 tag;
    // Old values are planted first, so a test that expects empty fields also shows that ReadTag
    // resets them, even when it finds no tag.
    tag.Title = "stale";
    tag.GEOBSize = 99;
    tag.TLENLength = 99;
    tag.ReadTag(bytes.data(), static_cast<uint32_t>(bytes.size()), codePage);
    return tag;
}

TEST(ID3v2Header, SizeIsSyncsafePlusTen) {
    // The size bytes 0, 0, 2, 1 stand for 2 * 128 + 1 = 257, which is the 0x101 zeros behind the
    // header; with the header that makes 267.
    const TBytes tag = B("ID3") + TBytes{3, 0, 0, 0, 0, 2, 1} + TBytes(0x101, 0);
    const TID3v2 r = Read(tag);
    EXPECT_EQ(r.Version, 3);
    EXPECT_EQ(r.Size, 267);
    EXPECT_EQ(r.Title, "");
    EXPECT_EQ(r.GEOBSize, 0);
    EXPECT_EQ(r.TLENLength, 0);
}

TEST(ID3v2Header, NotATag) {
    // A sound tag that each case spoils in one byte, so a failure points at that byte's check.
    const TBytes good = Tag(3, Frame(3, "TIT2", Latin1("Song")));
    struct {
        const char* name;
        size_t at;
        // The size cases set a top bit, which a syncsafe number cannot have; the marker case turns
        // "ID3" into "ID2".
        uint8_t value;
    } const cases[] = {
        {"marker", 2, '2'},       {"version 0xFF", 3, 0xFF}, {"revision 0xFF", 4, 0xFF},
        {"size byte 6", 6, 0x80}, {"size byte 7", 7, 0x80},  {"size byte 8", 8, 0x80},
        {"size byte 9", 9, 0x81},
    };
    for (const auto& c : cases) {
        // Starts from a fresh copy, so the damage of one case does not reach the next.
        TBytes bytes = good;
        bytes[c.at] = c.value;
        const TID3v2 r = Read(bytes);
        EXPECT_EQ(r.Version, 0) << c.name;
        EXPECT_EQ(r.Size, 0) << c.name;
        EXPECT_EQ(r.Title, "") << c.name;
    }
    // Fewer than ten bytes cannot hold a header.
    const TBytes start(good.begin(), good.begin() + 9);
    // Nine bytes of a good tag are refused as a whole: even the version, which lies within them,
    // stays 0.
    EXPECT_EQ(Read(start).Version, 0);
    TID3v2 none;
    // No bytes at all may come with a null pointer.
    none.ReadTag(nullptr, 0);
    EXPECT_EQ(none.Size, 0);
}

TEST(ID3v2Header, UnusableTagKeepsVersionOnly) {
    const TBytes frames = Frame(3, "TIT2", Latin1("Song"));
    TBytes v5 = Tag(3, frames);
    // Byte 3 is the version. A version the reader does not know is reported, but with size 0, so a
    // caller does not skip the tag.
    v5[3] = 5;
    EXPECT_EQ(Read(v5).Version, 5);
    EXPECT_EQ(Read(v5).Size, 0);

    TBytes truncated = Tag(3, frames, 10);
    // The header still claims all ten bytes of padding. Losing one makes the whole tag unusable,
    // though the title frame itself is complete.
    truncated.pop_back(); // the size now points one byte past the region
    const TID3v2 r = Read(truncated);
    EXPECT_EQ(r.Version, 3);
    EXPECT_EQ(r.Size, 0);
    EXPECT_EQ(r.Title, "");

    // With the missing byte back the same tag is read in full, so the refusal above came from the
    // length alone.
    truncated.push_back(0);
    EXPECT_EQ(Read(truncated).Size, static_cast<int32_t>(truncated.size()));
    EXPECT_EQ(Read(truncated).Title, "Song");
}

TEST(ID3v2Frames, WalkStopsAtPadding) {
    // Bytes after the padding that look like a frame are not read.
    TBytes frames =
        Frame(3, "TIT2", Latin1("Song")) + TBytes(20, 0) + Frame(3, "TPE1", Latin1("Hidden"));
    // The zeros between the frames already end the walk, but the size still takes in the second
    // frame and the 30 bytes behind it.
    const TID3v2 r = Read(Tag(3, frames, 30));
    EXPECT_EQ(r.Size, static_cast<int32_t>(10 + frames.size() + 30));
    EXPECT_EQ(r.Title, "Song");
    EXPECT_EQ(r.Artist, "");
}

TEST(ID3v2Frames, TextEncodings) {
    // Strings with zeros in them are built with a length, as a literal alone would stop at the
    // first one. Malformed input is replaced, not refused: a lone surrogate or a broken UTF-8 byte
    // becomes U+FFFD, EF BF BD in UTF-8, while half a UTF-16 unit at the end is dropped.
    struct {
        const char* name;
        TBytes body;
        const char* title;
    } const cases[] = {
        {"latin-1 with terminator", Latin1(std::string("Four\0", 5)), "Four"},
        {"latin-1 to utf-8", Latin1("Caf\xE9"), "Caf\xC3\xA9"},
        {"trimmed", Latin1(" \t padded \x01 "), "padded"},
        // Zero bytes separate values (version 2.4), which are shown joined; blanks
        // and zeros around the text are trimmed, not taken for its end.
        {"values joined", Latin1(std::string("first\0second", 12)), "first / second"},
        {"zero before the text", Latin1(std::string("\0Four", 5)), "Four"},
        {"empty values dropped", Latin1(std::string("a\0\0 \0b\0", 8)), "a / b"},
        {"utf-16 little-endian mark", Text(1, Utf16LE(u"H\u00E9")), "H\xC3\xA9"},
        {"utf-16 big-endian mark", Text(1, TBytes{0xFE, 0xFF} + Utf16(u"H\u00E9", true)),
         "H\xC3\xA9"},
        {"utf-16 without mark", Text(1, Utf16(u"Hi", false)), "Hi"},
        // U+0100 after 'A' puts two zero bytes on an odd boundary: not the end.
        {"utf-16 zeros off the boundary",
         Text(1, Utf16LE(u"A\u0100") + TBytes{0, 0} + Utf16(u"B", false)), "A\xC4\x80 / B"},
        {"utf-16 surrogate pair", Text(1, Utf16LE(u"\U0001F600!")), "\xF0\x9F\x98\x80!"},
        {"utf-16 lone surrogate", Text(1, Utf16LE(u"x") + TBytes{0x00, 0xD8}), "x\xEF\xBF\xBD"},
        {"utf-16 odd last byte", Text(1, Utf16LE(u"ok") + TBytes{'z'}), "ok"},
        {"utf-16 mark only", Text(1, TBytes{0xFF, 0xFE}), ""},
        {"utf-16be", Text(2, Utf16(u"Zo\u00EB", true)), "Zo\xC3\xAB"},
        {"utf-8", Text(3, B("Zo\xC3\xAB ")), "Zo\xC3\xAB"},
        {"utf-8 with mark", Text(3, B("\xEF\xBB\xBFZo")), "Zo"},
        {"utf-8 malformed",
         Text(3, B("a\xFF"
                   "b\xC3")),
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"unknown encoding", Text(4, B("Nope")), ""},
        {"empty frame", TBytes{}, ""},
    };
    for (const auto& c : cases) {
        // All cases use a version 3 tag, even for encodings 2 and 3, which came with version 4:
        // the reader goes by the encoding byte and not by the version.
        const TID3v2 r = Read(Tag(3, Frame(3, "TIT2", c.body)));
        EXPECT_EQ(r.Title, c.title) << c.name;
    }
    // Version 2 frames take the same encodings.
    EXPECT_EQ(Read(Tag(2, Frame(2, "TT2", Text(1, Utf16LE(u"v2"))))).Title, "v2");
}

TEST(ID3v2Frames, WhichFrameFillsAField) {
    // A title comes from TIT2 or else TIT1, an artist from TPE1 or else TOPE, an album from TALB
    // or else TOAL. The order in the tag does not matter between a proper frame and its
    // substitute, but between two frames of one name the later wins, unless its text cannot be
    // decoded.
    struct {
        const char* name;
        uint8_t version;
        TBytes frames;
        const char *title, *artist, *album;
    } const cases[] = {
        {"later frame of the same kind wins", 3,
         Frame(3, "TIT2", Latin1("One")) + Frame(3, "TIT2", Latin1("Two")), "Two", "", ""},
        {"unknown encoding keeps the value", 3,
         Frame(3, "TIT2", Latin1("Kept")) + Frame(3, "TIT2", Text(9, B("X"))), "Kept", "", ""},
        {"substitutes only where the proper frame is missing", 3,
         Frame(3, "TIT2", Latin1("Title")) + Frame(3, "TIT1", Latin1("Grouping")) +
             Frame(3, "TOPE", Latin1("Original")) + Frame(3, "TPE1", Latin1("Artist")) +
             Frame(3, "TOAL", Latin1("Old album")),
         "Title", "Artist", "Old album"},
        {"proper frame replaces an earlier substitute", 4,
         Frame(4, "TIT1", Latin1("Grouping")) + Frame(4, "TIT2", Latin1("Title")) +
             Frame(4, "TOAL", Latin1("Old album")) + Frame(4, "TALB", Text(3, B("Album"))),
         "Title", "", "Album"},
        {"version 2 names", 2,
         Frame(2, "TT1", Latin1("Grouping")) + Frame(2, "TP1", Latin1("Artist")) +
             Frame(2, "TOT", Latin1("Old album")),
         "Grouping", "Artist", "Old album"},
        {"version 2 ignores version 3 names", 2,
         Frame(2, "TT2", Latin1("Title")) + Frame(2, "TIT", Latin1("x")), "Title", "", ""},
    };
    for (const auto& c : cases) {
        // Fields without a frame must come back empty, so the cases also show that a frame fills
        // no field but its own.
        const TID3v2 r = Read(Tag(c.version, c.frames));
        EXPECT_EQ(r.Title, c.title) << c.name;
        EXPECT_EQ(r.Artist, c.artist) << c.name;
        EXPECT_EQ(r.Album, c.album) << c.name;
    }
}

TBytes Comm(uint8_t encoding, const TBytes& description, const TBytes& text) {
    // The description must bring its own terminator, one zero or two by its encoding. This lets a
    // case leave it out.
    return TBytes{encoding} + B("eng") + description + text;
}

TEST(ID3v2Frames, Comment) {
    // One zero ends a description in a one-byte encoding, two end it in UTF-16.
    const TBytes z{0};
    const TBytes zz{0, 0};
    // In the UTF-16 case the description's bytes are 41 00 00 01, with two zeros side by side that
    // belong to different characters; a search byte by byte would end it there. Comments with a
    // description, such as the volume data under iTunNORM, are shown only when none without a
    // description exists, whichever comes first.
    struct {
        const char* name;
        TBytes frames;
        const char* comment;
    } const cases[] = {
        {"empty description", Frame(3, "COMM", Comm(0, z, B("Hello"))), "Hello"},
        {"with description", Frame(3, "COMM", Comm(0, B("d") + z, B("Text\0"))), "Text"},
        {"utf-16: description ends on an even boundary",
         Frame(3, "COMM", Comm(1, Utf16LE(u"A\u0100") + zz, Utf16LE(u"Wide") + zz)), "Wide"},
        {"utf-8", Frame(3, "COMM", Comm(3, z, B("\xC3\xA4"))), "\xC3\xA4"},
        {"no terminator leaves the field", Frame(3, "COMM", Comm(0, B("desc only"), {})), ""},
        {"too short for a language", Frame(3, "COMM", TBytes{0, 'e', 'n'}), ""},
        {"plain comment outranks described ones",
         Frame(3, "COMM", Comm(0, z, B("Plain"))) +
             Frame(3, "COMM", Comm(0, B("iTunNORM") + z, B(" 0000044E 00000061"))),
         "Plain"},
        {"described comment when there is no other",
         Frame(3, "COMM", Comm(0, B("iTunNORM") + z, B(" 0000044E"))), "0000044E"},
        {"later plain comment wins",
         Frame(3, "COMM", Comm(0, z, B("One"))) + Frame(3, "COMM", Comm(0, z, B("Two"))), "Two"},
    };
    for (const auto& c : cases) {
        // The language code is the same in the cases that have one, so it plays no part in the
        // choice.
        EXPECT_EQ(Read(Tag(3, c.frames)).Comment, c.comment) << c.name;
    }
    EXPECT_EQ(Read(Tag(2, Frame(2, "COM", Comm(0, z, B("v2 note"))))).Comment, "v2 note");
}

TEST(ID3v2Frames, Year) {
    // The full-width digits take three bytes each, so the expected year is twelve bytes long and
    // the X after it is the fifth character. TYER and TDRC fill the same field, and the later one
    // stands.
    struct {
        const char* name;
        uint8_t version;
        TBytes frames;
        const char* year;
    } const cases[] = {
        {"TYER", 3, Frame(3, "TYER", Latin1("2004")), "2004"},
        {"TDRC, first four characters", 4, Frame(4, "TDRC", Text(3, B("2013-05-01"))), "2013"},
        {"TDRC counts characters, not bytes", 4,
         Frame(4, "TDRC", Text(3, B("\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x93X"))),
         "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x93"},
        {"TDRC shorter than four", 4, Frame(4, "TDRC", Latin1("99")), "99"},
        {"last wins", 3, Frame(3, "TYER", Latin1("1999")) + Frame(3, "TDRC", Latin1("2001")),
         "2001"},
        {"version 2 TYE", 2, Frame(2, "TYE", Latin1("1987")), "1987"},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(Tag(c.version, c.frames)).Year, c.year) << c.name;
}

TEST(ID3v2Frames, Genre) {
    // A number in brackets or alone is looked up in the genre list. Text after the brackets wins
    // over the number, and of several numbers the first counts. A number outside the list gives no
    // genre, a doubled bracket stands for a real one, and brackets that hold no known reference
    // stay as text.
    struct {
        const char* text;
        const char* genre;
    } const cases[] = {
        {"(17)", "Rock"},
        {"17", "Rock"},
        {" 35 ", "House"},
        {"(17)Hard Stuff", "Hard Stuff"},
        {"(4)(9)", "Disco"},
        {"(4)(9)Text", "Text"},
        {"(RX)", "Remix"},
        {"(CR)", "Cover"},
        {"(200)", ""},
        {"255", ""},
        {"((foo)", "(foo)"},
        {"(abc)", "(abc)"},
        {"(12", "(12"},
        {"Folk/Power Metal", "Folk/Power Metal"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(Tag(3, Frame(3, "TCON", Latin1(c.text)))).Genre, c.genre) << c.text;
    // Version 2 uses TCO for the same text.
    EXPECT_EQ(Read(Tag(2, Frame(2, "TCO", Latin1("(35)")))).Genre, "House");
    // The reference is looked up after decoding, so it may be stored in UTF-16 as well.
    EXPECT_EQ(Read(Tag(4, Frame(4, "TCON", Text(1, Utf16LE(u"(8)"))))).Genre, "Jazz");
}

TEST(ID3v2Frames, Version4SizesAreSyncsafe) {
    // The smallest body that shows the difference needs 128 bytes or more, as below that both
    // forms of a size are equal.
    TBytes big = Frame(4, "PRIV", TBytes(200, 0x41));
    ASSERT_EQ((TBytes{big[4], big[5], big[6], big[7]}), (TBytes{0, 0, 1, 0x48}));
    // Taken as a plain number, 0x0148 would be 328 and lead past the end of the tag, so the title
    // would be lost.
    const TID3v2 r = Read(Tag(4, big + Frame(4, "TIT2", Latin1("After"))));
    EXPECT_EQ(r.Title, "After");
}

TEST(ID3v2Frames, LengthFrameRecordedForTheWriter) {
    // The offset counts from the start of the tag to the first byte of text, after the encoding
    // byte: 10 + 6 + 1 = 17 in version 2. The length is in stored bytes, mark included, so "12" in
    // UTF-16 has 6. An empty frame has no encoding byte, and its offset is 10 + 10 = 20.
    struct {
        const char* name;
        uint8_t version;
        TBytes prefix;
        TBytes tlen;
        int32_t offset, length;
        uint8_t encoding;
    } const cases[] = {
        {"version 2", 2, {}, Frame(2, "TLE", Latin1("180500")), 17, 6, 0},
        {"version 3 after another frame", 3, Frame(3, "TIT2", Latin1("ab")),
         Frame(3, "TLEN", Latin1("99000")), 10 + 13 + 11, 5, 0},
        {"utf-16 text", 3, {}, Frame(3, "TLEN", Text(1, Utf16LE(u"12"))), 21, 6, 1},
        {"empty frame", 3, {}, Frame(3, "TLEN", {}), 20, 0, 0},
        // The data-length indicator comes before the encoding byte.
        {"version 4 data length",
         4,
         {},
         Frame(4, "TLEN", Syncsafe(5) + Latin1("1234"), 0x01),
         25,
         4,
         0},
    };
    for (const auto& c : cases) {
        // The length frame is put last, so the tag's own end confirms the expected numbers.
        const TBytes tag = Tag(c.version, c.prefix + c.tlen);
        const TID3v2 r = Read(tag);
        EXPECT_EQ(r.TLENOffset, c.offset) << c.name;
        EXPECT_EQ(r.TLENLength, c.length) << c.name;
        EXPECT_EQ(r.TLENEncoding, c.encoding) << c.name;
        // The frame is the tag's last, so its text runs to the tag end.
        EXPECT_EQ(static_cast<int32_t>(tag.size()) - c.offset, c.length) << c.name;
    }
}

TEST(ID3v2Frames, CompressedAndEncryptedFramesAreNotRead) {
    // The flag bits depend on the version: 0x40 means encrypted in version 3 but grouped in
    // version 4. The compressed version 4 case also sets 0x01, the data length that goes with
    // compression.
    struct {
        const char* name;
        uint8_t version, flags;
    } const cases[] = {
        {"v3 compressed", 3, 0x80},
        {"v3 encrypted", 3, 0x40},
        {"v4 compressed", 4, 0x08 | 0x01},
        {"v4 encrypted", 4, 0x04},
    };
    for (const auto& c : cases) {
        const TBytes frames = Frame(c.version, "TIT2", Latin1("Packed"), c.flags) +
                              Frame(c.version, "TLEN", Latin1("1000"), c.flags) +
                              Frame(c.version, "TPE1", Latin1("Next"));
        const TID3v2 r = Read(Tag(c.version, frames));
        // The bodies hold plain text, so a reader that ignored the flags would find a title and a
        // length here.
        EXPECT_EQ(r.Title, "") << c.name;
        EXPECT_EQ(r.TLENLength, 0) << c.name;
        EXPECT_EQ(r.Artist, "Next") << c.name;
    }
}

TEST(ID3v2Frames, FlagPrefixesAndUnsynchronisation) {
    // Version 3 grouping byte; version 4 group byte plus data length.
    EXPECT_EQ(Read(Tag(3, Frame(3, "TIT2", TBytes{7} + Latin1("Grouped"), 0x20))).Title, "Grouped");
    // 0x41 sets both the group bit 0x40 and the data length bit 0x01: one group byte, then a
    // length of 8 for the encoding byte and the seven letters.
    EXPECT_EQ(
        Read(Tag(4, Frame(4, "TIT2", TBytes{7} + Syncsafe(8) + Latin1("Grouped"), 0x41))).Title,
        "Grouped");
    // A data-length flag on a frame too short for the field.
    EXPECT_EQ(Read(Tag(4, Frame(4, "TIT2", TBytes{0, 0}, 0x01))).Title, "");

    // Unsynchronisation turns the mark FF FE into FF 00 FE.
    const TBytes unsynced = Text(1, TBytes{0xFF, 0x00, 0xFE} + Utf16(u"Sync", false));
    // Version 3 sets unsynchronisation in the tag's header for everything in it; the version 4
    // line below sets it in the flags of the one frame.
    EXPECT_EQ(Read(Tag(3, Frame(3, "TIT2", unsynced), 0, 0x80)).Title, "Sync");
    EXPECT_EQ(Read(Tag(4, Frame(4, "TIT2", unsynced, 0x02))).Title, "Sync");
}

TEST(ID3v2Header, ExtendedHeaderIsSkipped) {
    const TBytes frames = Frame(3, "TIT2", Latin1("Behind"));
    // In version 3 the extended header's size leaves out its own four bytes: 6 means ten bytes in
    // all.
    const TBytes v3 = Tag(3, BigEndian(6, 4) + TBytes(6, 0) + frames, 0, 0x40);
    EXPECT_EQ(Read(v3).Title, "Behind");

    const TBytes frames4 = Frame(4, "TIT2", Latin1("Behind"));
    // In version 4 the size counts itself: 12 is four size bytes and the eight that follow. A
    // reader using the version 3 rule would start four bytes into the title frame.
    const TBytes v4 =
        Tag(4, Syncsafe(12) + TBytes{1, 0x20, 5, 8, 0x3a, 0x3b, 6, 7} + frames4, 0, 0x40);
    EXPECT_EQ(Read(v4).Title, "Behind");

    // An extended header larger than the tag: no frames, the size stands.
    const TBytes tooBig = Tag(3, BigEndian(500, 4) + frames, 0, 0x40);
    // Only the frames are given up; the size is still needed to find where the audio begins.
    EXPECT_EQ(Read(tooBig).Title, "");
    EXPECT_EQ(Read(tooBig).Size, static_cast<int32_t>(tooBig.size()));

    // Version 2 uses the flag for a compressed tag.
    const TBytes v2 = Tag(2, Frame(2, "TT2", Latin1("Packed")), 0, 0x40);
    // The contents cannot be read, but the tag keeps its size and can be skipped.
    EXPECT_EQ(Read(v2).Title, "");
    EXPECT_EQ(Read(v2).Size, static_cast<int32_t>(v2.size()));
}

TEST(ID3v2Header, FooterBelongsToTheTag) {
    const TBytes tag = Tag(4, Frame(4, "TIT2", Latin1("Foot")), 0, 0x10);
    // A footer repeats the header's last seven bytes behind the mark 3DI, ten bytes in all, which
    // the size in the header does not count.
    const TBytes footer = B("3DI") + TBytes(tag.begin() + 3, tag.begin() + 10);
    const TBytes audio{0xFF, 0xFB, 0x90, 0x00};
    // The audio bytes behind it show that just the footer's ten bytes are added.
    EXPECT_EQ(Read(tag + footer + audio).Size, static_cast<int32_t>(tag.size() + 10));
    EXPECT_EQ(Read(tag + footer + audio).Title, "Foot");
    // Flag without the footer bytes (or with too few of them).
    EXPECT_EQ(Read(tag + audio).Size, static_cast<int32_t>(tag.size()));
    // Nine bytes do not make a footer, so the tag ends where its header says.
    EXPECT_EQ(Read(tag + TBytes(footer.begin(), footer.begin() + 9)).Size,
              static_cast<int32_t>(tag.size()));
}

TEST(ID3v2Frames, NoReadPastTheTag) {
    // Frame size past the end of the tag: the walk stops, earlier frames count.
    const TBytes artist = Frame(3, "TPE1", Latin1("Artist"));
    TBytes bad = artist + Frame(3, "TIT2", Latin1("Title"));
    // Byte 7 of a frame is the lowest of its size bytes: the size goes from 6 to 64, while 6 bytes
    // remain.
    bad[artist.size() + 7] = 0x40; // TIT2 size grows past the tag
    TID3v2 r = Read(Tag(3, bad));
    EXPECT_EQ(r.Artist, "Artist");
    EXPECT_EQ(r.Title, "");

    // A frame size that would overflow 32-bit arithmetic.
    TBytes huge = Frame(3, "TIT2", Latin1("x"));
    // In 32 bits, 0xFFFFFFFF plus the ten bytes of a frame header wraps to 9, which would pass for
    // a frame that fits.
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    // The walk ends at such a frame, so the artist behind it is not looked for.
    EXPECT_EQ(Read(Tag(3, huge + Frame(3, "TPE1", Latin1("y")))).Artist, "");

    // The last 6..9 bytes of a version 3 tag start with a letter: too few
    // for a frame header, and the tag ends the given bytes.
    for (size_t tail = 1; tail < 10; ++tail) {
        // The letters are not padding, so what must stop the reader is that too few bytes are
        // left, not a zero.
        const TBytes tag = Tag(3, Frame(3, "TIT2", Latin1("Edge")) + TBytes(tail, 'T'));
        r = Read(tag);
        EXPECT_EQ(r.Title, "Edge") << tail;
        // The odd bytes still belong to the tag.
        EXPECT_EQ(r.Size, static_cast<int32_t>(tag.size()));
    }
    // A version 2 frame header filling the tag's last six bytes.
    const TBytes v2 = Tag(2, Frame(2, "TT2", Latin1("Two")) + Frame(2, "TAL", {}));
    // The album frame has a size of 0, so its header is read in full and nothing after it.
    EXPECT_EQ(Read(v2).Title, "Two");
    EXPECT_EQ(Read(v2).Album, "");
}

TBytes Geob(const TBytes& rest) {
    // With the encoding byte and the one after the type this already holds two zeros. The name in
    // rest brings the third, and the object starts right behind it.
    return TBytes{0} + B("text/plain") + TBytes{0} + rest;
}

TEST(ID3v2Frames, EmbeddedTextObject) {
    // Line ends of both kinds are part of the text, so carriage returns and line feeds must not
    // make the object unusable, as a tab does below.
    const std::string cue = "FILE \"a.mp3\" MP3\r\n  TRACK 01 AUDIO\n";
    struct {
        const char* name;
        TBytes body;
        bool found;
    } const cases[] = {
        {"text object", Geob(B("sheet.cue") + TBytes{0} + B(cue)), true},
        {"zero in the object", Geob(B("sheet.cue") + TBytes{0} + B("ab") + TBytes{0} + B("c")),
         false},
        {"control character in the object", Geob(B("sheet.cue") + TBytes{0} + B("ab\tc")), false},
        {"only two zero bytes", Geob(B("sheet.cue") + B(cue)), false},
        {"nothing after the third zero", Geob(B("sheet.cue") + TBytes{0}), false},
    };
    for (const auto& c : cases) {
        const TBytes prefix = Frame(3, "TIT2", Latin1("t"));
        // A frame in front and padding behind make sure that the object is found by its place in
        // the frame, not by the edges of the tag.
        const TBytes tag = Tag(3, prefix + Frame(3, "GEOB", c.body), 16);
        const TID3v2 r = Read(tag);
        if (!c.found) {
            EXPECT_EQ(r.GEOBSize, 0) << c.name;
            continue;
        }
        // Stops the test on a wrong size, because the next check uses it to slice the tag.
        ASSERT_EQ(r.GEOBSize, static_cast<int32_t>(cue.size())) << c.name;
        EXPECT_EQ(std::string(tag.begin() + r.GEOBOffset, tag.begin() + r.GEOBOffset + r.GEOBSize),
                  cue);
    }
    // A later usable object replaces an earlier one; an unusable one does not.
    const TBytes first = Frame(4, "GEOB", Geob(B("a") + TBytes{0} + B("first")));
    const TBytes second = Frame(4, "GEOB", Geob(B("b") + TBytes{0} + B("second")));
    // The object here is a single zero byte, which does not count as text, so the frame before it
    // keeps its place.
    const TBytes broken = Frame(4, "GEOB", Geob(B("c") + TBytes{0, 0}));
    const TID3v2 r = Read(Tag(4, first + second + broken));
    EXPECT_EQ(r.GEOBSize, 6);
    // The object is the last six bytes of the second frame, which ends at 10 + first + second.
    EXPECT_EQ(r.GEOBOffset, static_cast<int32_t>(10 + first.size() + second.size() - 6));
    // Version 2 has no GEOB frame.
    EXPECT_EQ(Read(Tag(2, B("GEO") + BigEndian(14, 3) + Geob(B("a") + TBytes{0}))).GEOBSize, 0);
    // An empty object is an object of size 0, and replaces an earlier one.
    const TBytes empty = Frame(4, "GEOB", Geob(B("e") + TBytes{0}));
    const TID3v2 last = Read(Tag(4, first + empty));
    // Size 0 alone could also mean that no object was found; the offset, at the very end of the
    // tag, tells the two apart.
    EXPECT_EQ(last.GEOBSize, 0);
    EXPECT_EQ(last.GEOBOffset, static_cast<int32_t>(10 + first.size() + empty.size()));
}

// Texts in encoding 0 from the taggers of a Chinese system hold GBK.
TEST(ID3v2Frames, EncodingZeroTextsReadInTheLegacyTagCodePage) {
    const TBytes z{0};
    // The title and the album are pairs of GBK bytes, the artist is Latin-1 with one high byte,
    // and the comment mixes GBK with ASCII. All four say encoding 0, so the reader has to judge by
    // the bytes.
    const TBytes tag = Tag(3, Frame(3, "TIT2", Latin1("\xCE\xD2\xB5\xC4")) +
                                  Frame(3, "TPE1", Latin1("Mot\xF6rhead")) +
                                  Frame(3, "TALB", Latin1("\xD6\xD0\xCE\xC4")) +
                                  Frame(3, "COMM", Comm(0, z, B("\xD6\xD0\xCE\xC4 ok"))));
    // Without a code page argument the built-in one applies, and here it gives Chinese.
    const TID3v2 gbk = Read(tag);
    EXPECT_EQ(gbk.Title, "我的");
    EXPECT_EQ(gbk.Artist, "Motörhead"); // a Latin-1 text stays one
    EXPECT_EQ(gbk.Album, "中文");
    EXPECT_EQ(gbk.Comment, "中文 ok");
    // With the Western code page the same bytes give one character each: CE D2 B5 C4 becomes four
    // letters instead of two Chinese characters.
    const TID3v2 latin1 = Read(tag, TCodePage::Western);
    EXPECT_EQ(latin1.Title, "ÎÒµÄ");
    EXPECT_EQ(latin1.Artist, "Motörhead");
    EXPECT_EQ(latin1.Comment, "ÖÐÎÄ ok");
    // Other encodings are what they say.
    EXPECT_EQ(
        Read(Tag(3, Frame(3, "TIT2", Text(1, Utf16LE(u"\u00CE")))), TCodePage::Japanese).Title,
        "Î");
}

// The real-world files: no crash, no read past the bytes given, and the values
// other tools show.
using test::CorpusDir;
using test::ReadFileBytes;

TEST(ID3v2Corpus, EveryFileAndItsTruncations) {
    const test::TCorpusFiles files = test::CorpusFilesWith();
    MIVELO_SKIP_WITHOUT(files);
    for (const auto& path : files.Paths) {
        const TBytes file = ReadFileBytes(path);
        TID3v2 whole;
        whole.ReadTag(file.data(), static_cast<uint32_t>(file.size()));
        // Asserts, since the sizes are cast to unsigned below and a negative one would turn into a
        // huge number.
        ASSERT_GE(whole.Size, 0);
        ASSERT_LE(static_cast<size_t>(whole.Size), file.size());
        // What the reader reports must lie within the tag, so that a caller can use the offsets on
        // the file's bytes without checking again.
        ASSERT_LE(static_cast<size_t>(whole.GEOBOffset) + whole.GEOBSize,
                  static_cast<size_t>(whole.Size));
        ASSERT_LE(whole.TLENOffset + whole.TLENLength, whole.Size);
        // Copies cut just short of and at the tag end, so nothing beyond them exists.
        for (size_t cut : {size_t(whole.Size) - 1, size_t(whole.Size), file.size() / 2}) {
            // For a file without a tag Size is 0, so the first cut wraps round to the largest
            // size_t and the second is 0. Both are passed over here.
            if (cut == 0 || cut > file.size()) continue;
            const TBytes part(file.begin(), file.begin() + cut);
            TID3v2 r;
            r.ReadTag(part.data(), static_cast<uint32_t>(part.size()));
            // A cut inside the tag gives size 0 or a size that still fits, never one beyond the
            // bytes given.
            EXPECT_LE(r.Size, static_cast<int32_t>(cut)) << path;
        }
    }
}

TID3v2 ReadCorpus(const char* name) {
    // A missing file gives no bytes and reads like a file without a tag, so callers look for the
    // file first.
    const TBytes file = ReadFileBytes(CorpusDir() / name);
    TID3v2 r;
    r.ReadTag(file.data(), static_cast<uint32_t>(file.size()));
    return r;
}

// GTEST_SKIP returns from the function it stands in, so this belongs in the body of a test and not
// in a helper. The name must be relative to the corpus folder.
#define REQUIRE_CORPUS_FILE(name)                                                                  \
    if (!std::filesystem::exists(CorpusDir() / name)) GTEST_SKIP() << name << " absent"

TEST(ID3v2Corpus, KnownValues) {
    // Sizes include the tag's header, hence the + 10 where the number is written as the header
    // holds it: 0x28B7 + 10 is 10433. A size of 0 beside a version means that a header was found
    // but the tag was not usable.
    struct {
        const char* file;
        int version, size;
        const char *title, *artist, *album, *year, *genre, *comment;
    } const cases[] = {
        {"mutagen/id3v22-test.mp3", 2, 2225, "cosmic american", "Anais Mitchell",
         "Hymns for the Exiled", "2004", "", "Waterbug Records, www.anaismitchell.com"},
        {"taglib/itunes10.mp3", 2, 0x28B7 + 10, "iTunes10MP3", "Artist", "Album", "2011",
         "Heavy Metal", "Comments"},
        {"mutagen/id3v1v2-combined.mp3", 4, 2225, "cosmic american", "Anais Mitchell", "", "2004",
         "", "Waterbug Records, www.anaismitchell.com"},
        {"taglib/extended-header.mp3", 4, 159, "Druids", "Excelsis", "Vo Chrieger U Drache", "2013",
         "Folk/Power Metal", ""},
        // UTF-16 text; the second tag that follows is the scanner's business.
        {"taglib/duplicate_id3v2.mp3", 3, 0x0F5D + 10, "TitleXXXX", "ArtistXXXX", "AlbumXXXX", "",
         "", ""},
        {"mutagen/bad-POPM-frame.mp3", 4, 1562, "Emit and exude", "she", "emit and exude", "2004",
         "Other", "h\xC3\xA4st"},
        {"taglib/ape-id3v2.mp3", 4, 1050, "Title", "", "", "", "", ""},
        // Declared sizes past the end of the file: no usable tag.
        {"taglib/compressed_id3_frame.mp3", 4, 0, "", "", "", "", "", ""},
        {"taglib/w000.mp3", 3, 0, "", "", "", "", "", ""},
        {"mutagen/no-tags.mp3", 0, 0, "", "", "", "", "", ""},
    };
    MIVELO_SKIP_WITHOUT(test::CorpusFilesOf(cases));
    for (const auto& c : cases) {
        // A single absent file is passed over, and the others are still checked.
        if (!std::filesystem::exists(CorpusDir() / c.file)) continue;
        const TID3v2 r = ReadCorpus(c.file);
        EXPECT_EQ(r.Version, c.version) << c.file;
        EXPECT_EQ(r.Size, c.size) << c.file;
        EXPECT_EQ(r.Title, c.title) << c.file;
        EXPECT_EQ(r.Artist, c.artist) << c.file;
        EXPECT_EQ(r.Album, c.album) << c.file;
        EXPECT_EQ(r.Year, c.year) << c.file;
        EXPECT_EQ(r.Genre, c.genre) << c.file;
        EXPECT_EQ(r.Comment, c.comment) << c.file;
    }
}

TEST(ID3v2Corpus, LengthFrameOfARealFile) {
    REQUIRE_CORPUS_FILE("mutagen/silence-44-s.mp3");
    const TBytes file = ReadFileBytes(CorpusDir() / "mutagen/silence-44-s.mp3");
    TID3v2 r;
    r.ReadTag(file.data(), static_cast<uint32_t>(file.size()));
    // Stops here on a wrong length, as the slices below rely on a frame having been found.
    ASSERT_EQ(r.TLENLength, 4);
    EXPECT_EQ(r.TLENEncoding, 0);
    // The text follows a ten-byte frame header and the encoding byte, so the frame's ID starts 11
    // bytes before it.
    EXPECT_EQ(std::string(file.begin() + r.TLENOffset - 11, file.begin() + r.TLENOffset - 7),
              "TLEN");
    EXPECT_EQ(std::string(file.begin() + r.TLENOffset, file.begin() + r.TLENOffset + 4), "3000");
}

} // namespace
} // namespace mivelo
