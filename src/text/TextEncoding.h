// Text found in tags, turned into the UTF-8 the core holds its strings in.
// None of these reads past the n bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mivelo {

// Every byte is one character (U+0000..U+00FF).
std::string Latin1ToUtf8(const uint8_t* p, size_t n);

// Code units in the given byte order; a byte-order mark is not looked for here
// but a U+FEFF at the very start is dropped. Unpaired surrogates become U+FFFD;
// an odd last byte is ignored.
std::string Utf16ToUtf8(const uint8_t* p, size_t n, bool bigEndian);

// Bytes that claim to be UTF-8: well-formed sequences are kept, every byte of a
// malformed one becomes U+FFFD, a leading UTF-8 byte-order mark is dropped.
std::string CheckedUtf8(const uint8_t* p, size_t n);

// Removes leading and trailing bytes of code 32 or below (blanks, control
// characters, zero bytes). Safe on UTF-8: those bytes never occur inside a
// multi-byte sequence.
std::string TrimBlanks(const std::string& s);

// Length of the well-formed UTF-8 sequence at p (at most n bytes), 0 when the
// bytes there are not one.
size_t Utf8SequenceLength(const uint8_t* p, size_t n);
// Appends the UTF-8 form of one code point (U+FFFD for values that are not).
void AppendUtf8(std::string& out, uint32_t codePoint);

} // namespace mivelo
