// The parts of a path: its name, and a folder made ready to take one.
#pragma once

#include <string>

namespace mivelo {

inline std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder with a separator at its end: '/' added unless it already ends
// in '/' or '\\'. An empty folder (the current one) stays empty.
inline std::string WithTrailingSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

} // namespace mivelo
