/*
 * Turns a file into one memory view and takes it down again. MapFile opens and locks a path, then
 * passes the descriptor to MapView as owned; MapHeldFile passes one that stays the caller's.
 * Failures are thrown as TUserError. Unmap does the teardown for the destructor, for move
 * assignment and for the background thread, and closes an owned descriptor last.
 */
#include "io/MapFile.h"

#include <memory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/Caller.h"
#include "io/FileHandle.h"
#include "io/FileLock.h"

namespace mivelo {

namespace {

[[noreturn]] void Fail(const std::string& fixed, int error) {
    throw TUserError(fixed + " - " + SystemErrorText(error));
}

[[noreturn]] void Fail(TText fixed, int error) {
    throw TUserError({{fixed, {}}, {TText::Verbatim, {" - " + SystemErrorText(error)}}});
}

} // namespace

std::string SystemErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return std::string(text).substr(0, 255);
}

TMappedFile::~TMappedFile() {
    Unmap();
}

// The source is left with no data and descriptor -1, so its destructor neither unmaps nor closes
// what moved here.
TMappedFile::TMappedFile(TMappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      fd_(std::exchange(other.fd_, -1)), writable_(std::exchange(other.writable_, false)),
      watch_(std::move(other.watch_)) {}

TMappedFile& TMappedFile::operator=(TMappedFile&& other) noexcept {
    if (this != &other) {
        Unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        fd_ = std::exchange(other.fd_, -1);
        writable_ = std::exchange(other.writable_, false);
        watch_ = std::move(other.watch_);
    }
    return *this;
}

void TMappedFile::Flush(const TMessageTable& messages) {
    if (data_ && writable_ && ::msync(data_, size_, MS_SYNC) != 0)
        throw TUserError(messages.String(WriteError) + " - " + SystemErrorText(errno));
}

void TMappedFile::CheckIntact() const {
    if (Damaged()) throw TUserError(TText::FileChangedWhileRead);
}

void TMappedFile::Unmap() {
    // The watch goes while the range is still mapped: after munmap the kernel may give the same
    // addresses to another mapping.
    watch_ = TViewWatch{};
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    writable_ = false;
    // Closing the last descriptor releases the lock.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

TMappedFile MapView(int fd, bool writable, bool owned, const TMessageTable& messages) {
    // Closes an owned descriptor if anything below throws; for a borrowed one it holds -1 and
    // closes nothing.
    TFileHandle owner(owned ? fd : -1);
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail(messages.String(AccessDenied), errno);
    // Tested before the cast to 32 bits, where a size of 4294967296 would become 0 and be reported
    // as an empty file.
    if (static_cast<uint64_t>(st.st_size) > MaxFileSize) throw TUserError(TText::FileTooLarge);
    const auto size = static_cast<uint32_t>(st.st_size);
    // mmap refuses an empty file with a reason that says nothing to the user.
    if (size == 0) throw TUserError(TText::EmptyFile);
    void* view = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                        (writable ? MAP_SHARED : MAP_PRIVATE), fd, 0);
    if (view == MAP_FAILED) Fail(TText::ViewFailed, errno);

    TMappedFile mapped;
    mapped.data_ = static_cast<uint8_t*>(view);
    mapped.size_ = size;
    mapped.writable_ = writable;
    mapped.watch_ = TViewWatch(view, size);
    // Handed over last: from here Unmap closes the descriptor. A borrowed one leaves -1, so
    // Handle() gives -1.
    mapped.fd_ = owner.Release();
    return mapped;
}

TMappedFile MapHeldFile(int fd, bool writable, const TMessageTable& messages) {
    return MapView(fd, writable, false, messages);
}

TMappedFile MapFile(const std::string& path, bool writable, TFileTime* time,
                    const TMessageTable& messages) {
    TFileHandle fd =
        OpenLocked(path, writable ? TLockKind::Exclusive : TLockKind::Shared, messages);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) Fail(messages.String(OpenFailed) + " \"" + path + "\"", errno);
    if (time) *time = TFileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    // MapView has the same limit but no path to name, so the test comes first here.
    if (static_cast<uint64_t>(st.st_size) > MaxFileSize)
        throw TUserError(TText::FileTooLargeNamed, {path});
    return MapView(fd.Release(), writable, true, messages);
}

void MapPagesOf(const uint8_t* p, uint64_t n) {
#ifdef MADV_POPULATE_READ
    if (n == 0) return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start. With 4096-byte pages, p = 0x12345 and n = 100 give from
    // = 0x12000 and to = 0x123A9.
    const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(p) + n;
    // Only a hint: where it fails the pages are faulted in as they are read.
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ);
#else
    (void)p, (void)n;
#endif
}

void UnmapInBackground(TMappedFile view) {
    // A short file's mapping goes faster than a thread starts.
    constexpr uint32_t LongView = 8u << 20;
    // The duplicate shares the open file description, so the flock lasts until both descriptors
    // are closed. A short view, a held file's view or a failed dup is unmapped at once.
    const int fd = view.Handle() >= 0 && view.Size() >= LongView ? ::dup(view.Handle()) : -1;
    if (fd < 0) return view.Unmap();
    // std::function needs a copyable callable and TMappedFile can only be moved, hence the shared
    // pointer.
    auto held = std::make_shared<TMappedFile>(std::move(view));
    FinishInBackground(TFileHandle(fd), [held](int) { held->Unmap(); });
}

} // namespace mivelo
