#include "text/CodePage.h"

#include <array>
#include <cerrno>
#include <iconv.h>

#include "text/TextEncoding.h"

namespace mivelo {

namespace {

// One conversion descriptor, closed on every path. Where the C library lacks
// the conversion, it converts nothing, so that texts fall back to
// Windows-1252 (and files to UTF-8) instead of failing to open.
class TIconv {
public:
    TIconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~TIconv() {
        if (cd_ != Invalid()) ::iconv_close(cd_);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    struct TResult {
        size_t Consumed = 0; // input bytes converted
        int Error = 0;       // 0, EILSEQ (not a character) or EINVAL (cut short at the end)
    };
    // Converts from the start of in, appending to out, until the end or the
    // first byte it cannot take; the state is reset for the next call.
    TResult Convert(std::string_view in, std::string& out) {
        TResult result;
        if (cd_ == Invalid()) {
            result.Error = in.empty() ? 0 : EILSEQ;
            return result;
        }
        char* source = const_cast<char*>(in.data());
        size_t left = in.size();
        std::array<char, 256> buffer;
        while (left > 0) {
            char* target = buffer.data();
            size_t room = buffer.size();
            const size_t done = ::iconv(cd_, &source, &left, &target, &room);
            out.append(buffer.data(), buffer.size() - room);
            if (done != static_cast<size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            result.Error = errno == EINVAL ? EINVAL : EILSEQ;
            break;
        }
        // Windows-1255 holds a letter back until it knows no accent follows.
        char* target = buffer.data();
        size_t room = buffer.size();
        ::iconv(cd_, nullptr, nullptr, &target, &room);
        out.append(buffer.data(), buffer.size() - room);
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        result.Consumed = in.size() - left;
        return result;
    }

private:
    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

struct TCodePageInfo {
    TCodePage CodePage;
    const char* Name;
    const char* Iconv;     // nullptr: converted here (Windows-1252)
    const char* WideIconv; // a superset tried when the page itself cannot read the bytes
    const char* Aliases[5];
};

constexpr TCodePageInfo CodePages[] = {
    {TCodePage::Western,
     "CP1252",
     nullptr,
     nullptr,
     {"WINDOWS-1252", "ISO-8859-1", "LATIN1", "ISO8859-1", nullptr}},
    {TCodePage::CentralEuropean, "CP1250", "CP1250", nullptr, {"WINDOWS-1250", nullptr}},
    {TCodePage::Cyrillic, "CP1251", "CP1251", nullptr, {"WINDOWS-1251", nullptr}},
    {TCodePage::Turkish, "CP1254", "CP1254", nullptr, {"WINDOWS-1254", nullptr}},
    {TCodePage::Hebrew, "CP1255", "CP1255", nullptr, {"WINDOWS-1255", nullptr}},
    {TCodePage::ChineseSimplified,
     "GBK",
     "GBK",
     "GB18030",
     {"CP936", "GB18030", "GB2312", nullptr}},
    {TCodePage::ChineseTraditional, "BIG5", "CP950", nullptr, {"CP950", "BIG-5", nullptr}},
    {TCodePage::Japanese,
     "CP932",
     "CP932",
     nullptr,
     {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "WINDOWS-31J", nullptr}},
    {TCodePage::Korean, "CP949", "CP949", nullptr, {"UHC", "EUC-KR", nullptr}},
};

const TCodePageInfo& Info(TCodePage codePage) {
    for (const auto& info : CodePages)
        if (info.CodePage == codePage) return info;
    return CodePages[0];
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// Windows-1252 0x80..0x9F; the five unassigned codes map to the C1 controls
// of the same number, as the system's own conversion does.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint32_t Windows1252CodePoint(uint8_t b) {
    return b >= 0x80 && b <= 0x9F ? uint32_t{Windows1252High[b - 0x80]} : uint32_t{b};
}

std::optional<uint8_t> Windows1252Byte(uint32_t codePoint) {
    if (codePoint <= 0xFF) return static_cast<uint8_t>(codePoint);
    for (size_t i = 0; i < std::size(Windows1252High); ++i)
        if (Windows1252High[i] == codePoint) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

const uint8_t* Bytes(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

size_t SequenceLength(std::string_view s, size_t i) {
    return Utf8SequenceLength(Bytes(s) + i, s.size() - i);
}

uint32_t CodePointAt(std::string_view s, size_t i, size_t length) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (length == 1) return b;
    uint32_t cp = b & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3Fu);
    return cp;
}

// The length of a well-formed text once a last sequence cut short by the
// end is left off; npos when the bytes are not such a text.
size_t Utf8Length(std::string_view s, bool cutEnd) {
    for (size_t i = 0; i < s.size();) {
        if (static_cast<uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        if (const size_t length = SequenceLength(s, i)) {
            i += length;
            continue;
        }
        // A lead byte whose sequence the end cuts short: only continuations follow.
        const auto lead = static_cast<uint8_t>(s[i]);
        const size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        const bool cut = cutEnd && wanted > s.size() - i && lead <= 0xF4;
        if (!cut) return std::string::npos;
        for (size_t k = i + 1; k < s.size(); ++k)
            if ((static_cast<uint8_t>(s[k]) & 0xC0) != 0x80) return std::string::npos;
        return i;
    }
    return s.size();
}

bool IsAsciiLetter(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

enum class TLatinKind { Other, Letter, Sign, Apostrophe };

// What a character beyond ASCII is in Western texts.
TLatinKind LatinKind(uint32_t cp) {
    if (cp == 0x2019) return TLatinKind::Apostrophe;
    if (cp == 0xD7 || cp == 0xF7 || (cp >= 0xA0 && cp <= 0xBF)) return TLatinKind::Sign;
    if (cp >= 0xC0 && cp <= 0x24F) return TLatinKind::Letter;
    switch (cp) {
    case 0x20AC: // the signs and punctuation Windows-1252 adds
    case 0x201A:
    case 0x201E:
    case 0x2026:
    case 0x2020:
    case 0x2021:
    case 0x2030:
    case 0x2039:
    case 0x203A:
    case 0x2018:
    case 0x201C:
    case 0x201D:
    case 0x2022:
    case 0x2013:
    case 0x2014:
    case 0x2122: return TLatinKind::Sign;
    default: return TLatinKind::Other;
    }
}

bool IsDoubleByte(TCodePage codePage) {
    switch (codePage) {
    case TCodePage::ChineseSimplified:
    case TCodePage::ChineseTraditional:
    case TCodePage::Japanese:
    case TCodePage::Korean: return true;
    default: return false;
    }
}

// Whether the double-byte character lead, trail is in the repertoire texts of
// the code page are written in (its national standard), rather than in the
// rarely used extensions that Latin-1 words also happen to spell.
bool IsCommonPair(TCodePage codePage, uint8_t lead, uint8_t trail) {
    switch (codePage) {
    case TCodePage::ChineseSimplified: // GB2312: symbols and the two levels of hanzi
        return ((lead >= 0xA1 && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xF7)) &&
               trail >= 0xA1 && trail <= 0xFE;
    case TCodePage::ChineseTraditional: // symbols and the level 1 hanzi
        return lead >= 0xA1 && lead <= 0xC6;
    case TCodePage::Japanese: // JIS X 0208: symbols, kana and both kanji levels
        return (lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x9F) ||
               (lead >= 0xE0 && lead <= 0xEA);
    case TCodePage::Korean: // KS X 1001
        return lead >= 0xA1 && trail >= 0xA1 && trail <= 0xFE;
    default: return true;
    }
}

// A byte that starts a two-byte character; the other high bytes are
// characters of their own.
bool IsLeadByte(TCodePage codePage, uint8_t b) {
    if (codePage == TCodePage::Japanese)
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

// bytes: valid in the double-byte code page. False when a character lies
// outside its common repertoire, or is a single high byte (the half-width
// katakana of Shift-JIS) or a four-byte GB18030 form.
bool OnlyCommonCharacters(std::string_view bytes, TCodePage codePage) {
    const uint8_t* p = Bytes(bytes);
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        if (!IsLeadByte(codePage, p[i])) return false;
        if (i + 1 >= n) return false; // cut short: as likely a lone Latin-1 sign
        if (codePage == TCodePage::ChineseSimplified && p[i + 1] >= 0x30 && p[i + 1] <= 0x39)
            return false;
        if (!IsCommonPair(codePage, p[i], p[i + 1])) return false;
        i += 2;
    }
    return true;
}

bool OpensAWord(uint32_t cp) {
    switch (cp) {
    case 0xA1:   // ¡
    case 0xBF:   // ¿
    case 0xAB:   // «
    case 0x2018: // ‘
    case 0x201C: // “
    case 0x201E: // „
    case 0x2039: // ‹
        return true;
    default: return false;
    }
}

enum class TLatinShape {
    None,    // no Western text would be these characters
    Symbols, // only lone signs and punctuation beyond ASCII
    Words,   // accented letters inside ASCII words
};

// How characters read as Western text: each run beyond ASCII one accented
// letter beside an ASCII letter, two of them between ASCII letters ("ção"),
// an apostrophe between letters ("Don’t"), or one sign; anything else is no
// Western text.
TLatinShape LatinShape(const std::vector<uint32_t>& text) {
    const size_t n = text.size();
    bool letter = false;
    for (size_t s = 0; s < n;) {
        if (text[s] < 0x80) {
            ++s;
            continue;
        }
        size_t e = s;
        while (e < n && text[e] >= 0x80) ++e;
        const bool letterBefore = s > 0 && IsAsciiLetter(text[s - 1]);
        const bool letterAfter = e < n && IsAsciiLetter(text[e]);
        const TLatinKind first = LatinKind(text[s]);
        if (e - s == 1 && first == TLatinKind::Apostrophe && letterBefore && letterAfter) {
            letter = true;
        } else if (e - s == 1 && first == TLatinKind::Letter) {
            if (!letterBefore && !letterAfter) return TLatinShape::None;
            letter = true;
        } else if (e - s == 1 && first != TLatinKind::Other) {
            // A sign stands apart from the word after it, but for those that
            // open one ("¿Qué", "«Titre", "“Hello"); the Big5 characters whose
            // second byte is an ASCII letter look like one glued to it.
            if (letterAfter && !OpensAWord(text[s])) return TLatinShape::None;
        } else if (e - s == 2 && first == TLatinKind::Letter &&
                   LatinKind(text[s + 1]) == TLatinKind::Letter && letterBefore && letterAfter) {
            letter = true;
        } else {
            return TLatinShape::None;
        }
        s = e;
    }
    return letter ? TLatinShape::Words : TLatinShape::Symbols;
}

// Bytes as Latin-1 (Windows-1252) characters. The letters Windows-1252 puts
// below 0xA0 (Š Œ Ž š œ ž Ÿ) count as no Western text: those bytes lead most
// Shift-JIS and many GBK characters.
TLatinShape Latin1Shape(std::string_view bytes) {
    std::vector<uint32_t> text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        const uint32_t cp = Windows1252CodePoint(b);
        text.push_back(b < 0xA0 && LatinKind(cp) == TLatinKind::Letter ? 0xFFFD : cp);
    }
    return LatinShape(text);
}

// Well-formed UTF-8 (a cut-short end left off) as Western text.
TLatinShape Utf8Shape(std::string_view utf8) {
    std::vector<uint32_t> text;
    for (size_t i = 0; i < utf8.size();) {
        const size_t length = SequenceLength(utf8, i);
        if (length == 0) break;
        text.push_back(CodePointAt(utf8, i, length));
        i += length;
    }
    return LatinShape(text);
}

// complete: false when a character had no form and became '?'.
std::string EncodeWindows1252(std::string_view text, size_t maxBytes, bool& complete) {
    std::string out;
    complete = true;
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceLength(text, i);
        const auto byte = length ? Windows1252Byte(CodePointAt(text, i, length)) : std::nullopt;
        if (!byte) complete = false;
        if (out.size() + 1 > maxBytes) break;
        out += static_cast<char>(byte.value_or('?'));
        i += length ? length : 1;
    }
    return out;
}

// utf8: the bytes are well-formed UTF-8 as well, which a double-byte reading
// outside the common repertoire then yields to.
std::optional<std::string> PlausibleReading(std::string_view bytes, TCodePage codePage, bool cutEnd,
                                            bool utf8) {
    auto text = DecodeStrict(bytes, codePage, cutEnd);
    if (!text || IsLatinScript(codePage)) return text;
    // Where Latin-1 reads words, it wins; where it reads only signs, the
    // double-byte reading must be made of characters in common use.
    const TLatinShape shape = Latin1Shape(bytes);
    if (shape == TLatinShape::Words) return std::nullopt;
    if ((shape == TLatinShape::Symbols || utf8) && IsDoubleByte(codePage) &&
        !OnlyCommonCharacters(bytes, codePage))
        return std::nullopt;
    return text;
}

} // namespace

const std::vector<TCodePage>& AllCodePages() {
    static const std::vector<TCodePage> all = [] {
        std::vector<TCodePage> pages;
        for (const auto& info : CodePages) pages.push_back(info.CodePage);
        return pages;
    }();
    return all;
}

std::string_view CodePageName(TCodePage codePage) {
    return Info(codePage).Name;
}

std::optional<TCodePage> CodePageFromName(std::string_view name) {
    for (const auto& info : CodePages) {
        if (SameName(name, info.Name)) return info.CodePage;
        for (const char* alias : info.Aliases)
            if (alias && SameName(name, alias)) return info.CodePage;
    }
    return std::nullopt;
}

bool IsDoubleByteCodePage(TCodePage codePage) {
    return IsDoubleByte(codePage);
}

bool IsLatinScript(TCodePage codePage) {
    return codePage == TCodePage::Western || codePage == TCodePage::CentralEuropean ||
           codePage == TCodePage::Turkish;
}

std::string DecodeWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) AppendUtf8(out, Windows1252CodePoint(static_cast<uint8_t>(c)));
    return out;
}

std::optional<std::string> DecodeStrict(std::string_view bytes, TCodePage codePage, bool cutEnd) {
    const TCodePageInfo& info = Info(codePage);
    if (!info.Iconv) return DecodeWindows1252(bytes);
    for (const char* name : {info.Iconv, info.WideIconv}) {
        if (!name) break;
        TIconv converter("UTF-8", name);
        std::string out;
        const auto result = converter.Convert(bytes, out);
        if (result.Error == 0 || (cutEnd && result.Error == EINVAL)) return out;
    }
    return std::nullopt;
}

std::string DecodeLenient(std::string_view bytes, TCodePage codePage) {
    if (auto whole = DecodeStrict(bytes, codePage)) return *whole;
    TIconv converter("UTF-8", Info(codePage).Iconv);
    std::string out;
    while (!bytes.empty()) {
        const auto result = converter.Convert(bytes, out);
        bytes.remove_prefix(result.Consumed);
        if (bytes.empty()) break;
        AppendUtf8(out, Windows1252CodePoint(static_cast<uint8_t>(bytes.front())));
        bytes.remove_prefix(1);
    }
    return out;
}

std::optional<std::string> EncodeStrict(std::string_view text, TCodePage codePage) {
    const TCodePageInfo& info = Info(codePage);
    if (!info.Iconv) {
        bool complete = false;
        std::string out = EncodeWindows1252(text, std::string::npos, complete);
        if (!complete) return std::nullopt;
        return out;
    }
    TIconv converter(info.Iconv, "UTF-8");
    std::string out;
    if (converter.Convert(text, out).Error != 0) return std::nullopt;
    return out;
}

namespace {

std::string EncodeFitting(std::string_view text, TCodePage codePage, size_t maxBytes,
                          bool& complete) {
    const TCodePageInfo& info = Info(codePage);
    if (!info.Iconv) return EncodeWindows1252(text, maxBytes, complete);
    complete = true;
    TIconv converter(info.Iconv, "UTF-8");
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceLength(text, i);
        std::string piece;
        if (length == 0 || converter.Convert(text.substr(i, length), piece).Error != 0) {
            piece.assign(1, '?');
            complete = false;
        }
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
        i += length ? length : 1;
    }
    return out;
}

} // namespace

std::string EncodeReplacing(std::string_view text, TCodePage codePage, size_t maxBytes) {
    bool complete = false;
    return EncodeFitting(text, codePage, maxBytes, complete);
}

std::string EncodeLegacyText(std::string_view text, TCodePage codePage, size_t maxBytes) {
    bool complete = false;
    const std::string own = EncodeFitting(text, codePage, maxBytes, complete);
    if (complete && DecodeLegacyText(own, codePage) == DecodeLenient(own, codePage)) return own;
    const std::string western = EncodeFitting(text, TCodePage::Western, maxBytes, complete);
    return complete ? western : own;
}

bool IsPlainAscii(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

bool IsValidUtf8(std::string_view bytes, bool cutEnd) {
    return Utf8Length(bytes, cutEnd) != std::string::npos;
}

std::string DecodeLegacyText(std::string_view bytes, TCodePage codePage, bool cutEnd) {
    if (IsPlainAscii(bytes)) return std::string(bytes);
    const size_t utf8Length = Utf8Length(bytes, cutEnd);
    const bool utf8 = utf8Length != std::string::npos;
    // Text of a single-byte page is well-formed UTF-8 only by rare accident.
    if (utf8 &&
        (!IsDoubleByte(codePage) || Utf8Shape(bytes.substr(0, utf8Length)) != TLatinShape::None))
        return std::string(bytes.substr(0, utf8Length));
    if (codePage != TCodePage::Western)
        if (auto text = PlausibleReading(bytes, codePage, cutEnd, utf8)) return *text;
    if (utf8) return std::string(bytes.substr(0, utf8Length));
    return DecodeWindows1252(bytes);
}

} // namespace mivelo
