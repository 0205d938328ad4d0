/*
 * Lets a command write its output to a real file and then sends that file to standard output. The
 * constructor checks standard output and makes a fresh temporary folder, the caller writes to
 * Path, and CopyToStdout streams the result. The destructor removes file and folder, so the object
 * must outlive the copy.
 */
#include "StdoutFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/Errors.h"

namespace mivelo::cli {

namespace {

std::string TemporaryFolderTemplate() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/mivelo-stdout-XXXXXX";
}

// Compares device and inode rather than names, so a link to the input or another spelling of its
// path is recognised too. If either stat fails, the answer is no.
bool IsInput(const std::string& input) {
    struct stat out {
    }, in{};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(input.c_str(), &in) == 0 &&
           out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

// Writes all of data to standard output; a closed pipe is an error, not a
// signal that would leave the temporary file behind.
void WriteAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes need not set errno, so EIO stands in to give the message a text.
        if (n <= 0) throw TUserError(TText::StdoutFailed, {std::strerror(errno ? errno : EIO)});
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

TStdoutFile::TStdoutFile(const std::string& input) {
    if (::isatty(STDOUT_FILENO)) throw TUserError(TText::StdoutIsTerminal);
    if (IsInput(input)) throw TUserError(TText::StdoutIsInput);
    std::string folder = TemporaryFolderTemplate();
    // mkdtemp replaces the X's inside the string itself and creates the folder with access for its
    // owner only.
    if (!::mkdtemp(folder.data()))
        throw TUserError(TText::PathFailed, {folder, std::strerror(errno)});
    folder_ = folder;
    path_ = folder_ + "/output.mp3";
}

// The file goes first because rmdir removes only an empty folder. Failures are ignored, also when
// no output was ever written.
TStdoutFile::~TStdoutFile() {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
}

void TStdoutFile::CopyToStdout() const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw TUserError(path_ + " - " + std::strerror(errno));
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closer{fd};
    // With SIGPIPE ignored, writing to a closed pipe returns EPIPE, which WriteAll throws as an
    // error. The guard below puts the old handler back on that path as well.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    struct TRestore {
        void (*Handler)(int);
        ~TRestore() { std::signal(SIGPIPE, Handler); }
    } restore{previous};
    std::vector<char> buffer(1 << 20);
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw TUserError(path_ + " - " + std::strerror(errno));
        if (n == 0) break;
        WriteAll(buffer.data(), static_cast<size_t>(n));
    }
}

} // namespace mivelo::cli
