/*
 * Checks the ID3v1 tag that is put together for an output file and the in-place rewrite of a TLEN
 * frame's text. Most tests set the mode in RadioButtonID3Remove, hand PrepareID3v1Tag a 128-byte
 * tag with the length of the tag already there (0 for none), and compare raw bytes of the result.
 * The expected values show where a field comes from: the file name, the update settings or the old
 * tag. Several tests go on with the same settings object, and some with the same tag, so their
 * steps depend on the order they stand in.
 */
#include "edit/OutputTags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/Caller.h"
#include "settings/SettingsModel.h"

namespace mivelo {
namespace {

// Takes the bytes by explicit width, so zero bytes stay in the string and a field padded with
// zeros differs from one padded with spaces. There is no bounds check: at + width must stay within
// the tag's 128 bytes.
std::string Field(const TID3v1Tag& tag, size_t at, size_t width) {
    return std::string(reinterpret_cast<const char*>(&tag[at]), width);
}
// The text must not be longer than width, or the unsigned subtraction wraps. Length counts bytes,
// not characters: "Zo\xEB" is 3 bytes and gets 27 pads.
std::string Padded(const std::string& text, size_t width = 30, char pad = ' ') {
    return text + std::string(width - text.size(), pad);
}

// The fill goes in first and the texts are copied without their closing zero, so what follows each
// text is the fill: "Old Title" takes bytes 3-11 and bytes 12-32 stay fill. That lets a caller
// choose between a space-padded and a zero-padded tag.
TID3v1Tag ExistingTag(char fill) {
    TID3v1Tag tag{};
    tag.fill(static_cast<uint8_t>(fill));
    std::memcpy(tag.data(), "TAG", 3);
    std::memcpy(&tag[3], "Old Title", 9);
    std::memcpy(&tag[33], "Old Artist", 10);
    std::memcpy(&tag[63], "Old Album", 9);
    std::memcpy(&tag[93], "1999", 4);
    std::memcpy(&tag[97], "Old Comment", 11);
    tag[127] = 17;
    return tag;
}

// With no old tag a whole one is built: spaces in the fields without a text, although the array
// starts as zeros, and genre 255. A hyphen splits artist from title with or without spaces around
// it; without one the whole name is the title. Only the last extension goes, so "Dotted.name.v2"
// gives "Dotted.name".
TEST(OutputTags, CreatedFromTheFileName) {
    TSettings s;
    s.RadioButtonID3Remove = 2;
    const std::pair<const char*, std::pair<const char*, const char*>> cases[] = {
        {"Artist - Title.mp3", {"Artist", "Title"}},
        {"Artist-Title.mp3", {"Artist", "Title"}},
        {"  The Band  -  A Song .mp3", {"The Band", "A Song"}},
        {"Just a name.mp3", {"", "Just a name"}},
        {"Dotted.name.v2", {"", "Dotted.name"}},
    };
    for (const auto& [name, parts] : cases) {
        TID3v1Tag tag{};
        EXPECT_EQ(PrepareID3v1Tag(tag, 0, s, name), 128u) << name;
        EXPECT_EQ(Field(tag, 0, 3), "TAG");
        EXPECT_EQ(Field(tag, 3, 30), Padded(parts.second)) << name;
        EXPECT_EQ(Field(tag, 33, 30), Padded(parts.first)) << name;
        EXPECT_EQ(Field(tag, 63, 30), Padded(""));
        EXPECT_EQ(Field(tag, 93, 4), "    ");
        EXPECT_EQ(Field(tag, 97, 30), Padded(""));
        EXPECT_EQ(tag[127], 255);
    }
}

// A name without a hyphen yields no artist, and that must leave the old artist alone rather than
// blank it.
TEST(OutputTags, FileNameModeKeepsTheRestOfAnExistingTag) {
    TSettings s;
    s.RadioButtonID3Remove = 2;
    TID3v1Tag tag = ExistingTag(' ');
    EXPECT_EQ(PrepareID3v1Tag(tag, 128, s, "No hyphen here.mp3"), 128u);
    EXPECT_EQ(Field(tag, 3, 30), Padded("No hyphen here"));
    EXPECT_EQ(Field(tag, 33, 30), Padded("Old Artist"));
    EXPECT_EQ(Field(tag, 63, 30), Padded("Old Album"));
    EXPECT_EQ(Field(tag, 93, 4), "1999");
    EXPECT_EQ(Field(tag, 97, 30), Padded("Old Comment"));
    EXPECT_EQ(tag[127], 17);
}

TEST(OutputTags, KeepAndRemoveModes) {
    TSettings s;
    s.RadioButtonID3Remove = 1;
    EXPECT_EQ(ID3v1OutputLength(s, 0, 1), 0u);
    TID3v1Tag none{};
    EXPECT_EQ(PrepareID3v1Tag(none, 0, s, "A - B.mp3"), 0u);
    EXPECT_EQ(ID3v1OutputLength(s, 128, 1), 128u);
    // A last argument of 0 drops even a tag that mode 1 would otherwise keep.
    EXPECT_EQ(ID3v1OutputLength(s, 128, 0), 0u);
    s.RadioButtonID3Remove = 0;
    s.CheckBoxID3UpdateTrackName = 1;
    s.EditID3Track = "New";
    EXPECT_EQ(ID3v1OutputLength(s, 128, 1), 0u);
    TID3v1Tag tag = ExistingTag(' ');
    const TID3v1Tag before = tag;
    EXPECT_EQ(PrepareID3v1Tag(tag, 0, s, "A - B.mp3"), 0u);
    EXPECT_EQ(tag, before) << "the update settings do not apply in remove mode";
    // Ctrl+T: mode 2 still creates a tag.
    s.RadioButtonID3Remove = 2;
    s.CheckBoxID3UpdateTrackName = 0;
    EXPECT_EQ(PrepareID3v1Tag(tag, ID3v1OutputLength(s, 128, 0), s, "A - B.mp3"), 128u);
    EXPECT_EQ(Field(tag, 33, 30), Padded("A"));
}

// An update setting of 1 overwrites the field; 2 fills it only where it is empty.
TEST(OutputTags, UpdateSettingsAndPadding) {
    TSettings s;
    s.RadioButtonID3Remove = 1;
    s.CheckBoxID3UpdateTrackName = 1;
    s.EditID3Track = "Brand New";
    s.CheckBoxID3UpdateAlbumName = 2; // only where empty: the album is not
    s.EditID3Album = "Ignored";
    s.CheckBoxID3UpdateAlbumYear = 1;
    // Year 0 with the update on blanks the field: "1999" becomes four spaces.
    s.SpinEditID3Year = 0;
    s.CheckBoxID3UpdateGenre = 2; // genre 17 is set: stays
    s.ComboBoxID3Genre = 80;
    s.CheckBoxID3UpdateArtistName = 1;
    s.EditID3Artist = "Zoë"; // UTF-8 in, ISO-8859-1 out
    TID3v1Tag spaces = ExistingTag(' ');
    PrepareID3v1Tag(spaces, 128, s, "x.mp3");
    EXPECT_EQ(Field(spaces, 3, 30), Padded("Brand New"));
    EXPECT_EQ(Field(spaces, 33, 30), Padded("Zo\xEB"));
    EXPECT_EQ(Field(spaces, 63, 30), Padded("Old Album"));
    EXPECT_EQ(Field(spaces, 93, 4), "    ");
    EXPECT_EQ(spaces[127], 17);

    // A tag with zero bytes in its text fields is padded with zero bytes.
    TID3v1Tag zeros = ExistingTag('\0');
    PrepareID3v1Tag(zeros, 128, s, "x.mp3");
    EXPECT_EQ(Field(zeros, 3, 30), Padded("Brand New", 30, '\0'));

    s.CheckBoxID3UpdateGenre = 2;
    TID3v1Tag noGenre = ExistingTag(' ');
    // Genre 255 counts as empty, so setting 2 now writes 80 where it left 17 alone above.
    noGenre[127] = 255;
    PrepareID3v1Tag(noGenre, 128, s, "x.mp3");
    EXPECT_EQ(noGenre[127], 80);
    s.CheckBoxID3UpdateAlbumYear = 258; // stored tri-state: low 8 bits, 2
    s.SpinEditID3Year = 2024;
    TID3v1Tag emptyYear = ExistingTag(' ');
    // Blanked first, since setting 2 would keep "1999".
    std::memcpy(&emptyYear[93], "    ", 4);
    PrepareID3v1Tag(emptyYear, 128, s, "x.mp3");
    EXPECT_EQ(Field(emptyYear, 93, 4), "2024");
}

// In ID3v1.1 a zero at byte 125 marks byte 126 as the track number, which leaves the comment 28
// bytes instead of 30. The text here fills them exactly, so a write of the full 30 would destroy
// both bytes.
TEST(OutputTags, ID3v11TrackNumberSurvivesACommentUpdate) {
    TSettings s;
    s.RadioButtonID3Remove = 1;
    s.CheckBoxID3UpdateCommentName = 1;
    s.EditID3Comment = "A comment of twenty-eight ch"; // 28 characters
    TID3v1Tag tag = ExistingTag(' ');
    tag[97 + 28] = 0;
    tag[97 + 29] = 7;
    PrepareID3v1Tag(tag, 128, s, "x.mp3");
    EXPECT_EQ(Field(tag, 97, 28), "A comment of twenty-eight ch");
    EXPECT_EQ(tag[97 + 28], 0);
    EXPECT_EQ(tag[97 + 29], 7);
    // Its zero byte makes zero padding.
    s.EditID3Comment = "Short";
    PrepareID3v1Tag(tag, 128, s, "x.mp3");
    EXPECT_EQ(Field(tag, 97, 28), Padded("Short", 28, '\0'));
    EXPECT_EQ(tag[97 + 29], 7);
}

// The field keeps its length, so the new number is filled with leading zeros: 99000 in six bytes
// becomes "099000". A false result goes with a text left untouched; a number too long for its
// field still returns true, with the field zeroed.
TEST(OutputTags, TLENText) {
    struct {
        std::string old;
        uint8_t encoding;
        uint32_t ms;
        bool rewritten;
        std::string expected;
    } cases[] = {
        {"123456", 0, 180500, true, "180500"},
        {"123456", 0, 99000, true, "099000"},
        {"123456", 3, 99000, true, "099000"},              // UTF-8 digits are single bytes
        {std::string("12345\0", 6), 0, 7, true, "000007"}, // a closing zero is part of the field
        {"12345", 0, 180500, true, std::string(5, '\0')},  // too many digits: empty, not 80500
        {"123456", 1, 99000, false, "123456"},             // UTF-16
        {"123456", 2, 99000, false, "123456"},
        {"abcdef", 0, 99000, false, "abcdef"}, // not a number
    };
    for (const auto& c : cases) {
        // A copy, because the function writes into the buffer it is given.
        std::string text = c.old;
        EXPECT_EQ(NewTLENText(reinterpret_cast<uint8_t*>(text.data()),
                              static_cast<int32_t>(text.size()), c.encoding, c.ms),
                  c.rewritten)
            << c.old << " " << c.ms;
        EXPECT_EQ(text, c.expected) << c.old << " " << c.ms;
    }
    // The array is larger than the 257 passed, so the throw comes from the stated length and not
    // from reading past the end.
    uint8_t big[300] = {'1'};
    EXPECT_THROW(NewTLENText(big, 257, 0, 1), TAssertionError);
}

// Chinese settings texts and file names go into the tag in the legacy tag code
// page, read back the same by the information display.
TEST(OutputTags, TextsAreWrittenInTheLegacyTagCodePage) {
    TSettings s;
    s.RadioButtonID3Remove = 2;
    s.CheckBoxID3UpdateCommentName = 1;
    s.EditID3Comment = "中文评论";
    s.CheckBoxID3UpdateAlbumName = 1;
    s.EditID3Album = "一二三四五六七八九十一二三四五六"; // 16 hanzi: 32 bytes in GBK
    TID3v1Tag tag{};
    // In mode 2 title and artist come from the file name while the update settings fill comment
    // and album in the same call.
    PrepareID3v1Tag(tag, 0, s, "周杰伦 - 晴天.mp3");
    EXPECT_EQ(Field(tag, 3, 30), Padded("\xC7\xE7\xCC\xEC"));                  // 晴天
    EXPECT_EQ(Field(tag, 33, 30), Padded("\xD6\xDC\xBD\xDC\xC2\xD7"));         // 周杰伦
    EXPECT_EQ(Field(tag, 97, 30), Padded("\xD6\xD0\xCE\xC4\xC6\xC0\xC2\xDB")); // 中文评论
    // Whole characters only: 15 of them fill the 30 bytes.
    const TID3v1Fields read = ReadID3v1Fields(tag);
    EXPECT_EQ(read.Album, "一二三四五六七八九十一二三四五");
    EXPECT_EQ(read.Title, "晴天");
    EXPECT_EQ(read.Artist, "周杰伦");
    EXPECT_EQ(read.Comment, "中文评论");

    // A Latin text the code page lacks is written as Latin-1 rather than "?".
    s.EditID3Comment = "Motörhead";
    PrepareID3v1Tag(tag, 128, s, "x.mp3");
    EXPECT_EQ(Field(tag, 97, 30), Padded("Mot\xF6rhead"));

    // Under another code page, what it lacks becomes '?'.
    s.TagCodePage = TCodePage::Cyrillic;
    s.EditID3Comment = "Мир 中";
    PrepareID3v1Tag(tag, 128, s, "Кино - Группа крови.mp3");
    EXPECT_EQ(Field(tag, 97, 30), Padded("\xCC\xE8\xF0 ?"));
    // ID3v1 does not record its code page, so the reader must be given the one the tag was written
    // in.
    EXPECT_EQ(ReadID3v1Fields(tag, TCodePage::Cyrillic).Title, "Группа крови");
    EXPECT_EQ(ReadID3v1Fields(tag, TCodePage::Cyrillic).Artist, "Кино");
}

} // namespace
} // namespace mivelo
