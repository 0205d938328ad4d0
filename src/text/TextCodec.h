// Text from files of unknown origin: UTF-8 where it is valid, otherwise the
// code page of the system that wrote them, and Windows-1252 byte by byte for
// what neither reads, so that no file fails to read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/CodePage.h"

namespace mivelo {

// How the text of a settings or language file is stored.
struct TFileEncoding {
    bool Utf8 = true;
    TCodePage CodePage = BuiltInCodePage; // when not Utf8

    bool operator==(const TFileEncoding&) const = default;
};

// UTF-8 when the bytes begin with its byte-order mark or are well-formed
// UTF-8 throughout (files this program writes, plain ASCII ones too); else
// the code page legacy of the system that wrote them. Text of a double-byte
// legacy page may happen to be well-formed UTF-8 of two-byte characters only
// (GBK "学习" reads as UTF-8 "ѧϰ"): such a file is the legacy page's when
// the rules for legacy texts take that reading (DecodeLegacyText), and UTF-8
// when it reads as Latin words or the page's reading is unusual.
TFileEncoding DetectFileEncoding(std::string_view bytes, TCodePage legacy);
// The code page a file not in UTF-8 was most likely written in, by its bytes:
// a double-byte page (the interface's, then the built-in texts' GBK) whose
// reading the rules for legacy texts take, else the interface's own page
// when it is a single-byte one, else Windows-1252. A GBK settings file stays
// Chinese under an English interface, and a Western one stays Western under
// a Chinese one.
TCodePage LikelyFileCodePage(std::string_view bytes, TCodePage interfacePage);
// Never fails: bytes the encoding cannot read are taken as Windows-1252.
std::string DecodeFileText(std::string_view bytes, const TFileEncoding& encoding);
// Nothing when a character has no form in the file's code page.
std::optional<std::string> EncodeFileText(std::string_view text, const TFileEncoding& encoding);

// Valid UTF-8 sequences are kept; every other byte is read as Windows-1252.
std::string DecodeUtf8OrWindows1252(std::string_view bytes);

// The first count characters of a UTF-8 text. A byte that starts no valid
// sequence counts as one character, so nothing is cut inside a sequence.
std::string FirstCharacters(std::string_view text, size_t count);

} // namespace mivelo
