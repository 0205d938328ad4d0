/*
 * Closes an owned descriptor at most once, and writes a whole buffer however many partial writes
 * that takes.
 */
#include "io/FileHandle.h"

#include <algorithm>
#include <cerrno>

namespace mivelo {

int TFileHandle::Close() {
    if (fd_ < 0) return 0;
    // fd_ is cleared before closing: Linux frees the number even when close fails, so a second try
    // could close another file.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
}

bool WriteAll(int fd, const void* data, uint64_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        // Linux writes at most about 2 GiB per call.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, 1u << 30));
        const ssize_t n = ::write(fd, bytes, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += n;
        count -= static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace mivelo
