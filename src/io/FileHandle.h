// A file descriptor owned for one scope, and the complete write every unit
// that writes files shares.
#pragma once

#include <cstdint>
#include <string>
#include <unistd.h>
#include <utility>

namespace mivelo {

class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd) : fd_(fd) {}
    ~TFileHandle() { Close(); }
    TFileHandle(TFileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Hands the descriptor over; this handle no longer closes it.
    int Release() { return std::exchange(fd_, -1); }
    // Returns the close's error number, 0 when it succeeded or nothing was open.
    int Close();

private:
    int fd_ = -1;
};

// Writes all count bytes; false (errno set) when fewer could be written.
bool WriteAll(int fd, const void* bytes, uint64_t count);

} // namespace mivelo
