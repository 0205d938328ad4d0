#include "tags/Id3v2Tag.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/ByteOrder.h"
#include "tags/Id3v2Format.h"
#include "tags/TrailingTags.h"
#include "text/CodePage.h"
#include "text/TextEncoding.h"

namespace mivelo {

std::vector<uint8_t> RemoveUnsync(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0) ++i;
    }
    return out;
}

namespace {

using namespace id3v2;

constexpr uint32_t TagHeaderSize = 10;
constexpr uint32_t FooterSize = 10;

constexpr uint8_t TagFlagFooter = 0x10;

// Second frame-flag byte.
constexpr uint8_t V3Compressed = 0x80;
constexpr uint8_t V3Encrypted = 0x40;
constexpr uint8_t V3Grouped = 0x20;

uint32_t BigEndian24(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

enum class TField { Length, Title, Artist, Album, Comment, Year, RecordingTime, Genre };

struct TTextFrameId {
    const char* Id;   // versions 3 and 4
    const char* IdV2; // version 2, nullptr when it has none
    TField Field;
    // TIT1 (the content group), TOPE and TOAL (the original artist and album)
    // stand in for the title, artist and album only where the tag has none.
    bool Substitute;
};

// Compared in this order; the first match decides.
constexpr TTextFrameId TextFrames[] = {
    {"TLEN", "TLE", TField::Length, false}, {"TIT1", "TT1", TField::Title, true},
    {"TIT2", "TT2", TField::Title, false},  {"TPE1", "TP1", TField::Artist, false},
    {"TOPE", "TOA", TField::Artist, true},  {"TALB", "TAL", TField::Album, false},
    {"TOAL", "TOT", TField::Album, true},   {"COMM", "COM", TField::Comment, false},
    {"TYER", "TYE", TField::Year, false},   {"TDRC", nullptr, TField::RecordingTime, false},
    {"TCON", "TCO", TField::Genre, false},
};

// Which kind of frame last filled a field: a later frame replaces an earlier
// one of the same rank or below, never one of a higher rank.
enum TRank : uint8_t { RankNone, RankSubstitute, RankProper };
struct TFieldRanks {
    TRank Title = RankNone, Artist = RankNone, Album = RankNone, Comment = RankNone;
};

const TTextFrameId* FindTextFrame(const uint8_t* id, uint8_t version) {
    for (const auto& f : TextFrames) {
        const char* name = version == 2 ? f.IdV2 : f.Id;
        if (name && std::memcmp(id, name, version == 2 ? 3 : 4) == 0) return &f;
    }
    return nullptr;
}

bool IsWideEncoding(uint8_t encoding) {
    return encoding == EncodingUtf16 || encoding == EncodingUtf16BE;
}

// Length of the string at p up to its terminator (one zero byte, or two on an
// even boundary for UTF-16); n when there is none.
size_t TerminatedLength(uint8_t encoding, const uint8_t* p, size_t n) {
    if (IsWideEncoding(encoding)) {
        for (size_t i = 0; i + 1 < n; i += 2)
            if (p[i] == 0 && p[i + 1] == 0) return i;
        return n;
    }
    const void* zero = std::memchr(p, 0, n);
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : n;
}

size_t TerminatorSize(uint8_t encoding) {
    return IsWideEncoding(encoding) ? 2 : 1;
}

// One string (without terminator) as trimmed UTF-8; nothing for an encoding
// this reader does not know. Encoding 0 is read for the code page of the
// user's older files, Latin-1 texts staying Latin-1.
std::optional<std::string> DecodeString(uint8_t encoding, const uint8_t* p, size_t n,
                                        TCodePage codePage) {
    switch (encoding) {
    case EncodingLatin1: return TrimBlanks(DecodeLegacyText(p, n, codePage));
    case EncodingUtf8: return TrimBlanks(CheckedUtf8(p, n));
    case EncodingUtf16:
    case EncodingUtf16BE: {
        // Encoding 1 must carry a byte-order mark; without one, take the byte
        // order most writers of such tags used. Encoding 2 is big-endian, but a
        // mark that says otherwise is believed.
        bool bigEndian = encoding == EncodingUtf16BE;
        if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
            bigEndian = false;
            p += 2;
            n -= 2;
        } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
            bigEndian = true;
            p += 2;
            n -= 2;
        }
        return TrimBlanks(Utf16ToUtf8(p, n, bigEndian));
    }
    default: return std::nullopt;
    }
}

// Every string of a text body (after its encoding byte), trimmed, the empty
// ones left out: version 2.4 separates several values by terminators, and
// older writers put blanks or zero bytes before or after the text.
std::optional<std::vector<std::string>> DecodeValues(uint8_t encoding, const uint8_t* p, size_t n,
                                                     TCodePage codePage) {
    std::vector<std::string> values;
    for (;;) {
        const size_t length = TerminatedLength(encoding, p, n);
        const auto text = DecodeString(encoding, p, length, codePage);
        if (!text) return std::nullopt;
        if (!text->empty()) values.push_back(*text);
        if (length >= n) break;
        const size_t skip = std::min(n, length + TerminatorSize(encoding));
        p += skip;
        n -= skip;
    }
    return values;
}

std::string Joined(const std::vector<std::string>& values) {
    std::string out;
    for (const auto& value : values) out += (out.empty() ? "" : " / ") + value;
    return out;
}

std::optional<std::string> DecodeText(uint8_t encoding, const uint8_t* p, size_t n,
                                      TCodePage codePage) {
    const auto values = DecodeValues(encoding, p, n, codePage);
    if (!values) return std::nullopt;
    return Joined(*values);
}

struct TComment {
    std::string Text;
    bool Described = false; // a content description names a program's private note
};

// Text of a COMM body: after the language code and the terminated description.
std::optional<TComment> DecodeComment(const uint8_t* body, size_t n, TCodePage codePage) {
    constexpr size_t LanguageSize = 3;
    if (n < 1 + LanguageSize) return std::nullopt;
    const uint8_t encoding = body[0];
    const uint8_t* description = body + 1 + LanguageSize;
    const size_t rest = n - 1 - LanguageSize;
    const size_t descriptionLength = TerminatedLength(encoding, description, rest);
    if (descriptionLength >= rest) return std::nullopt; // no terminator, so no text
    const size_t skip = descriptionLength + TerminatorSize(encoding);
    if (skip > rest) return std::nullopt;
    auto text = DecodeText(encoding, description + skip, rest - skip, codePage);
    if (!text) return std::nullopt;
    const auto name = DecodeString(encoding, description, descriptionLength, codePage);
    return TComment{*text, name && !name->empty()};
}

std::string FirstCharacters(const std::string& s, size_t count) {
    size_t i = 0;
    for (size_t chars = 0; i < s.size() && chars < count; ++chars) {
        ++i;
        while (i < s.size() && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A genre number as text, -1 when it does not fit the table.
int GenreNumber(const std::string& digits) {
    if (digits.size() > 3) return -1;
    return std::stoi(digits);
}

// The genre reference in "(...)" form: a number, or the two words ID3v2 defines.
std::optional<std::string> GenreReference(const std::string& inside) {
    if (AllDigits(inside)) return GenreName(GenreNumber(inside));
    if (inside == "RX") return std::string("Remix");
    if (inside == "CR") return std::string("Cover");
    return std::nullopt;
}

// TCON text: "(n)" or "n" names an ID3v1 genre, "(n)text" is refined by the
// text, "((" starts a text that itself begins with a parenthesis.
std::string GenreFromText(const std::string& text) {
    if (AllDigits(text)) return GenreName(GenreNumber(text));
    std::optional<std::string> firstReference;
    size_t i = 0;
    while (i + 1 < text.size() && text[i] == '(' && text[i + 1] != '(') {
        const size_t close = text.find(')', i + 1);
        if (close == std::string::npos) break;
        const auto name = GenreReference(text.substr(i + 1, close - i - 1));
        if (!name) break;
        if (!firstReference) firstReference = name;
        i = close + 1;
    }
    std::string rest = TrimBlanks(text.substr(i));
    if (rest.size() >= 2 && rest[0] == '(' && rest[1] == '(') rest.erase(0, 1);
    if (!rest.empty()) return rest;
    return firstReference.value_or(std::string());
}

// Where a frame's contents lie within the tag, and how to read them.
struct TFrameBody {
    uint32_t Start = 0; // first byte after the header and any flag-dependent prefix
    uint32_t End = 0;   // first byte after the frame
    bool Unsync = false;
    bool Readable = true; // compressed or encrypted frames are not
};

TFrameBody FrameBody(const uint8_t* tag, uint32_t pos, uint32_t headerSize, uint32_t frameSize,
                     uint8_t version, uint8_t tagFlags) {
    TFrameBody body;
    body.Start = pos + headerSize;
    body.End = body.Start + frameSize;
    body.Unsync = (tagFlags & TagFlagUnsync) != 0;
    uint32_t prefix = 0;
    if (version == 3) {
        const uint8_t flags = tag[pos + 9];
        if (flags & (V3Compressed | V3Encrypted)) body.Readable = false;
        if (flags & V3Grouped) prefix += 1;
    } else if (version == 4) {
        const uint8_t flags = tag[pos + 9];
        if (flags & (V4Compressed | V4Encrypted)) body.Readable = false;
        if (flags & V4Unsync) body.Unsync = true;
        if (flags & V4Grouped) prefix += 1;
        if (flags & V4DataLength) prefix += 4;
    }
    if (prefix > frameSize)
        body.Readable = false;
    else
        body.Start += prefix;
    return body;
}

// Where the frames begin: after the header and, when the flags announce one,
// the extended header. 0 when the frames cannot be read at all.
uint32_t FirstFramePosition(const uint8_t* tag, uint32_t framesEnd, uint8_t version,
                            uint8_t flags) {
    uint32_t pos = TagHeaderSize;
    if (!(flags & TagFlagExtended)) return pos;
    if (version == 2) return 0; // a compressed tag, which no one defined
    if (framesEnd - pos < 4) return 0;
    // Version 3 counts the bytes after the size field, version 4 the whole header.
    const uint64_t extended =
        version == 3 ? uint64_t{ReadBigEndian32(tag + pos)} + 4 : uint64_t{Syncsafe(tag + pos)};
    if (extended < 6 || extended > framesEnd - pos) return 0;
    return pos + static_cast<uint32_t>(extended);
}

void Assign(std::string& field, TRank& held, TRank rank, const std::string& text) {
    if (rank < held) return;
    field = text;
    held = rank;
}

void ReadTextFrame(TID3v2& id3, TFieldRanks& ranks, const uint8_t* tag, const TFrameBody& body,
                   const TTextFrameId& frame, TCodePage codePage) {
    const uint32_t start = body.Start;
    const uint32_t end = body.End;
    if (frame.Field == TField::Length) {
        // The writer puts new digits over these bytes; it decides by the
        // encoding whether it may.
        id3.TLENLength = end > start ? static_cast<int32_t>(end - start - 1) : 0;
        id3.TLENOffset = static_cast<int32_t>(end > start ? start + 1 : start);
        id3.TLENEncoding = end > start ? tag[start] : 0;
        return;
    }
    if (end <= start) return;
    const std::vector<uint8_t> bytes = body.Unsync ? RemoveUnsync(tag + start, end - start)
                                                   : std::vector<uint8_t>(tag + start, tag + end);
    if (frame.Field == TField::Comment) {
        // A comment under a description (iTunNORM, CDDB numbers) yields to
        // the plain one whatever their order.
        if (const auto comment = DecodeComment(bytes.data(), bytes.size(), codePage))
            Assign(id3.Comment, ranks.Comment, comment->Described ? RankSubstitute : RankProper,
                   comment->Text);
        return;
    }
    const auto values = DecodeValues(bytes[0], bytes.data() + 1, bytes.size() - 1, codePage);
    if (!values) return;
    const std::string text = Joined(*values);
    const std::string first = values->empty() ? std::string() : values->front();
    const TRank rank = frame.Substitute ? RankSubstitute : RankProper;
    switch (frame.Field) {
    case TField::Title: Assign(id3.Title, ranks.Title, rank, text); break;
    case TField::Artist: Assign(id3.Artist, ranks.Artist, rank, text); break;
    case TField::Album: Assign(id3.Album, ranks.Album, rank, text); break;
    case TField::Year: id3.Year = first; break;
    case TField::RecordingTime: id3.Year = FirstCharacters(first, 4); break;
    case TField::Genre: {
        std::vector<std::string> genres;
        for (const auto& value : *values)
            if (std::string genre = GenreFromText(value); !genre.empty()) genres.push_back(genre);
        id3.Genre = Joined(genres);
        break;
    }
    case TField::Length:
    case TField::Comment: break;
    }
}

void ReadGEOBFrame(TID3v2& id3, const uint8_t* tag, uint32_t start, uint32_t end) {
    // Encoding byte, MIME type, file name and description are three zero-ended
    // fields (the encoding byte 0 counting as the first); the object after the
    // third zero must be text.
    int zeros = 0;
    uint32_t object = 0;
    for (uint32_t i = start; i < end; ++i) {
        const uint8_t b = tag[i];
        if (zeros < 3) {
            if (b == 0 && ++zeros == 3) object = i + 1;
        } else if (b < 32 && b != 10 && b != 13) {
            return;
        }
    }
    // An empty object is one too, of size 0: it replaces an earlier one.
    if (zeros != 3) return;
    id3.GEOBOffset = static_cast<int32_t>(object);
    id3.GEOBSize = static_cast<int32_t>(end - object);
}

} // namespace

void TID3v2::Clear() {
    Size = 0;
    GEOBOffset = 0;
    GEOBSize = 0;
    Version = 0;
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Genre.clear();
    Comment.clear();
    TLENOffset = 0;
    TLENLength = 0;
    TLENEncoding = 0;
}

void TID3v2::ReadTag(const uint8_t* data, uint32_t length, TCodePage codePage) {
    Clear();
    if (!data || length < TagHeaderSize) return;
    if (std::memcmp(data, "ID3", 3) != 0 || data[3] == 0xFF || data[4] == 0xFF) return;
    for (int i = 6; i < 10; ++i)
        if (data[i] & 0x80) return;

    Version = data[3];
    const uint8_t flags = data[5];
    const uint32_t framesEnd = Syncsafe(data + 6) + TagHeaderSize;
    if (Version < 2 || Version > 4 || framesEnd > length) return;
    Size = static_cast<int32_t>(framesEnd);
    // A version 4 footer belongs to the tag: it is skipped and copied with it.
    if (Version == 4 && (flags & TagFlagFooter) && length - framesEnd >= FooterSize &&
        std::memcmp(data + framesEnd, "3DI", 3) == 0)
        Size += FooterSize;

    const uint32_t headerSize = Version == 2 ? 6 : 10;
    uint32_t pos = FirstFramePosition(data, framesEnd, Version, flags);
    if (pos == 0) return;
    TFieldRanks ranks;
    while (framesEnd - pos >= headerSize && data[pos] >= 'A' && data[pos] <= 'Z') {
        const uint8_t* sizeBytes = data + pos + (Version == 2 ? 3 : 4);
        const uint32_t frameSize = Version == 2   ? BigEndian24(sizeBytes)
                                   : Version == 3 ? ReadBigEndian32(sizeBytes)
                                                  : Syncsafe(sizeBytes);
        if (uint64_t{frameSize} + headerSize > framesEnd - pos) break;
        const TFrameBody body = FrameBody(data, pos, headerSize, frameSize, Version, flags);
        if (body.Readable) {
            if (const TTextFrameId* text = FindTextFrame(data + pos, Version))
                ReadTextFrame(*this, ranks, data, body, *text, codePage);
            else if (Version >= 3 && std::memcmp(data + pos, "GEOB", 4) == 0)
                ReadGEOBFrame(*this, data, body.Start, body.End);
        }
        pos += headerSize + frameSize;
    }
}

} // namespace mivelo
