/*
 * Checks the search for tags at the end of an audio file: ID3v1, APE and Lyrics3 blocks built in
 * memory or read from corpus files. The finders take a pointer and a length, look backward from
 * the end, and return a block's size, or 0 when there is none. Small builders make the blocks, and
 * tests append them to filler so that the expected offset is simply the filler's length.
 * PeelTrailingBlocks chains the finders, each getting the length left by the previous ones, so the
 * order of its calls decides what is found.
 */
#include "tags/TrailingTags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/CorpusFiles.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Lyrics3v2;

using TBytes = std::vector<uint8_t>;

// The default 0x55 is the letter U, which occurs in none of the markers, so filler next to a block
// cannot complete or imitate one.
TBytes Filler(size_t n, uint8_t value = 0x55) {
    return TBytes(n, value);
}

// A literal passed here becomes a std::string first, so it ends at its first zero byte. Data that
// contains zeros has to go through the TBytes overload.
void Append(TBytes& to, const std::string& text) {
    to.insert(to.end(), text.begin(), text.end());
}
void Append(TBytes& to, const TBytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// The finders take 32-bit lengths; the cast keeps the calls free of narrowing from size_t.
uint32_t Len(const TBytes& b) {
    return static_cast<uint32_t>(b.size());
}

// An APE tag with header and footer, `size` bytes in all.
TBytes APETag(size_t size) {
    // The first resize pads up to where the 32-byte footer starts, the second fills the footer
    // after its marker with zeros. For size 300 the footer marker is at 268. The footer thus
    // states no version, size or item count, and the tag can only be found through its header. The
    // size must be at least 40, or the first resize cuts into the header marker, and below 32 the
    // subtraction wraps.
    TBytes tag;
    Append(tag, "APETAGEX");
    tag.resize(size - 32, 0x20);
    Append(tag, "APETAGEX");
    tag.resize(size, 0);
    return tag;
}

// The markers take 11 and 9 bytes, so the block is lyricsBytes + 20 long. This version stores no
// size, which leaves a search for the opening marker as the way to find its start.
TBytes Lyrics3v1(size_t lyricsBytes) {
    TBytes block;
    Append(block, "LYRICSBEGIN");
    Append(block, Filler(lyricsBytes, 'x'));
    Append(block, "LYRICSEND");
    return block;
}

// Writes each field at its fixed ID3v1 offset. Lengths are not checked: title, artist and album
// have 30 bytes each, the year 4, and the comment 30 (97 to 126), so a longer value runs into the
// next field. Unused bytes stay zero, but a value that fills its field, such as a four-digit year,
// has no zero after it.
TID3v1Tag MakeTag(const char* title, const char* artist, const char* album, const char* year,
                  const TBytes& comment, uint8_t genre) {
    TID3v1Tag tag{};
    std::memcpy(tag.data(), "TAG", 3);
    std::memcpy(tag.data() + 3, title, std::strlen(title));
    std::memcpy(tag.data() + 33, artist, std::strlen(artist));
    std::memcpy(tag.data() + 63, album, std::strlen(album));
    std::memcpy(tag.data() + 93, year, std::strlen(year));
    std::memcpy(tag.data() + 97, comment.data(), comment.size());
    tag[127] = genre;
    return tag;
}

// The spellings are part of what is tested, so correcting "Psychadelic" or "Rhytmic Soul" in the
// table fails here. GenreName accepts any number and gives an empty text outside the table: 147 is
// the last valid index, and 148, -1 and 255 all give "".
TEST(GenreNames, WinampListWithItsSpellings) {
    EXPECT_STREQ(GenreNames[0], "Blues");
    EXPECT_STREQ(GenreNames[17], "Rock");
    EXPECT_STREQ(GenreNames[40], "Alt. Rock");
    EXPECT_STREQ(GenreNames[67], "Psychadelic");
    EXPECT_STREQ(GenreNames[79], "Hard Rock");
    EXPECT_STREQ(GenreNames[80], "Folk");
    EXPECT_STREQ(GenreNames[118], "Rhytmic Soul");
    EXPECT_STREQ(GenreNames[137], "Heavy Metal");
    EXPECT_STREQ(GenreNames[147], "Synthpop");
    for (int i = 0; i < GenreCount; ++i) {
        // An assertion rather than an expectation, because the strlen calls below would read
        // through a null pointer.
        ASSERT_NE(GenreNames[i], nullptr) << i;
        EXPECT_GT(std::strlen(GenreNames[i]), 0u) << i;
        EXPECT_LE(std::strlen(GenreNames[i]), 22u) << i;
    }
    EXPECT_EQ(GenreName(35), "House");
    EXPECT_EQ(GenreName(-1), "");
    EXPECT_EQ(GenreName(148), "");
    EXPECT_EQ(GenreName(255), "");
}

TEST(FindID3v1, TagIsTheLast128BytesStartingWithTAG) {
    TBytes file = Filler(300);
    TBytes tail = {'T', 'A', 'G'};
    Append(tail, Filler(125, 0xFF)); // contents do not matter
    Append(file, tail);
    TID3v1Tag tag{};
    EXPECT_EQ(FindID3v1(file.data(), Len(file), tag), 128u);
    EXPECT_EQ(0, std::memcmp(tag.data(), tail.data(), 128));

    // Without the marker the bytes are still copied, but there is no tag.
    file[300] = 'X';
    EXPECT_EQ(FindID3v1(file.data(), Len(file), tag), 0u);
    EXPECT_EQ(tag[0], 'X');
}

TEST(FindID3v1, ShortFileHasNoTagAndCopiesNothing) {
    TBytes file = {'T', 'A', 'G'};
    Append(file, Filler(124)); // 127 bytes
    TID3v1Tag tag{};
    // The nonzero fill shows whether the finder wrote to the tag: with 127 bytes there is no
    // complete tag to copy, so the 7 must survive.
    tag.fill(7);
    EXPECT_EQ(FindID3v1(file.data(), Len(file), tag), 0u);
    EXPECT_EQ(tag[0], 7);
    EXPECT_EQ(FindID3v1(file.data(), 0, tag), 0u);
}

TEST(ReadID3v1Fields, TextUpToZeroTrimmedAndConvertedToUtf8) {
    // Padding with spaces also keeps byte 28 of the comment nonzero, so no track number may be
    // read from byte 29, which is a space (32).
    TBytes comment(30, ' ');
    std::memcpy(comment.data(), "  nice  ", 8);
    // 0xE9 is é in Latin-1 and becomes the two bytes C3 A9 in UTF-8. The title's trailing space
    // and control byte 0x01 must both be trimmed away.
    TID3v1Tag tag = MakeTag("Caf\xE9 \x01", " Artist ", "Album\0junk", "1999", comment, 17);
    std::memcpy(tag.data() + 63, "Album\0junk", 10); // strlen stopped at the zero
    const TID3v1Fields f = ReadID3v1Fields(tag);
    EXPECT_EQ(f.Title, "Caf\xC3\xA9");
    EXPECT_EQ(f.Artist, "Artist");
    EXPECT_EQ(f.Album, "Album");
    EXPECT_EQ(f.Year, "1999");
    EXPECT_EQ(f.Comment, "nice");
    EXPECT_EQ(f.TrackNumber, 0);
    EXPECT_EQ(f.Genre, 17);
}

TEST(ReadID3v1Fields, TrackNumberOnlyWithZeroBeforeIt) {
    struct {
        uint8_t byte28, byte29;
        int track;
        const char* comment;
    } const cases[] = {
        {0, 5, 5, "Comment text"},
        {0, 0, 0, "Comment text"},
        // A full 30-character comment: the last two bytes are text.
        {'y', 'z', 0, "Comment text################yz"},
    };
    for (const auto& c : cases) {
        TBytes comment(30, '#');
        std::memcpy(comment.data(), "Comment text", 12);
        // With a zero in byte 28 the text has to end after its 12 characters, so the # padding is
        // cleared. In the last case it stays, and 12 + 16 + 2 characters make the full 30-byte
        // comment.
        if (c.byte28 == 0) std::fill(comment.begin() + 12, comment.end(), 0);
        comment[28] = c.byte28;
        comment[29] = c.byte29;
        const TID3v1Fields f = ReadID3v1Fields(MakeTag("", "", "", "", comment, 255));
        EXPECT_EQ(f.TrackNumber, c.track) << int(c.byte28) << "," << int(c.byte29);
        EXPECT_EQ(f.Comment, c.comment);
        EXPECT_EQ(f.Genre, 255);
        EXPECT_EQ(f.Title, "");
    }
}

TEST(FindAPETag, HeaderWithin4KBeforeFooter) {
    // A 2 KB tag before an ID3v1 tag: the analysis passes the length without it.
    TBytes file = Filler(5000);
    Append(file, APETag(2048));
    // Taken before the last 128 bytes are appended, so the footer ends exactly at the region's
    // end. The region is 7048 bytes long, and 7048 - 2048 gives the offset 5000.
    const uint32_t region = Len(file);
    Append(file, Filler(128, 0));
    uint32_t offset = 0;
    EXPECT_EQ(FindAPETag(file.data(), region, offset), 2048u);
    EXPECT_EQ(offset, 5000u);
}

TEST(FindAPETag, NotFound) {
    struct {
        const char* name;
        TBytes file;
    } const cases[] = {
        // The region before the ID3v1 tag is shorter than 4096 bytes.
        {"short region",
         [] {
             TBytes f = Filler(1000);
             Append(f, APETag(2048));
             return f;
         }()},
        {"header too far",
         [] {
             TBytes f = Filler(1000);
             Append(f, APETag(4200));
             return f;
         }()},
        {"footer only",
         [] {
             TBytes f = Filler(5000);
             Append(f, "APETAGEX");
             Append(f, Filler(24, 0));
             return f;
         }()},
        // Exactly 4096 bytes with only a footer: the search must stop at the
        // file's first byte (the sanitizers watch this).
        {"footer only, minimum length",
         [] {
             TBytes f = Filler(4096 - 32);
             Append(f, "APETAGEX");
             Append(f, Filler(24, 0));
             return f;
         }()},
    };
    for (const auto& c : cases) {
        // The 77 is a sentinel: a failed search must leave the caller's offset as it was.
        // PeelTrailingBlocks depends on this for offsets that stay 0 when nothing is found.
        uint32_t offset = 77;
        EXPECT_EQ(FindAPETag(c.file.data(), Len(c.file), offset), 0u) << c.name;
        EXPECT_EQ(offset, 77u) << c.name;
    }
}

// Both limits at once: the region has the least length that the header search accepts, and the
// header lies at its very first byte.
TEST(FindAPETag, TagFillingTheWholeMinimumRegion) {
    const TBytes file = APETag(4096);
    uint32_t offset = 1;
    EXPECT_EQ(FindAPETag(file.data(), Len(file), offset), 4096u);
    EXPECT_EQ(offset, 0u);
}

TEST(FindLyrics3v2, FoundWithSizeFieldAndMarkerIncluded) {
    TBytes file = Filler(100);
    const TBytes block = Lyrics3v2("IND0000210EAL00005Title");
    Append(file, block);
    uint32_t offset = 0;
    EXPECT_EQ(FindLyrics3v2(file.data(), Len(file), offset), block.size());
    EXPECT_EQ(offset, 100u);

    // The block alone is the whole file.
    EXPECT_EQ(FindLyrics3v2(block.data(), Len(block), offset), block.size());
    EXPECT_EQ(offset, 0u);
}

TEST(FindLyrics3v2, NotFound) {
    const TBytes good = [] {
        TBytes f = Filler(50);
        Append(f, Lyrics3v2("EAL00005Title"));
        return f;
    }();
    // The block ends with six size digits and the 9-byte LYRICS200 marker, so the digits begin 15
    // bytes before the end. The size counts from LYRICSBEGIN up to the digits: 11 + 13 = 24 for
    // this block. With 000030 the start would fall at 74 - 30 = 44, inside the filler, where no
    // opening marker stands.
    const size_t sizeField = good.size() - 15;
    struct {
        const char* name;
        size_t at;
        std::string bytes;
    } const cases[] = {
        {"non-digit in size", sizeField + 2, "a"},
        {"size past file start", sizeField, "999999"},
        {"size points elsewhere", sizeField, "000030"},
        {"size below marker length", sizeField, "000004"},
        {"lower-case end marker", good.size() - 9, "lyrics200"},
    };
    for (const auto& c : cases) {
        TBytes file = good;
        // Overwrites in place, so the file keeps its length and each case differs from a valid
        // block only in the bytes named.
        std::memcpy(file.data() + c.at, c.bytes.data(), c.bytes.size());
        uint32_t offset = 77;
        EXPECT_EQ(FindLyrics3v2(file.data(), Len(file), offset), 0u) << c.name;
        EXPECT_EQ(offset, 77u) << c.name;
    }
    const TBytes tiny = Lyrics3v2(""); // 26 bytes is the least that can hold one
    uint32_t offset = 0;
    EXPECT_EQ(FindLyrics3v2(tiny.data(), Len(tiny), offset), 26u);
    // Dropping the first byte leaves the end marker and the digits intact but only 25 bytes, one
    // fewer than 11 + 6 + 9.
    EXPECT_EQ(FindLyrics3v2(tiny.data() + 1, Len(tiny) - 1, offset), 0u);
}

TEST(FindLyrics3v1, LyricsUpTo5088Bytes) {
    // The last two values sit on either side of the limit: 5088 bytes of lyrics give a block of
    // 5108, while one byte more puts the opening marker out of reach and leaves the offset
    // untouched.
    for (size_t lyrics : {size_t{0}, size_t{100}, size_t{5088}, size_t{5089}}) {
        TBytes file = Filler(200);
        Append(file, Lyrics3v1(lyrics));
        uint32_t offset = 77;
        const uint32_t size = FindLyrics3v1(file.data(), Len(file), offset);
        if (lyrics <= 5088) {
            EXPECT_EQ(size, lyrics + 20) << lyrics;
            EXPECT_EQ(offset, 200u) << lyrics;
        } else {
            EXPECT_EQ(size, 0u) << lyrics;
            EXPECT_EQ(offset, 77u);
        }
    }
}

TEST(FindLyrics3v1, SearchStopsAtFileStart) {
    // The block begins the file; and a file with only the end marker.
    TBytes file = Lyrics3v1(30);
    uint32_t offset = 77;
    EXPECT_EQ(FindLyrics3v1(file.data(), Len(file), offset), 50u);
    EXPECT_EQ(offset, 0u);

    TBytes endOnly = Filler(40);
    Append(endOnly, "LYRICSEND");
    EXPECT_EQ(FindLyrics3v1(endOnly.data(), Len(endOnly), offset), 0u);
    // Starting at 29 leaves 11 filler bytes and the 9-byte end marker, exactly the length of an
    // empty block, so the length alone cannot rule it out and the opening marker must be compared.
    EXPECT_EQ(FindLyrics3v1(endOnly.data() + 29, 20, offset), 0u);
}

// The analysis peels the blocks off from the end inward.
struct TTrailing {
    // A size of 0 means that the block is absent. Offsets count from the start of the file, and
    // stay valid while peeling because only the length shrinks.
    uint32_t ID3v1 = 0, APE = 0, APEOffset = 0, Lyrics = 0, LyricsOffset = 0;
};

TTrailing PeelTrailingBlocks(const TBytes& file) {
    TTrailing t;
    TID3v1Tag tag{};
    uint32_t length = Len(file);
    // The finder runs with the old length, its result is stored, and then the length is reduced by
    // it. A result of 0 leaves the length alone, so the next search starts at the same end.
    length -= t.ID3v1 = FindID3v1(file.data(), length, tag);
    length -= t.APE = FindAPETag(file.data(), length, t.APEOffset);
    t.Lyrics = FindLyrics3v2(file.data(), length, t.LyricsOffset);
    // Version 1 is tried only when version 2 was not found, over the same region. The length is
    // not reduced for lyrics because nothing is searched for after them.
    if (t.Lyrics == 0) t.Lyrics = FindLyrics3v1(file.data(), length, t.LyricsOffset);
    return t;
}

TEST(TrailingBlocks, LyricsFoundOnlyDirectlyBeforeAPETag) {
    TBytes id3v1 = {'T', 'A', 'G'};
    Append(id3v1, Filler(125, 0));
    const TBytes ape = APETag(300);
    const TBytes lyrics = Lyrics3v2("EAL00005Title");

    TBytes inOrder = Filler(5000);
    Append(inOrder, lyrics);
    Append(inOrder, ape);
    Append(inOrder, id3v1);
    // After the ID3v1 tag is removed, 5339 bytes remain: 5000 filler, 39 lyrics and 300 APE. The
    // APE tag is found at 5039, and cutting it off puts the end of the lyrics at the end of the
    // region.
    TTrailing t = PeelTrailingBlocks(inOrder);
    EXPECT_EQ(t.ID3v1, 128u);
    EXPECT_EQ(t.APE, 300u);
    EXPECT_EQ(t.APEOffset, 5000 + lyrics.size());
    EXPECT_EQ(t.Lyrics, lyrics.size());
    EXPECT_EQ(t.LyricsOffset, 5000u);

    // Lyrics after the APE tag hide it: the APE tag is not at the end.
    TBytes swapped = Filler(5000);
    Append(swapped, ape);
    Append(swapped, lyrics);
    Append(swapped, id3v1);
    // The region now ends in LYRICS200, so the APE search fails. It is not repeated once the
    // lyrics are found, which is why APE stays 0 although the tag lies right before them.
    t = PeelTrailingBlocks(swapped);
    EXPECT_EQ(t.APE, 0u);
    EXPECT_EQ(t.Lyrics, lyrics.size());
    EXPECT_EQ(t.LyricsOffset, 5300u);

    // Without an APE tag, lyrics directly before the ID3v1 tag.
    TBytes noAPE = Filler(100);
    Append(noAPE, Lyrics3v1(10));
    Append(noAPE, id3v1);
    t = PeelTrailingBlocks(noAPE);
    EXPECT_EQ(t.Lyrics, 30u);
    EXPECT_EQ(t.LyricsOffset, 100u);
}

using test::CorpusDir;
using test::ReadFileBytes;

TEST(TrailingBlocksCorpus, KnownBlocks) {
    struct {
        const char* file;
        uint32_t id3v1, ape, apeOffset, lyrics, lyricsOffset;
    } const cases[] = {
        {"taglib/ape.mp3", 0, 83, 8208, 0, 0},
        {"taglib/ape-id3v1.mp3", 128, 83, 8208, 0, 0},
        {"taglib/ape-id3v2.mp3", 0, 83, 9258, 0, 0},
        // The APE tag lies before the lyrics, so only the lyrics are peeled off.
        {"mutagen/apev2-lyricsv2.mp3", 128, 0, 0, 85, 49685},
        {"mutagen/id3v1v2-combined.mp3", 128, 0, 0, 0, 0},
        {"mutagen/no-tags.mp3", 0, 0, 0, 0, 0},
        {"mutagen/emptyfile.mp3", 0, 0, 0, 0, 0},
    };
    MIVELO_SKIP_WITHOUT(test::CorpusFilesOf(cases));
    for (const auto& c : cases) {
        // Files absent from the corpus are passed over one by one, so a partial corpus still tests
        // what it has.
        if (!std::filesystem::exists(CorpusDir() / c.file)) continue;
        const TTrailing t = PeelTrailingBlocks(ReadFileBytes(CorpusDir() / c.file));
        EXPECT_EQ(t.ID3v1, c.id3v1) << c.file;
        EXPECT_EQ(t.APE, c.ape) << c.file;
        EXPECT_EQ(t.APEOffset, c.apeOffset) << c.file;
        EXPECT_EQ(t.Lyrics, c.lyrics) << c.file;
        EXPECT_EQ(t.LyricsOffset, c.lyricsOffset) << c.file;
    }
}

TEST(TrailingBlocksCorpus, ID3v1Fields) {
    struct {
        const char* file;
        const char *title, *artist, *album, *year, *comment;
        int track, genre;
    } const cases[] = {
        {"mutagen/id3v1v2-combined.mp3", "cosmic american", "Anais Mitchell",
         "Hymns for the Exiled", "1337", "v1 comment", 3, 255},
        {"mutagen/silence-44-s-v1.mp3", "Silence", "piman", "Quod Libet Test Data", "2004", "", 2,
         50},
        {"mutagen/apev2-lyricsv2.mp3", "A song", "Auth", "", "0", "", 0, 35},
    };
    MIVELO_SKIP_WITHOUT(test::CorpusFilesOf(cases));
    for (const auto& c : cases) {
        if (!std::filesystem::exists(CorpusDir() / c.file)) continue;
        const TBytes file = ReadFileBytes(CorpusDir() / c.file);
        TID3v1Tag tag{};
        // Ends the whole test on failure, since fields read from a tag that was not found would
        // only add misleading errors.
        ASSERT_EQ(FindID3v1(file.data(), Len(file), tag), 128u) << c.file;
        const TID3v1Fields f = ReadID3v1Fields(tag);
        EXPECT_EQ(f.Title, c.title) << c.file;
        EXPECT_EQ(f.Artist, c.artist) << c.file;
        EXPECT_EQ(f.Album, c.album) << c.file;
        EXPECT_EQ(f.Year, c.year) << c.file;
        EXPECT_EQ(f.Comment, c.comment) << c.file;
        EXPECT_EQ(f.TrackNumber, c.track) << c.file;
        EXPECT_EQ(f.Genre, c.genre) << c.file;
    }
}

// Every file's leading bytes as a short file of its own: the backward searches
// must stay inside them.
TEST(TrailingBlocksCorpus, ShortPrefixesOfEveryFile) {
    const test::TCorpusFiles files = test::CorpusFilesWith();
    MIVELO_SKIP_WITHOUT(files);
    for (const auto& path : files.Paths) {
        const TBytes file = ReadFileBytes(path);
        // The lengths sit at the finders' limits: 20 and 26 bytes are the smallest Lyrics3 blocks
        // of versions 1 and 2, 127 and 128 lie around the ID3v1 size, 4096 is the APE header
        // search's minimum, and 5200 exceeds the largest version 1 block of 5108.
        for (size_t cut : {size_t{20}, size_t{26}, size_t{127}, size_t{128}, size_t{4096},
                           size_t{5200}, file.size()}) {
            if (cut > file.size()) continue;
            // A copy of exactly this length, so that a read outside it leaves the allocation and a
            // sanitizer can report it. Pointing into the whole file would hide such a read.
            const TBytes part(file.begin(), file.begin() + cut);
            const TTrailing t = PeelTrailingBlocks(part);
            // The blocks are peeled off one after another and cannot overlap, so their sizes
            // together never exceed the file.
            EXPECT_LE(t.ID3v1 + t.APE + t.Lyrics, cut) << path;
        }
    }
}

} // namespace
} // namespace mivelo

namespace mivelo {
namespace {

// Tags found by their footer whatever their size, with or without a header
// (mutagen reads each of these; a 13 KB APEv2 tag with 17 items and a
// picture was lost before), and only when the items parse.
TEST(FindAPETag, ByTheFooterOfAnySize) {
    // Sixteen small items and one large one make the 17 items, and the large one puts the start of
    // the tag far beyond the 4096 bytes that the header search covers.
    std::vector<uint32_t> withPicture(16, 20);
    withPicture.push_back(12000);
    struct {
        const char* name;
        TBytes tag;
        bool found;
    } const cases[] = {
        {"APEv2, 13 KB, 17 items", test::APETag(2000, true, withPicture), true},
        {"APEv2 without header", test::APETag(2000, false, {10, 30}), true},
        {"APEv1", test::APETag(1000, false, {10, 30, 5}), true},
        {"one item more than there are", test::APETag(2000, false, {10, 30}, 1), false},
        {"one item fewer", test::APETag(2000, false, {10, 30}, -1), false},
        {"other version", test::APETag(3000, false, {10}), false},
    };
    for (const auto& c : cases) {
        // The short lead-in keeps the regions of the small tags under 4096 bytes, so finding them
        // cannot depend on the header search's minimum length.
        for (const size_t before : {size_t{300}, size_t{20000}}) {
            TBytes file = Filler(before);
            Append(file, c.tag);
            const uint32_t region = Len(file);
            Append(file, Filler(128, 0));
            uint32_t offset = 77;
            const uint32_t size = FindAPETag(file.data(), region, offset);
            EXPECT_EQ(size, c.found ? Len(c.tag) : 0u) << c.name << " after " << before;
            EXPECT_EQ(offset, c.found ? before : 77u) << c.name << " after " << before;
        }
    }
}

} // namespace
} // namespace mivelo
