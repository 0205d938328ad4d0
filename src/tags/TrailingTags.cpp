#include "tags/TrailingTags.h"

#include <cstring>

#include "tags/CodePage.h"
#include "tags/TextEncoding.h"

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

std::string GenreName(int genre) {
    if (genre < 0 || genre >= GenreCount) return {};
    return GenreNames[genre];
}

namespace {

bool HasMarker(const uint8_t* p, const char* marker) {
    return std::memcmp(p, marker, std::strlen(marker)) == 0;
}

constexpr uint32_t ID3v1Length = 128;
constexpr uint32_t APEMinRegion = 4096;
constexpr uint32_t APEFooterLength = 32;
constexpr uint32_t APEHeaderSearch = 4096;
constexpr uint32_t BeginLength = 11; // "LYRICSBEGIN"
constexpr uint32_t EndLength = 9;    // "LYRICS200", "LYRICSEND"
constexpr uint32_t SizeFieldLength = 6;
constexpr uint32_t Lyrics3v1MaxK = 5099; // 5088 bytes of lyrics between the markers

} // namespace

uint32_t FindID3v1(const uint8_t* file, uint32_t length, TID3v1Tag& tag) {
    if (length < ID3v1Length) return 0;
    const uint8_t* p = file + length - ID3v1Length;
    std::memcpy(tag.data(), p, ID3v1Length);
    return HasMarker(p, "TAG") ? ID3v1Length : 0;
}

uint32_t FindAPETag(const uint8_t* file, uint32_t length, uint32_t& offset) {
    if (length < APEMinRegion) return 0;
    const uint32_t footer = length - APEFooterLength;
    if (!HasMarker(file + footer, "APETAGEX")) return 0;
    // Header candidates h = footer-1 down to footer-4096, never before the file.
    const uint32_t lowest = footer >= APEHeaderSearch ? footer - APEHeaderSearch : 0;
    for (uint32_t h = footer; h-- > lowest;) {
        if (HasMarker(file + h, "APETAGEX")) {
            offset = h;
            return length - h;
        }
    }
    return 0;
}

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
    if (size > sizeField) return 0;
    const uint32_t start = sizeField - size;
    // A size below 11 would put the start marker over the size digits.
    if (size < BeginLength || !HasMarker(file + start, "LYRICSBEGIN")) return 0;
    offset = start;
    return size + SizeFieldLength + EndLength;
}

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

std::string FieldText(const TID3v1Tag& tag, size_t offset, size_t length, TCodePage codePage) {
    const uint8_t* p = tag.data() + offset;
    const void* zero = std::memchr(p, 0, length);
    const size_t n = zero ? static_cast<const uint8_t*>(zero) - p : length;
    // A field filled to its last byte may have had its last character cut.
    return TrimBlanks(DecodeLegacyText(p, n, codePage, n == length));
}

} // namespace

TID3v1Fields ReadID3v1Fields(const TID3v1Tag& tag, TCodePage codePage) {
    TID3v1Fields f;
    f.Title = FieldText(tag, 3, 30, codePage);
    f.Artist = FieldText(tag, 33, 30, codePage);
    f.Album = FieldText(tag, 63, 30, codePage);
    f.Year = FieldText(tag, 93, 4, codePage);
    const bool v11 = tag[125] == 0 && tag[126] != 0;
    f.Comment = FieldText(tag, 97, v11 ? 28 : 30, codePage);
    f.TrackNumber = v11 ? tag[126] : 0;
    f.Genre = tag[127];
    return f;
}

} // namespace mivelo
