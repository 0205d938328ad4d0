// The Windows ANSI code pages in which older programs and taggers wrote their
// single-byte texts, converted to and from the UTF-8 the core holds its strings
// in. Conversions go through the C library's iconv; nothing here fails on odd
// input, and nothing reads outside the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivelo {

enum class TCodePage {
    Western,            // Windows-1252, which reads every ISO-8859-1 text the same
    CentralEuropean,    // Windows-1250
    Cyrillic,           // Windows-1251
    Turkish,            // Windows-1254
    Hebrew,             // Windows-1255
    ChineseSimplified,  // GBK (Windows 936); GB18030 four-byte forms are read too
    ChineseTraditional, // Big5 (Windows 950)
    Japanese,           // Shift-JIS (Windows 932)
    Korean,             // Unified Hangul Code (Windows 949)
};

// The code page of the program's built-in Chinese texts: what is assumed
// wherever no language file says otherwise.
inline constexpr TCodePage BuiltInCodePage = TCodePage::ChineseSimplified;

// Every code page once, in the order above.
const std::vector<TCodePage>& AllCodePages();
// The name shown and accepted for it: "CP1252", "GBK", "BIG5", "CP932", ...
std::string_view CodePageName(TCodePage codePage);
// The code page a name means, ignoring letter case; the usual aliases
// ("ISO-8859-1", "WINDOWS-1251", "SHIFT_JIS", "CP936", "GB18030", ...) count.
std::optional<TCodePage> CodePageFromName(std::string_view name);

// Windows-1250, 1252 and 1254, whose letters are Latin: their texts look like
// Latin-1 words themselves, so they are read as the code page says.
bool IsLatinScript(TCodePage codePage);
// GBK, Big5, Shift-JIS and UHC, whose characters take one or two bytes.
bool IsDoubleByteCodePage(TCodePage codePage);

// The bytes as text of the code page, or nothing when a byte sequence is not
// one of its characters. With cutEnd, a character cut short by the end of the
// bytes (a field filled to its last byte) is dropped instead.
std::optional<std::string> DecodeStrict(std::string_view bytes, TCodePage codePage,
                                        bool cutEnd = false);
// The same, but a byte that starts no character reads as Windows-1252, so
// every input gives a text.
std::string DecodeLenient(std::string_view bytes, TCodePage codePage);
// Windows-1252, byte by byte; the five unassigned bytes stay the C1 controls
// of the same number, as the system's own conversion does.
std::string DecodeWindows1252(std::string_view bytes);

// The UTF-8 text in the code page, or nothing when one of its characters has
// no form there. Malformed UTF-8 has none either.
std::optional<std::string> EncodeStrict(std::string_view text, TCodePage codePage);
// Characters without a form become '?'; whole characters only, at most
// maxBytes bytes.
std::string EncodeReplacing(std::string_view text, TCodePage codePage,
                            size_t maxBytes = std::string::npos);

// A text for a field of older tags (ID3v1), at most maxBytes bytes of whole
// characters, in the bytes DecodeLegacyText reads back as the text: the code
// page's where it holds the text and its reading is the one taken, else
// Windows-1252 where that holds it (an "ë" that GBK lacks), else the code
// page's with '?' for what it lacks.
std::string EncodeLegacyText(std::string_view text, TCodePage codePage, size_t maxBytes);

bool IsPlainAscii(std::string_view bytes);
// Well-formed UTF-8 throughout; with cutEnd a sequence cut short by the end counts too.
bool IsValidUtf8(std::string_view bytes, bool cutEnd = false);

// A single-byte text of unknown origin (an ID3v1 field, an ID3v2 text in
// encoding 0, a CUE sheet) read for a user whose older files are in
// codePage, without spoiling the Latin-1 texts every collection also holds:
// 1. plain ASCII as it is;
// 2. UTF-8 that is well-formed, when the code page is a single-byte one or
//    the text reads as Western words or signs (so that "CafÃ©" never shows);
// 3. the code page's reading when it is valid and, for the code pages of other
//    scripts, the bytes do not read as Latin-1 words (accented letters inside
//    ASCII words: "Motörhead", "Canção"); where Latin-1 reads only lone signs
//    ("©"), or the bytes are well-formed UTF-8 too, a double-byte reading must
//    keep to its common repertoire (GB2312, Big5 level 1, JIS X 0208, KS X 1001);
// 4. other well-formed UTF-8;
// 5. Windows-1252, which reads ISO-8859-1 texts right.
// cutEnd: the text filled its field, so its last character may be cut short.
std::string DecodeLegacyText(std::string_view bytes, TCodePage codePage, bool cutEnd = false);
inline std::string DecodeLegacyText(const uint8_t* p, size_t n, TCodePage codePage,
                                    bool cutEnd = false) {
    return DecodeLegacyText(std::string_view(reinterpret_cast<const char*>(p), n), codePage,
                            cutEnd);
}

} // namespace mivelo
