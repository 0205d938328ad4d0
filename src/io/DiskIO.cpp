/*
 * Wraps the system's disk calls so that each returns 0 or an errno value, and counts them so that
 * a fault can be placed at a chosen call. Every wrapper in the disk namespace except Track passes
 * through Enter first, which lets the call proceed, returns the planned error in its place, or
 * simulates a power loss. For the last, Track registers files and successful syncs refresh their
 * stored contents; when the chosen call comes, those contents are put back and the process ends.
 */
#include "io/DiskIO.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "io/FileHandle.h"

namespace mivelo {

namespace {

enum class TFaultMode { None, Fail, FailFromThen, PowerLoss };

std::atomic<TFaultMode> mode{TFaultMode::None};
std::atomic<int64_t> calls{0};
// Plain variables, written before mode is stored; a thread that sees the new mode also sees these
// values.
int64_t faultAt = -1;
int faultError = 0;

// Power loss: each tracked file as it was at its last sync.
struct TTracked {
    // A duplicate descriptor of its own, so the file can still be restored after the caller
    // closes, renames or unlinks it.
    TFileHandle File;
    std::vector<uint8_t> Synced;
};
std::mutex trackedLock;
// Keyed by device and inode, so different descriptors or names of one file lead to the same entry.
std::map<std::pair<dev_t, ino_t>, TTracked>& Tracked() {
    static std::map<std::pair<dev_t, ino_t>, TTracked> tracked;
    return tracked;
}

// Reads by position, which leaves the descriptor's own offset where the caller had it. The result
// is cut to what could be read.
std::vector<uint8_t> ContentOf(int fd) {
    std::vector<uint8_t> bytes;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void TakeSynced(int fd) {
    if (mode.load() != TFaultMode::PowerLoss) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const std::lock_guard<std::mutex> guard(trackedLock);
    auto it = Tracked().find({st.st_dev, st.st_ino});
    if (it != Tracked().end()) it->second.Synced = ContentOf(fd);
}

// Puts every tracked file back to its last synced bytes. The cut matters for a file that has
// grown: synced at 100 bytes and now 150, it gets its 100 bytes rewritten and the other 50
// removed. The lock is held until the process ends, and _exit runs no destructors or buffer
// flushes that could still write.
[[noreturn]] void LosePower() {
    const std::lock_guard<std::mutex> guard(trackedLock);
    for (auto& [key, tracked] : Tracked()) {
        const int fd = tracked.File.Get();
        size_t at = 0;
        while (at < tracked.Synced.size()) {
            const ssize_t n = ::pwrite(fd, tracked.Synced.data() + at, tracked.Synced.size() - at,
                                       static_cast<off_t>(at));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(tracked.Synced.size()));
        ::fsync(fd);
    }
    ::_exit(PowerLossStatus);
}

// Counts the call; the error to give instead of making it, or 0.
int Enter() {
    // fetch_add gives the count before this call, so calls are numbered from 0, also when no fault
    // is set.
    const int64_t n = calls.fetch_add(1);
    switch (mode.load()) {
    case TFaultMode::None: return 0;
    case TFaultMode::Fail: return n == faultAt ? faultError : 0;
    case TFaultMode::FailFromThen: return n >= faultAt ? faultError : 0;
    case TFaultMode::PowerLoss:
        if (n >= faultAt) LosePower();
        return 0;
    }
    return 0;
}

// Must directly follow the system call, before anything else can change errno.
int ErrorOf(int result) {
    return result == 0 ? 0 : errno;
}

} // namespace

namespace disk {

int WriteAt(int fd, const void* bytes, uint64_t count, uint64_t offset) {
    if (const int error = Enter()) return error;
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // At most 1 GiB per call: 2.5 GiB goes out as 1, 1 and 0.5 if no write comes back short.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, 1u << 30));
        const ssize_t n = ::pwrite(fd, p, chunk, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Without this a write that makes no progress would loop forever.
        if (n == 0) return ENOSPC;
        p += n;
        count -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return 0;
}

int Write(int fd, const void* bytes, uint64_t count) {
    if (const int error = Enter()) return error;
    return WriteAll(fd, bytes, count) ? 0 : errno;
}

int DataSync(int fd) {
    if (const int error = Enter()) return error;
    const int error = ErrorOf(::fdatasync(fd));
    // Only a successful sync moves the restore point; after a failed one the older contents stay
    // in force.
    if (error == 0) TakeSynced(fd);
    return error;
}

int Sync(int fd) {
    if (const int error = Enter()) return error;
    const int error = ErrorOf(::fsync(fd));
    if (error == 0) TakeSynced(fd);
    return error;
}

int Truncate(int fd, uint64_t size) {
    if (const int error = Enter()) return error;
    return ErrorOf(::ftruncate(fd, static_cast<off_t>(size)));
}

int Allocate(int fd, uint64_t offset, uint64_t count, bool keepSize) {
    if (const int error = Enter()) return error;
#if defined(__linux__)
    // fallocate rejects a length of zero with EINVAL, though there is nothing to do.
    if (count == 0) return 0;
    return ErrorOf(::fallocate(fd, keepSize ? FALLOC_FL_KEEP_SIZE : 0, static_cast<off_t>(offset),
                               static_cast<off_t>(count)));
#else
    (void)fd, (void)offset, (void)count, (void)keepSize;
    return EOPNOTSUPP;
#endif
}

int AllocateTo(int fd, uint64_t size) {
    if (const int error = Enter()) return error;
    // posix_fallocate returns its error number and does not set errno, so ErrorOf would not fit
    // here.
    return ::posix_fallocate(fd, 0, static_cast<off_t>(size));
}

int SetTimes(int fd, const struct timespec times[2]) {
    if (const int error = Enter()) return error;
    return ErrorOf(::futimens(fd, times));
}

int Rename(const std::string& from, const std::string& to) {
    if (const int error = Enter()) return error;
    return ErrorOf(::rename(from.c_str(), to.c_str()));
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (const int error = Enter()) return error;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these two lead to the fallback; others, such as EEXIST when the target exists, are
    // final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a new link fails where a file is.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    // Both names now point to the file. If the old one cannot be removed, the new one is taken
    // back, and the first errno is saved because the second unlink may change it.
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

int Unlink(const std::string& path) {
    if (const int error = Enter()) return error;
    return ErrorOf(::unlink(path.c_str()));
}

int SyncFolderOf(const std::string& path) {
    if (const int error = Enter()) return error;
    // A bare file name has an empty parent, which stands for the current folder.
    const std::string dir = std::filesystem::path(path).parent_path().string();
    const TFileHandle folder(
        ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) return errno;
    // Some file systems cannot sync a folder; its entries are then as durable as they get.
    const int error = ErrorOf(::fsync(folder.Get()));
    return error == EINVAL || error == EROFS ? 0 : error;
}

// Does nothing unless a power loss is already planned. The contents at the first call count as
// synced, so it belongs before the file's first change; later calls for the same file keep the
// existing entry.
void Track(int fd) {
    if (mode.load() != TFaultMode::PowerLoss) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const std::lock_guard<std::mutex> guard(trackedLock);
    auto& tracked = Tracked();
    if (tracked.contains({st.st_dev, st.st_ino})) return;
    TTracked t;
    t.File = TFileHandle(::dup(fd));
    t.Synced = ContentOf(fd);
    tracked.emplace(std::make_pair(st.st_dev, st.st_ino), std::move(t));
}

} // namespace disk

void TDiskFaults::FailCall(int64_t n, int error, bool everyLater) {
    // Sets the count back to 0, so n is relative to this point.
    Reset();
    faultAt = n;
    faultError = error;
    mode = everyLater ? TFaultMode::FailFromThen : TFaultMode::Fail;
}

void TDiskFaults::PowerLossAt(int64_t n) {
    Reset();
    faultAt = n;
    mode = TFaultMode::PowerLoss;
}

void TDiskFaults::Reset() {
    // Switched off first, so that calls made meanwhile meet no half-cleared plan.
    mode = TFaultMode::None;
    calls = 0;
    faultAt = -1;
    const std::lock_guard<std::mutex> guard(trackedLock);
    Tracked().clear();
}

// After a run without faults this is the number of calls made, so 0 up to one less are the places
// where a fault can strike.
int64_t TDiskFaults::Calls() {
    return calls.load();
}

} // namespace mivelo
