#include "io/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <vector>

#include "base/Errors.h"

namespace mivelo {

namespace {

// Joined when the process ends normally.
struct TBackground {
    std::mutex Lock;
    std::mutex Joining; // a second caller waits until the first has joined
    std::vector<std::thread> Threads;
    ~TBackground() { Join(); }
    void Join() {
        const std::lock_guard<std::mutex> joining(Joining);
        std::vector<std::thread> threads;
        {
            const std::lock_guard<std::mutex> guard(Lock);
            threads.swap(Threads);
        }
        for (std::thread& t : threads) t.join();
    }
};

TBackground& Background() {
    static TBackground background;
    return background;
}

// A child made by fork has none of these threads: it forgets them (their
// objects are left unreleased rather than joined or destroyed).
void ForgetInChild() {
    TBackground& background = Background();
    new (&background.Threads) std::vector<std::thread>();
}

[[maybe_unused]] const bool forkHandled = [] {
    ::pthread_atfork(nullptr, nullptr, ForgetInChild);
    return true;
}();

} // namespace

void FinishInBackground(TFileHandle fd, std::function<void(int)> work) {
    TBackground& background = Background();
    // Many files opened one after another (a batch run) leave as many
    // threads, most of them long done: they are joined before they pile up.
    constexpr size_t MostPending = 16;
    bool full = false;
    {
        const std::lock_guard<std::mutex> guard(background.Lock);
        full = background.Threads.size() >= MostPending;
    }
    if (full) background.Join();
    const std::lock_guard<std::mutex> guard(background.Lock);
    background.Threads.emplace_back([file = std::move(fd), work = std::move(work)]() mutable {
        if (file.IsOpen()) work(file.Get());
        file.Close();
    });
}

void WaitForBackgroundWork() {
    Background().Join();
}

TFileIdentity IdentityOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size), TFileTime{st.st_ctim.tv_sec, st.st_ctim.tv_nsec},
            TFileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec}};
}

bool PathNamesFile(const std::string& path, int fd) {
    struct stat atPath {
    }, open{};
    return ::stat(path.c_str(), &atPath) == 0 && ::fstat(fd, &open) == 0 &&
           atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino;
}

bool StillTheFileAt(const std::string& path, int fd, const TFileIdentity& identity) {
    return IdentityOf(fd) == identity && PathNamesFile(path, fd);
}

TFileHandle OpenLocked(const std::string& path, TLockKind kind, const TMessageTable& messages,
                       int waitMilliseconds) {
    // This process's own flushes still hold their locks.
    WaitForBackgroundWork();
    const bool exclusive = kind == TLockKind::Exclusive;
    const auto fail = [&](int error) {
        if (exclusive)
            throw TUserError(messages.String(AccessDenied) + " - " + SystemErrorText(error));
        throw TUserError(messages.String(OpenFailed) + " \"" + path + "\" - " +
                         SystemErrorText(error));
    };
    TFileHandle fd(::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    if (!fd.IsOpen()) fail(errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) fail(errno);
    if (S_ISDIR(st.st_mode)) fail(EISDIR);
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result = ::flock(fd.Get(), operation);
    for (int waited = 0; result != 0 && errno == EWOULDBLOCK && waited < waitMilliseconds;
         waited += 10) {
        const struct timespec pause { 0, 10000000 };
        ::nanosleep(&pause, nullptr);
        result = ::flock(fd.Get(), operation);
    }
    if (result != 0) {
        const int error = errno;
        // A file system without locks still lets the file be used.
        if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS) return fd;
        // Held by another process: refused as a denied access, whichever kind.
        throw TUserError(messages.String(AccessDenied) + " - " + SystemErrorText(error));
    }
    return fd;
}

void MarkChanged(int fd, const TFileTime& before) {
    for (int tries = 0; tries < 100; ++tries) {
        const TFileIdentity now = IdentityOf(fd);
        if (now.Change != before) return;
        const struct timespec pause { 0, 1000000 };
        ::nanosleep(&pause, nullptr);
        struct stat st {};
        // A change of mode to the same mode moves the change time only.
        if (::fstat(fd, &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    }
}

} // namespace mivelo
