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
// the code page legacy of the system that wrote them.
TFileEncoding DetectFileEncoding(std::string_view bytes, TCodePage legacy);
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
