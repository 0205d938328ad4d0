// The whole file mapped into memory as one view, read-only or writable.
#pragma once

#include <cstdint>
#include <string>

#include "base/MessageTable.h"
#include "io/ViewGuard.h"

namespace mivelo {

struct TFileTime {
    int64_t Seconds = 0;
    int64_t Nanoseconds = 0;
    bool operator==(const TFileTime&) const = default;
};

// Files must stay below 4 GiB: every offset and size of the model is 32-bit.
constexpr uint64_t MaxFileSize = 0xFFFFFFFFull;

// A mapped view; unmapped (and its file unlocked and closed, when the view
// holds it) by its destructor on every path.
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
    bool Writable() const { return writable_; }
    // The file, with its lock, while the view holds it (-1 for a held file's view).
    int Handle() const { return fd_; }
    // Pages that could not be read since the view was made (the file was cut
    // short meanwhile): they read as zeros, and the operation must fail with
    // FileChangedWhileReadText.
    bool Damaged() const { return watch_.Damaged(); }
    // Raises FileChangedWhileReadText when Damaged.
    void CheckIntact() const;
    // Writes a writable view's changes to the file (whole view).
    void Flush(const TMessageTable& messages);
    void Unmap();

private:
    friend TMappedFile MapView(int, bool, bool, const TMessageTable&);
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    int fd_ = -1; // owned, with its lock
    bool writable_ = false;
    TViewWatch watch_;
};

// The built-in text of that error, as what() gives it.
inline const char* const FileChangedWhileReadText = BuiltInText(TText::FileChangedWhileRead);

// Read-only views hold a shared lock, which every other reader shares; a
// writable view holds the file exclusively while it is mapped (FileLock.h).
// Errors carry the user's text: the fixed part, " - " and the system's reason.
TMappedFile MapFile(const std::string& path, bool writable, TFileTime* time,
                    const TMessageTable& messages);

// A view of a file the caller holds open and locked (the in-place save keeps
// its exclusive lock beyond the view); the view does not close fd.
TMappedFile MapHeldFile(int fd, bool writable, const TMessageTable& messages);

// Maps the pages of n bytes of a view in one call, where the system can:
// work that then reads them on several threads, or hands them to a write,
// does not fault them in one by one.
void MapPagesOf(const uint8_t* p, uint64_t n);

// Unmaps a view (and lets go of its file) on a thread of its own: taking
// down a long file's mapping costs about a millisecond per hour of audio,
// which an opening need not wait for. The file stays locked until then;
// OpenLocked waits for it (WaitForBackgroundWork).
void UnmapInBackground(TMappedFile view);

// The system's text for an errno value.
std::string SystemErrorText(int error);

} // namespace mivelo
