/*
 * Decides how many tag bytes an output gets and edits those tags in place. The length functions
 * let PlanOutput lay out the head and tail. PrepareID3v1Tag fills the 128-byte ID3v1 record in
 * steps: choose the pad byte, start a new record if needed, take names from the file name, apply
 * the settings, pad. RewriteTLEN puts a new duration into an ID3v2 tag without changing its size.
 */
#include "edit/OutputTags.h"

#include <algorithm>
#include <cstring>

#include "base/Caller.h"
#include "settings/SettingsModel.h"
#include "text/TextCodec.h"

namespace mivelo {

namespace {

// Byte offsets in the 128-byte ID3v1 record, after its 3-byte TAG mark; the year has 4 bytes, 93
// to 96.
constexpr uint32_t TitleAt = 3, ArtistAt = 33, AlbumAt = 63, YearAt = 93, CommentAt = 97,
                   GenreAt = 127;
constexpr uint32_t FieldWidth = 30;
constexpr uint8_t NoGenre = 255;
constexpr int32_t MaxTLENLength = 256;

// Compared as unsigned, since UTF-8 bytes from 128 up can be negative as char and would be
// trimmed.
std::string TrimLow(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<uint8_t>(s[a]) <= 32) ++a;
    while (b > a && static_cast<uint8_t>(s[b - 1]) <= 32) --b;
    return s.substr(a, b - a);
}

// The UTF-8 text for the legacy tag code page, as many whole characters as
// fill 30 bytes, and a zero byte after a shorter text.
void PutField(TID3v1Tag& tag, uint32_t at, const std::string& text, TCodePage codePage) {
    const std::string bytes = EncodeLegacyText(text, codePage, FieldWidth);
    std::memcpy(&tag[at], bytes.data(), bytes.size());
    // The zero marks where PadFrom starts, which then overwrites what is left of a longer old
    // text.
    if (bytes.size() < FieldWidth) tag[at + bytes.size()] = 0;
}

bool FieldEmpty(const TID3v1Tag& tag, uint32_t at) {
    return tag[at] == 0 || tag[at] == ' ';
}

// State 1 writes in any case, 2 only into an empty field; other values leave the field alone.
bool Applies(int state, bool empty) {
    state &= 0xFF;
    return state == 1 || (state == 2 && empty);
}

void PadFrom(TID3v1Tag& tag, uint32_t at, uint32_t width, uint8_t pad) {
    bool padding = false;
    for (uint32_t i = at; i < at + width; ++i) {
        if (tag[i] == 0) padding = true;
        if (padding) tag[i] = pad;
    }
}

// The name is UTF-8 (the file system's); it is split before it is encoded.
void TakeNameParts(TID3v1Tag& tag, std::string name, TCodePage codePage) {
    const size_t last = name.find_last_of(".\\:/");
    // Only a dot after the last path separator or colon starts an extension.
    if (last != std::string::npos && name[last] == '.') name.erase(last);
    std::string artist, title;
    bool hasArtist = true;
    // The spaced hyphen is tried first, so "X-Y - Song.mp3" gives the artist "X-Y" and the title
    // "Song". A name without a hyphen becomes the title and leaves the artist as it was.
    if (const size_t dash = name.find(" - "); dash != std::string::npos) {
        artist = name.substr(0, dash);
        title = FirstCharacters(name.substr(dash + 3), 100);
    } else if (const size_t hyphen = name.find('-'); hyphen != std::string::npos) {
        artist = name.substr(0, hyphen);
        title = FirstCharacters(name.substr(hyphen + 1), 100);
    } else {
        title = name;
        hasArtist = false;
    }
    PutField(tag, TitleAt, TrimLow(title), codePage);
    if (hasArtist) PutField(tag, ArtistAt, TrimLow(artist), codePage);
}

} // namespace

uint32_t ID3v1OutputLength(const TSettings& settings, uint32_t id3v1Size, int tagsEnabled) {
    if (settings.RadioButtonID3Remove == ID3v1Remove) return 0;
    return id3v1Size * static_cast<uint32_t>(tagsEnabled != 0 ? 1 : 0);
}

uint32_t ID3v1WrittenLength(const TSettings& settings, uint32_t id3v1Size, int tagsEnabled,
                            bool withID3v1) {
    if (!withID3v1) return 0;
    // A tag made from the file name is written even with tags switched off and none in the source.
    if (settings.RadioButtonID3Remove == ID3v1FromFileName) return 128;
    return ID3v1OutputLength(settings, id3v1Size, tagsEnabled);
}

uint32_t ID3v2OutputLength(int32_t size, bool keep, int tagsEnabled, bool toMemory) {
    if (!keep || tagsEnabled == 0 || toMemory) return 0;
    return static_cast<uint32_t>(std::max(size, 0));
}

uint32_t PrepareID3v1Tag(TID3v1Tag& tag, uint32_t outputLength, const TSettings& settings,
                         const std::string& editName) {
    const int mode = settings.RadioButtonID3Remove;
    // Follows the tag's own style: a zero in any of the four text fields means zero padding,
    // otherwise spaces. Found out before the edits, because PutField writes zeros itself.
    uint8_t pad = ' ';
    if (outputLength >= 1) {
        for (uint32_t at : {TitleAt, ArtistAt, AlbumAt, CommentAt})
            for (uint32_t i = at; i < at + FieldWidth; ++i)
                if (tag[i] == 0) pad = 0;
    }
    if (mode == ID3v1FromFileName && outputLength == 0) {
        tag.fill(pad);
        std::memcpy(tag.data(), "TAG", 3);
        tag[GenreAt] = NoGenre;
        outputLength = 128;
    }
    if (outputLength == 0) return 0;

    const TCodePage codePage = settings.TagCodePage;
    // Before the settings, so that state 2 fills only what the name left empty and state 1
    // overrides it.
    if (mode == ID3v1FromFileName) TakeNameParts(tag, editName, codePage);

    if (Applies(settings.CheckBoxID3UpdateTrackName, FieldEmpty(tag, TitleAt)))
        PutField(tag, TitleAt, settings.EditID3Track, codePage);
    if (Applies(settings.CheckBoxID3UpdateArtistName, FieldEmpty(tag, ArtistAt)))
        PutField(tag, ArtistAt, settings.EditID3Artist, codePage);
    if (Applies(settings.CheckBoxID3UpdateAlbumName, FieldEmpty(tag, AlbumAt)))
        PutField(tag, AlbumAt, settings.EditID3Album, codePage);
    if (Applies(settings.CheckBoxID3UpdateCommentName, FieldEmpty(tag, CommentAt)))
        PutField(tag, CommentAt, settings.EditID3Comment, codePage);
    if (Applies(settings.CheckBoxID3UpdateAlbumYear, FieldEmpty(tag, YearAt))) {
        const int year = std::clamp(settings.SpinEditID3Year, 0, 9999);
        // 1987 gives 1987 / 1000 % 10 = 1, then 9, 8 and 7; 85 becomes 0085 and year 0 four
        // spaces.
        for (int k = 0, divisor = 1000; k < 4; ++k, divisor /= 10)
            tag[YearAt + k] = year != 0 ? static_cast<uint8_t>('0' + year / divisor % 10) : ' ';
    }
    if (Applies(settings.CheckBoxID3UpdateGenre, tag[GenreAt] == NoGenre))
        tag[GenreAt] = static_cast<uint8_t>(settings.ComboBoxID3Genre & 0xFF);

    PadFrom(tag, TitleAt, FieldWidth, pad);
    PadFrom(tag, ArtistAt, FieldWidth, pad);
    PadFrom(tag, AlbumAt, FieldWidth, pad);
    // A zero at 125 with a nonzero byte at 126 is an ID3v1.1 track number; padding stops before
    // both, or the number would be lost.
    const bool trackNumber = tag[CommentAt + 28] == 0 && tag[CommentAt + 29] != 0;
    PadFrom(tag, CommentAt, trackNumber ? 28 : FieldWidth, pad);
    return outputLength;
}

bool NewTLENText(uint8_t* text, int32_t length, uint8_t encoding, uint32_t ms) {
    if (length <= 0) return false;
    if (length > MaxTLENLength) AssertionFailed("TLEN text longer than 256");
    // Encodings 0 and 3 (ISO-8859-1 and UTF-8) store a digit in one byte, which the byte-wise edit
    // needs.
    if (encoding != 0 && encoding != 3) return false;
    bool digits = false;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = text[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c != 0 && c != ' ')
            return false;
    }
    if (!digits) return false;
    const std::string number = std::to_string(ms);
    // The field's length is fixed: in 8 bytes 245000 becomes 00245000, while in 5 it does not fit
    // and the text is cleared to zero bytes.
    if (number.size() > static_cast<size_t>(length)) {
        std::memset(text, 0, static_cast<size_t>(length));
        return true;
    }
    const size_t zeros = static_cast<size_t>(length) - number.size();
    std::memset(text, '0', zeros);
    std::memcpy(text + zeros, number.data(), number.size());
    return true;
}

void RewriteTLEN(uint8_t* tag, uint32_t tagSize, const TID3v2& id3, uint32_t ms) {
    if (id3.TLENLength <= 0 || id3.TLENOffset < 0) return;
    // Added in 64 bits, so that a large offset and length cannot wrap past the check.
    if (uint64_t{static_cast<uint32_t>(id3.TLENOffset)} + static_cast<uint32_t>(id3.TLENLength) >
        tagSize)
        return;
    NewTLENText(tag + id3.TLENOffset, id3.TLENLength, id3.TLENEncoding, ms);
}

} // namespace mivelo
