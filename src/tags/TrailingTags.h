// The blocks other programs append after the audio: ID3v1, APE and Lyrics3.
// Each locator looks at the end of the region [file, file + length) and
// returns the block's size, 0 when there is none.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "text/CodePage.h"

namespace mivelo {

using TID3v1Tag = std::array<uint8_t, 128>;

constexpr int GenreCount = 148;
extern const char* const GenreNames[GenreCount];
// The name of an ID3v1 genre number, empty for numbers above 147.
std::string GenreName(int genre);

// Copies the last 128 bytes into tag whenever the region is long enough.
uint32_t FindID3v1(const uint8_t* file, uint32_t length, TID3v1Tag& tag);
// An APE tag of any size whose footer's size and items parse (APEv1 without
// a header, APEv2 with or without one); else one whose header lies within
// 4 KB before a footer, in a region of at least 4 KB.
uint32_t FindAPETag(const uint8_t* file, uint32_t length, uint32_t& offset);
uint32_t FindLyrics3v2(const uint8_t* file, uint32_t length, uint32_t& offset);
// An ID3v2.4 tag appended at the end, found by its footer ("3DI").
uint32_t FindAppendedID3v2(const uint8_t* file, uint32_t length, uint32_t& offset);
uint32_t FindLyrics3v1(const uint8_t* file, uint32_t length, uint32_t& offset);

// Fields of the 128-byte record as text: up to the first zero byte, blanks
// and control characters trimmed, read for the legacy tag code page
// (DecodeLegacyText), so that Latin-1 texts stay Latin-1.
struct TID3v1Fields {
    std::string Title, Artist, Album, Year, Comment;
    int TrackNumber = 0; // ID3v1.1, 0 when none
    int Genre = 255;
};
TID3v1Fields ReadID3v1Fields(const TID3v1Tag& tag, TCodePage codePage = BuiltInCodePage);

} // namespace mivelo
