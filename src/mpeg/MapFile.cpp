/*
 * Maps a whole file into memory and hands it out as a move-only owner. Opening, locking and the
 * size checks come before the mapping, and a failure at any step throws with the system's reason.
 * A writable view keeps its descriptor, whose presence later marks it as writable, flushable and
 * locked.
 */
#include "mpeg/MapFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/Caller.h"
#include "mpeg/FileHandle.h"

namespace mivelo {

namespace {

[[noreturn]] void Fail(const std::string& fixed, int error) {
    throw TUserError(fixed + " - " + SystemErrorText(error));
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

// The source is left empty, so its destructor does not unmap or close what has moved.
TMappedFile::TMappedFile(TMappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      fd_(std::exchange(other.fd_, -1)) {}

TMappedFile& TMappedFile::operator=(TMappedFile&& other) noexcept {
    if (this != &other) {
        Unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void TMappedFile::Flush(const TMessageTable& messages) {
    // A read-only or empty view has nothing to write back, so this does nothing for it.
    if (data_ && fd_ >= 0 && ::msync(data_, size_, MS_SYNC) != 0)
        throw TUserError(messages.String(WriteError) + " - " + SystemErrorText(errno));
}

void TMappedFile::Unmap() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    // Unlocking explicitly frees the lock even if a forked child still holds a copy of the
    // descriptor.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

TMappedFile MapFile(const std::string& path, bool writable, TFileTime* time,
                    const TMessageTable& messages) {
    TFileHandle fd(::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    const auto openFailed = [&](int error) -> void {
        if (writable) Fail(messages.String(AccessDenied), error);
        Fail(messages.String(OpenFailed) + " \"" + path + "\"", error);
    };
    if (fd.Get() < 0) openFailed(errno);
    // Another process holding the file for writing counts as a refused open.
    if (writable && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) openFailed(errno);

    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) openFailed(errno);
    // A directory can be opened read-only without an error, so it is refused here.
    if (S_ISDIR(st.st_mode)) openFailed(EISDIR);
    // Set before the size checks, so the caller's time may be filled in even when the call then
    // throws.
    if (time) *time = TFileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (static_cast<uint64_t>(st.st_size) > MaxFileSize)
        throw TUserError("文件太大 - Mivelo 只能编辑小于 4 GB 的文件: \"" + path + "\"");

    const auto size = static_cast<uint32_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file is reported up front.
    if (size == 0) Fail("创建文件映象失败", EINVAL);
    void* view = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                        (writable ? MAP_SHARED : MAP_PRIVATE), fd.Get(), 0);
    if (view == MAP_FAILED) Fail("映象文件查看失败", errno);

    TMappedFile mapped;
    mapped.data_ = static_cast<uint8_t*>(view);
    mapped.size_ = size;
    // A mapping outlives its descriptor, so only the writable view takes it over, to keep the
    // lock.
    if (writable) mapped.fd_ = fd.Release();
    return mapped;
}

} // namespace mivelo
