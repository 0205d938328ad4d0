// Text from files of unknown origin: UTF-8 where it is valid, Windows-1252
// byte by byte where it is not, so that no file fails to read.
#pragma once

#include <string>
#include <string_view>

namespace mivelo {

// Valid UTF-8 sequences are kept; every other byte is read as Windows-1252.
std::string DecodeUtf8OrWindows1252(std::string_view bytes);

// The first count characters of a UTF-8 text. A byte that starts no valid
// sequence counts as one character, so nothing is cut inside a sequence.
std::string FirstCharacters(std::string_view text, size_t count);

} // namespace mivelo
