/*
 * Turns tag bytes into UTF-8 by way of two primitives: Utf8SequenceLength judges a sequence in the
 * input and AppendUtf8 writes one code point. The Latin-1 and UTF-16 converters go through code
 * points, while CheckedUtf8 copies well-formed sequences unchanged. Malformed input is replaced
 * rather than reported, and no state is kept between calls.
 */
#include "text/TextEncoding.h"

namespace mivelo {

namespace {

constexpr uint32_t ReplacementChar = 0xFFFD;

uint32_t Utf16Unit(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t{p[0]} << 8) | p[1] : (uint32_t{p[1]} << 8) | p[0];
}

bool IsContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

// Needs n of at least 1, since the lead byte is read before n is looked at.
size_t Utf8SequenceLength(const uint8_t* p, size_t n) {
    const uint8_t b = p[0];
    if (b < 0x80) return 1;
    size_t len;
    uint32_t cp;
    // C0 and C1 could only start overlong forms, so two-byte results need no range check below.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // Must precede the loop, which would otherwise read past n.
    if (len > n) return 0;
    for (size_t i = 1; i < len; ++i) {
        if (!IsContinuation(p[i])) return 0;
        // E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not text.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    // Done before the length is chosen, so the replacement takes the three-byte branch.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = ReplacementChar;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Latin1ToUtf8(const uint8_t* p, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) AppendUtf8(out, p[i]);
    return out;
}

std::string Utf16ToUtf8(const uint8_t* p, size_t n, bool bigEndian) {
    std::string out;
    const size_t units = n / 2;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = Utf16Unit(p + 2 * i, bigEndian);
        if (i == 0 && u == 0xFEFF) continue;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t low = Utf16Unit(p + 2 * (i + 1), bigEndian);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // Skips the low half, which would otherwise come out again as U+FFFD.
                ++i;
                continue;
            }
        }
        AppendUtf8(out, u); // a lone surrogate turns into U+FFFD there
    }
    return out;
}

std::string CheckedUtf8(const uint8_t* p, size_t n) {
    std::string out;
    out.reserve(n);
    size_t i = 0;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
    while (i < n) {
        const size_t len = Utf8SequenceLength(p + i, n - i);
        if (len == 0) {
            AppendUtf8(out, ReplacementChar);
            // Advancing a single byte lets reading resume at once: E2 41 gives U+FFFD, then "A".
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(p + i), len);
            i += len;
        }
    }
    return out;
}

// The casts matter where char is signed: bytes from 0x80 up would be negative and trimmed as
// blanks. An all-blank string gives an empty one.
std::string TrimBlanks(const std::string& s) {
    size_t first = 0;
    size_t last = s.size();
    while (first < last && static_cast<uint8_t>(s[first]) <= 32) ++first;
    while (last > first && static_cast<uint8_t>(s[last - 1]) <= 32) --last;
    return s.substr(first, last - first);
}

} // namespace mivelo
