#include "edit/ReplacingFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Errors.h"
#include "edit/SaveNames.h"
#include "edit/WriteErrors.h"

namespace mivelo {

namespace {

std::string TemporaryName(unsigned attempt) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    char name[64];
    std::snprintf(name, sizeof name, ".mivelo-%d-%llx-%u.tmp", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(now), attempt);
    return name;
}

} // namespace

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

    const std::filesystem::path dir = std::filesystem::path(target_).parent_path();
    for (unsigned attempt = 0; attempt < 100 && !file_.IsOpen(); ++attempt) {
        temporary_ = (dir / TemporaryName(attempt)).string();
        file_ = TFileHandle(
            ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file_.IsOpen() && errno != EEXIST) CreateFailed(target_, errno);
    }
    if (!file_.IsOpen()) CreateFailed(target_, EEXIST);
    // A file that is replaced keeps its permissions.
    replaces_ = exists && S_ISREG(existing.st_mode);
    if (replaces_) ::fchmod(file_.Get(), existing.st_mode & 07777);
}

TReplacingFile::~TReplacingFile() {
    if (committed_) return;
    file_.Close();
    ::unlink(temporary_.c_str());
}

void TReplacingFile::Reserve(uint64_t size, const TMessageTable& messages) {
#if defined(__linux__)
    if (size == 0) return;
    // Not posix_fallocate, which writes zeros where the call is missing.
    if (::fallocate(file_.Get(), 0, 0, static_cast<off_t>(size)) != 0 && MayBeFullDisk(errno))
        WriteFailed(messages, errno);
#else
    (void)size, (void)messages;
#endif
}

void TReplacingFile::Commit(const TMessageTable& messages) {
    // Before a file is replaced its successor must be on the disk, or a power
    // loss could leave neither. A new name replaces nothing: there the sync
    // would protect no data and cost as much as the write itself.
    if (replaces_ && ::fdatasync(file_.Get()) != 0) WriteFailed(messages, errno);
    if (const int error = file_.Close(); error != 0) WriteFailed(messages, error);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) CreateFailed(target_, errno);
    committed_ = true;
}

} // namespace mivelo
