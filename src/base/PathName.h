// The name part of a path: what follows its last '/'.
#pragma once

#include <string>

namespace mivelo {

inline std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace mivelo
