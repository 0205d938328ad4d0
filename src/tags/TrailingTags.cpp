/*
 * Recognises the metadata blocks that can close a byte region and turns an ID3v1 record into text.
 * Each locator tests the very end of [file, file + length) and returns a size that reaches to that
 * end, so stacked blocks can be found by taking the returned size off length and asking again. An
 * offset counts from file and is written only when a block is found. No state is kept between
 * calls, so the order of the questions is up to the caller. ReadID3v1Fields works on the record
 * FindID3v1 copied and leaves the genre as a number, which GenreName turns into text.
 */
#include "tags/TrailingTags.h"

#include <cstring>

#include "text/CodePage.h"
#include "text/TextEncoding.h"

namespace mivelo {

// The ID3v1 list as extended by Winamp, with its own spellings.
const char* const GenreNames[GenreCount] = {
    "Blues",                  // 0
    "Classic Rock",           // 1
    "Country",                // 2
    "Dance",                  // 3
    "Disco",                  // 4
    "Funk",                   // 5
    "Grunge",                 // 6
    "Hip-Hop",                // 7
    "Jazz",                   // 8
    "Metal",                  // 9
    "New Age",                // 10
    "Oldies",                 // 11
    "Other",                  // 12
    "Pop",                    // 13
    "R&B",                    // 14
    "Rap",                    // 15
    "Reggae",                 // 16
    "Rock",                   // 17
    "Techno",                 // 18
    "Industrial",             // 19
    "Alternative",            // 20
    "Ska",                    // 21
    "Death Metal",            // 22
    "Pranks",                 // 23
    "Soundtrack",             // 24
    "Euro-Techno",            // 25
    "Ambient",                // 26
    "Trip-Hop",               // 27
    "Vocal",                  // 28
    "Jazz+Funk",              // 29
    "Fusion",                 // 30
    "Trance",                 // 31
    "Classical",              // 32
    "Instrumental",           // 33
    "Acid",                   // 34
    "House",                  // 35
    "Game",                   // 36
    "Sound Clip",             // 37
    "Gospel",                 // 38
    "Noise",                  // 39
    "Alt. Rock",              // 40
    "Bass",                   // 41
    "Soul",                   // 42
    "Punk",                   // 43
    "Space",                  // 44
    "Meditative",             // 45
    "Instrumental Pop",       // 46
    "Instrumental Rock",      // 47
    "Ethnic",                 // 48
    "Gothic",                 // 49
    "Darkwave",               // 50
    "Techno-Industrial",      // 51
    "Electronic",             // 52
    "Pop-Folk",               // 53
    "Eurodance",              // 54
    "Dream",                  // 55
    "Southern Rock",          // 56
    "Comedy",                 // 57
    "Cult",                   // 58
    "Gangsta",                // 59
    "Top 40",                 // 60
    "Christian Rap",          // 61
    "Pop/Funk",               // 62
    "Jungle",                 // 63
    "Native American",        // 64
    "Cabaret",                // 65
    "New Wave",               // 66
    "Psychadelic",            // 67
    "Rave",                   // 68
    "Showtunes",              // 69
    "Trailer",                // 70
    "Lo-Fi",                  // 71
    "Tribal",                 // 72
    "Acid Punk",              // 73
    "Acid Jazz",              // 74
    "Polka",                  // 75
    "Retro",                  // 76
    "Musical",                // 77
    "Rock & Roll",            // 78
    "Hard Rock",              // 79
    "Folk",                   // 80
    "Folk-Rock",              // 81
    "National Folk",          // 82
    "Swing",                  // 83
    "Fast Fusion",            // 84
    "Bebob",                  // 85
    "Latin",                  // 86
    "Revival",                // 87
    "Celtic",                 // 88
    "Bluegrass",              // 89
    "Avantgarde",             // 90
    "Gothic Rock",            // 91
    "Progressive Rock",       // 92
    "Psychedelic Rock",       // 93
    "Symphonic Rock",         // 94
    "Slow Rock",              // 95
    "Big Band",               // 96
    "Chorus",                 // 97
    "Easy Listening",         // 98
    "Acoustic",               // 99
    "Humour",                 // 100
    "Speech",                 // 101
    "Chanson",                // 102
    "Opera",                  // 103
    "Chamber Music",          // 104
    "Sonata",                 // 105
    "Symphony",               // 106
    "Booty Bass",             // 107
    "Primus",                 // 108
    "Porn Groove",            // 109
    "Satire",                 // 110
    "Slow Jam",               // 111
    "Club",                   // 112
    "Tango",                  // 113
    "Samba",                  // 114
    "Folklore",               // 115
    "Ballad",                 // 116
    "Power Ballad",           // 117
    "Rhytmic Soul",           // 118
    "Freestyle",              // 119
    "Duet",                   // 120
    "Punk Rock",              // 121
    "Drum Solo",              // 122
    "Acapella",               // 123
    "Euro-House",             // 124
    "Dance Hall",             // 125
    "Goa",                    // 126
    "Drum & Bass",            // 127
    "Club-House",             // 128
    "Hardcore",               // 129
    "Terror",                 // 130
    "Indie",                  // 131
    "BritPop",                // 132
    "Negerpunk",              // 133
    "Polsk Punk",             // 134
    "Beat",                   // 135
    "Christian Gangsta Rap",  // 136
    "Heavy Metal",            // 137
    "Black Metal",            // 138
    "Crossover",              // 139
    "Contemporary Christian", // 140
    "Christian Rock",         // 141
    "Merengue",               // 142
    "Salsa",                  // 143
    "Thrash Metal",           // 144
    "Anime",                  // 145
    "JPop",                   // 146
    "Synthpop",               // 147
};

// Negative numbers give an empty string too, and so does 255, the default of TID3v1Fields::Genre;
// 147 is the last number that indexes the table.
std::string GenreName(int genre) {
    if (genre < 0 || genre >= GenreCount) return {};
    return GenreNames[genre];
}

namespace {

// Compares the marker without its terminating zero and knows nothing of the region's end: the
// caller must have made sure that strlen(marker) bytes can be read at p.
bool HasMarker(const uint8_t* p, const char* marker) {
    return std::memcmp(p, marker, std::strlen(marker)) == 0;
}

constexpr uint32_t ID3v1Length = 128;
constexpr uint32_t APEMinRegion = 4096;
constexpr uint32_t APEFooterLength = 32;
// How many offsets before the footer FindAPETag tries when the footer's own fields don't lead to a
// tag.
constexpr uint32_t APEHeaderSearch = 4096;
constexpr uint32_t BeginLength = 11; // "LYRICSBEGIN"
constexpr uint32_t EndLength = 9;    // "LYRICS200", "LYRICSEND"
constexpr uint32_t SizeFieldLength = 6;
// Counted from the start of "LYRICSBEGIN" to the start of "LYRICSEND", so the 11 marker bytes are
// included: 11 + 5088 = 5099.
constexpr uint32_t Lyrics3v1MaxK = 5099; // 5088 bytes of lyrics between the markers

} // namespace

// The copy is made before the marker is checked, so after a result of 0 tag may hold audio bytes;
// only a non-zero result makes it an ID3v1 record. A region under 128 bytes leaves tag as it was.
uint32_t FindID3v1(const uint8_t* file, uint32_t length, TID3v1Tag& tag) {
    if (length < ID3v1Length) return 0;
    const uint8_t* p = file + length - ID3v1Length;
    std::memcpy(tag.data(), p, ID3v1Length);
    return HasMarker(p, "TAG") ? ID3v1Length : 0;
}

namespace {

uint32_t Little32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr uint32_t APEHasHeader = 0x80000000u;
constexpr uint32_t APEMaxItems = 65536;

// The items fill the n bytes exactly: each a value size, flags, a key of
// printable ASCII ended by a zero byte, and the value.
bool APEItemsParse(const uint8_t* p, uint32_t n, uint32_t count) {
    // 64 bits wide, so that adding a value size near 4 GB cannot wrap round and slip past the
    // comparisons with n.
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 8 > n) return false;
        const uint32_t valueSize = Little32(p + at);
        at += 8;
        const uint64_t key = at;
        while (at < n && at - key <= 255 && p[at] >= 0x20 && p[at] <= 0x7E) ++at;
        // The test against n comes first because the key scan may have stopped at the end of the
        // items, where p[at] must not be read. An empty key is refused as well.
        if (at >= n || p[at] != 0 || at == key) return false;
        // Steps over the key's zero byte and the value. An item with the key "Title" and a 3-byte
        // value takes 8 + 5 + 1 + 3 = 17 bytes.
        at += 1 + uint64_t{valueSize};
        if (at > n) return false;
    }
    // Bytes left over after the last item refuse the tag just as an overrun does; a count of 0
    // passes only when n is 0.
    return at == n;
}

// A tag whose footer gives its size (APEv1 has no header, APEv2 may have
// one), of any size, when its items parse; 0 otherwise.
uint32_t APETagByFooter(const uint8_t* file, uint32_t length, uint32_t& offset) {
    if (length < APEFooterLength) return 0;
    const uint8_t* footer = file + length - APEFooterLength;
    if (!HasMarker(footer, "APETAGEX")) return 0;
    const uint32_t version = Little32(footer + 8);
    const uint32_t size = Little32(footer + 12); // items and footer
    const uint32_t count = Little32(footer + 16);
    const uint32_t flags = Little32(footer + 20);
    // These bounds must hold before the subtractions below: size >= 32 keeps the items' length
    // from wrapping, and size <= length keeps their start inside the region.
    if ((version != 1000 && version != 2000) || size < APEFooterLength || size > length ||
        count > APEMaxItems)
        return 0;
    // The size leaves out a header, so this is where the items start. With length 1000 and size
    // 200 they start at 800 and fill 168 bytes; a header would start at 768 and make the result
    // 232.
    const uint32_t items = length - size;
    if (!APEItemsParse(file + items, size - APEFooterLength, count)) return 0;
    uint32_t start = items;
    if (version == 2000 && (flags & APEHasHeader) && items >= APEFooterLength &&
        HasMarker(file + items - APEFooterLength, "APETAGEX"))
        start = items - APEFooterLength;
    offset = start;
    return length - start;
}

} // namespace

uint32_t FindAPETag(const uint8_t* file, uint32_t length, uint32_t& offset) {
    // The strict reading goes first because it checks the items and has no limit on distance; the
    // search below ignores the footer's size field and takes everything from the header to the
    // region's end.
    if (const uint32_t size = APETagByFooter(file, length, offset)) return size;
    // Without a footer that parses, a header within 4 KB before it marks the tag.
    if (length < APEMinRegion) return 0;
    const uint32_t footer = length - APEFooterLength;
    if (!HasMarker(file + footer, "APETAGEX")) return 0;
    // Header candidates h = footer-1 down to footer-4096, never before the file.
    const uint32_t lowest = footer >= APEHeaderSearch ? footer - APEHeaderSearch : 0;
    // The comparison uses h before the decrement, so the body sees footer - 1 down to lowest, and
    // a lowest of 0 ends the loop before a wrapped h is used. The header nearest the footer wins.
    // For length 5000, footer is 4968 and h runs from 4967 to 872.
    for (uint32_t h = footer; h-- > lowest;) {
        if (HasMarker(file + h, "APETAGEX")) {
            offset = h;
            return length - h;
        }
    }
    return 0;
}

// Reads backwards from the end marker: six decimal digits before it give the bytes from
// "LYRICSBEGIN" up to the digits. With length 1000 and digits "000100", the digits lie at 985, the
// block starts at 885 and the result is 100 + 6 + 9 = 115.
uint32_t FindLyrics3v2(const uint8_t* file, uint32_t length, uint32_t& offset) {
    if (length < BeginLength + SizeFieldLength + EndLength) return 0;
    if (!HasMarker(file + length - EndLength, "LYRICS200")) return 0;
    const uint32_t sizeField = length - EndLength - SizeFieldLength;
    uint32_t size = 0;
    for (uint32_t i = 0; i < SizeFieldLength; ++i) {
        const uint8_t c = file[sizeField + i];
        if (c < '0' || c > '9') return 0;
        size = size * 10 + (c - '0');
    }
    // Without this, a size larger than the bytes before the digits would wrap start to an offset
    // far outside the region.
    if (size > sizeField) return 0;
    const uint32_t start = sizeField - size;
    // A size below 11 would put the start marker over the size digits.
    if (size < BeginLength || !HasMarker(file + start, "LYRICSBEGIN")) return 0;
    offset = start;
    return size + SizeFieldLength + EndLength;
}

uint32_t FindAppendedID3v2(const uint8_t* file, uint32_t length, uint32_t& offset) {
    constexpr uint32_t HeaderLength = 10; // the footer is as long
    constexpr uint8_t FooterFlag = 0x10;
    if (length < 2 * HeaderLength) return 0;
    const uint8_t* footer = file + length - HeaderLength;
    // Four bytes of seven bits each, highest first: 00 00 02 01 is 2 * 128 + 1 = 257. The largest
    // value has 28 bits, so UINT32_MAX can stand for a byte with its top bit set.
    const auto syncsafe = [](const uint8_t* p) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p[i] & 0x80) return UINT32_MAX;
            v = v << 7 | p[i];
        }
        return v;
    };
    if (!HasMarker(footer, "3DI") || footer[3] != 4 || !(footer[5] & FooterFlag)) return 0;
    const uint32_t body = syncsafe(footer + 6);
    // body counts neither header nor footer, hence the 20 bytes taken off; the length check at the
    // top keeps that subtraction from wrapping.
    if (body == UINT32_MAX || body > length - 2 * HeaderLength) return 0;
    const uint32_t start = length - 2 * HeaderLength - body;
    // The header repeats the footer but for its marker.
    if (!HasMarker(file + start, "ID3") ||
        std::memcmp(file + start + 3, footer + 3, HeaderLength - 3) != 0)
        return 0;
    offset = start;
    return body + 2 * HeaderLength;
}

// This form has no size field, so the start marker is searched for backwards from "LYRICSEND", and
// the nearest one wins. k starts at 11 so that the two markers cannot overlap, and stops at
// endMarker so that no read falls before file. 100 bytes of lyrics are found at k = 111 and give
// 120.
uint32_t FindLyrics3v1(const uint8_t* file, uint32_t length, uint32_t& offset) {
    if (length < BeginLength + EndLength) return 0;
    const uint32_t endMarker = length - EndLength;
    if (!HasMarker(file + endMarker, "LYRICSEND")) return 0;
    for (uint32_t k = BeginLength; k <= Lyrics3v1MaxK && k <= endMarker; ++k) {
        if (HasMarker(file + endMarker - k, "LYRICSBEGIN")) {
            offset = endMarker - k;
            return k + EndLength;
        }
    }
    return 0;
}

namespace {

// offset + length must stay within the 128 bytes. A field without a zero byte is used whole and
// decoded with cutEnd set: 29 ASCII letters followed by 0xC3, the first half of a UTF-8 letter,
// come out as the 29 letters.
std::string FieldText(const TID3v1Tag& tag, size_t offset, size_t length, TCodePage codePage) {
    const uint8_t* p = tag.data() + offset;
    const void* zero = std::memchr(p, 0, length);
    const size_t n = zero ? static_cast<const uint8_t*>(zero) - p : length;
    // A field filled to its last byte may have had its last character cut.
    return TrimBlanks(DecodeLegacyText(p, n, codePage, n == length));
}

} // namespace

// Doesn't look at the "TAG" marker, so call it only with a record for which FindID3v1 returned
// non-zero.
TID3v1Fields ReadID3v1Fields(const TID3v1Tag& tag, TCodePage codePage) {
    TID3v1Fields f;
    f.Title = FieldText(tag, 3, 30, codePage);
    f.Artist = FieldText(tag, 33, 30, codePage);
    f.Album = FieldText(tag, 63, 30, codePage);
    f.Year = FieldText(tag, 93, 4, codePage);
    // ID3v1.1 takes the comment's last two bytes for a zero and the track number, leaving 28 bytes
    // of text. A track byte of 0 means no track, and the comment is then read at its full 30
    // bytes.
    const bool v11 = tag[125] == 0 && tag[126] != 0;
    f.Comment = FieldText(tag, 97, v11 ? 28 : 30, codePage);
    f.TrackNumber = v11 ? tag[126] : 0;
    f.Genre = tag[127];
    return f;
}

} // namespace mivelo
