// Reading a small text file that a person or another program hands over:
// a language file, a settings file, a CUE sheet. Only a regular file is read,
// and only up to a size no such file reaches, so that a pipe or a device
// named like one (which would block or never end) or a huge file is refused
// with a clear text instead of hanging or filling the memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/MessageTable.h"

namespace mivelo {

inline constexpr size_t MaxTextFileBytes = size_t{1} << 20;

// The file's bytes; nothing when it does not exist. Raises the path and the
// reason for any other failure: the system's, or that it is no regular file
// or larger than maxBytes.
std::optional<std::string> ReadTextFile(const std::string& path, const TMessageTable& messages,
                                        size_t maxBytes = MaxTextFileBytes);

} // namespace mivelo
