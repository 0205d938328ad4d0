/*
 * Reads a whole file into a string, giving nothing for a missing file and throwing TUserError for
 * other failures. The file is opened first and checked through its descriptor, so the type and
 * size tested belong to the file that is read. The limit applies to the reported size and again to
 * the bytes gathered.
 */
#include "io/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Errors.h"
#include "io/FileHandle.h"
#include "io/MapFile.h"

namespace mivelo {

std::optional<std::string> ReadTextFile(const std::string& path, const TMessageTable& messages,
                                        size_t maxBytes) {
    // Never returns; the declared type lets callers write "return fail(...)".
    const auto fail = [&](const std::string& reason) -> std::optional<std::string> {
        throw TUserError(path + " - " + reason);
    };
    // Not blocking: opening a pipe for reading would wait for a writer.
    TFileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.IsOpen()) {
        if (errno == ENOENT) return std::nullopt;
        return fail(SystemErrorText(errno));
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return fail(SystemErrorText(errno));
    if (S_ISDIR(st.st_mode)) return fail(SystemErrorText(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(messages.String(NotARegularFile));
    // A file of exactly maxBytes is accepted, here and in the loop.
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return fail(messages.String(TextFileTooLarge));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(SystemErrorText(errno));
        }
        if (n == 0) break;
        // A file that grows while it is read stops at the limit as well.
        if (bytes.size() + static_cast<size_t>(n) > maxBytes)
            return fail(messages.String(TextFileTooLarge));
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

} // namespace mivelo
