// The whole file mapped into memory as one view, read-only or writable.
#pragma once

#include <cstdint>
#include <string>

#include "base/MessageTable.h"

namespace mivelo {

struct TFileTime {
    int64_t Seconds = 0;
    int64_t Nanoseconds = 0;
    bool operator==(const TFileTime&) const = default;
};

// Files must stay below 4 GiB: every offset and size of the model is 32-bit.
constexpr uint64_t MaxFileSize = 0xFFFFFFFFull;

// A mapped view; unmapped (and, when writable, unlocked and closed) by its
// destructor on every path.
class TMappedFile {
public:
    TMappedFile() = default;
    ~TMappedFile();
    TMappedFile(TMappedFile&& other) noexcept;
    TMappedFile& operator=(TMappedFile&& other) noexcept;
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    uint8_t* Data() const { return data_; }
    uint32_t Size() const { return size_; }
    bool Writable() const { return fd_ >= 0; }
    // Writes a writable view's changes to the file (whole view).
    void Flush(const TMessageTable& messages);
    void Unmap();

private:
    friend TMappedFile MapFile(const std::string&, bool, TFileTime*, const TMessageTable&);
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    int fd_ = -1; // held, with its lock, only by a writable view
};

// Read-only views share the file with every other reader and writer; a
// writable view holds it exclusively (an advisory lock) while it is mapped.
// Errors carry the user's text: the fixed part, " - " and the system's reason.
TMappedFile MapFile(const std::string& path, bool writable, TFileTime* time,
                    const TMessageTable& messages);

// The system's text for an errno value.
std::string SystemErrorText(int error);

} // namespace mivelo
