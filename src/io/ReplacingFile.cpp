#include "io/ReplacingFile.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Errors.h"
#include "io/DiskIO.h"
#include "io/WriteErrors.h"

namespace mivelo {

namespace {

constexpr const char* TemporaryPrefix = ".mivelo-";
constexpr const char* TemporaryEnding = ".tmp";

std::string TemporaryName(unsigned attempt) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    char name[64];
    std::snprintf(name, sizeof name, "%s%d-%llx-%u%s", TemporaryPrefix,
                  static_cast<int>(::getpid()), static_cast<unsigned long long>(now), attempt,
                  TemporaryEnding);
    return name;
}

// The process named in a temporary file's name, 0 when none is.
pid_t WriterOf(const std::string& name) {
    const char* digits = name.c_str() + std::char_traits<char>::length(TemporaryPrefix);
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    return end != digits && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool WriterGone(pid_t pid) {
    return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::string FolderOf(const std::string& path) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

} // namespace

bool IsTemporaryName(const std::string& name) {
    const std::string prefix = TemporaryPrefix, ending = TemporaryEnding;
    return name.size() > prefix.size() + ending.size() && name.rfind(prefix, 0) == 0 &&
           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name) || !WriterGone(WriterOf(name))) continue;
        struct stat before {};
        if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(before.st_mode) || before.st_uid != ::geteuid())
            continue;
        const TFileHandle file(
            ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat now {};
        if (!file.IsOpen() || ::fstat(file.Get(), &now) != 0 || now.st_ino != before.st_ino ||
            now.st_dev != before.st_dev)
            continue;
        // A lock still held: its writer lives on (in another process of that id).
        if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::closedir(dir);
}

int CreateTemporaryIn(const std::string& folder, mode_t mode, TTemporaryFile& out) {
    RemoveStaleTemporaries(folder);
    const std::filesystem::path dir = folder;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string path = (dir / TemporaryName(attempt)).string();
        TFileHandle file(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file.IsOpen()) {
            if (errno == EEXIST) continue;
            return errno;
        }
        // Locked before anything else may take it for a stale one: its
        // writer's process is alive until then.
        ::flock(file.Get(), LOCK_EX | LOCK_NB);
        ::fchmod(file.Get(), mode);
        disk::Track(file.Get());
        out.Path = path;
        out.File = std::move(file);
        return 0;
    }
    return EEXIST;
}

void RefuseSourceAsTarget(const std::string& target, const std::string& source) {
    struct stat out {
    }, in{};
    // Following links: a link to the source names the source too.
    if (::stat(target.c_str(), &out) == 0 && ::stat(source.c_str(), &in) == 0 &&
        out.st_dev == in.st_dev && out.st_ino == in.st_ino)
        throw TUserError(TText::SaveAsOntoSource);
}

TReplacingFile::TReplacingFile(std::string target) : target_(std::move(target)) {
    struct stat existing {};
    const bool exists = ::lstat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) CreateFailed(target_, EISDIR);
    // As cp: a file the user may not write is not replaced (a link is, as
    // it is never written through).
    if (exists && S_ISREG(existing.st_mode) && ::access(target_.c_str(), W_OK) != 0)
        CreateFailed(target_, errno);
    if (const int error = CreateTemporaryIn(FolderOf(target_), 0600, temporary_))
        CreateFailed(target_, error);
    // A file that is replaced keeps its permissions; a new one gets the
    // usual ones (the umask's).
    replaces_ = exists && S_ISREG(existing.st_mode);
    if (replaces_) {
        ::fchmod(temporary_.File.Get(), existing.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(temporary_.File.Get(), 0666 & ~mask);
    }
}

TReplacingFile::~TReplacingFile() {
    if (committed_) return;
    temporary_.File.Close();
    ::unlink(temporary_.Path.c_str());
}

void TReplacingFile::Reserve(uint64_t size, const TMessageTable& messages) {
    // Not posix_fallocate, which writes zeros where the call is missing.
    const int error = disk::Allocate(temporary_.File.Get(), 0, size, false);
    if (error != 0 && MayBeFullDisk(error)) WriteFailed(messages, error);
    if (error == EIO) WriteFailed(messages, error);
}

void TReplacingFile::Commit(const TMessageTable& messages) {
    // Before a file is replaced its successor must be on the disk, or a power
    // loss could leave neither. A new name replaces nothing: there the sync
    // would protect no data and cost as much as the write itself.
    if (replaces_)
        if (const int error = disk::DataSync(temporary_.File.Get())) WriteFailed(messages, error);
    if (const int error = temporary_.File.Close(); error != 0) WriteFailed(messages, error);
    if (const int error = disk::Rename(temporary_.Path, target_)) CreateFailed(target_, error);
    committed_ = true;
}

} // namespace mivelo
