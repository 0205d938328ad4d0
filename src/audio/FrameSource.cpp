/*
 * Copies byte ranges of a file to the caller, from a view in memory or through a buffer refilled
 * with pread. TFileSource refills only when the range is not wholly buffered.
 */
#include "audio/FrameSource.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "base/Errors.h"
#include "io/FileLock.h"
#include "io/MapFile.h"

namespace mivelo {

namespace {

const char* const ReadPastEndText = "Read beyond end of file";

} // namespace

void TViewSource::Read(uint32_t offset, uint32_t size, uint8_t* out) {
    // Comparing size with what remains after offset avoids the sum of the two, which could wrap in
    // 32 bits.
    if (offset > view_.size() || size > view_.size() - offset) throw TUserError(ReadPastEndText);
    std::memcpy(out, view_.data() + offset, size);
}

TFileSource::TFileSource(const std::string& path, const TMessageTable& messages)
    : file_(OpenLocked(path, TLockKind::Shared, messages)) {}

void TFileSource::Read(uint32_t offset, uint32_t size, uint8_t* out) {
    const uint64_t end = uint64_t{offset} + size;
    if (offset < start_ || end > start_ + filled_) Fill(offset, size);
    std::memcpy(out, buffer_.data() + (offset - start_), size);
}

void TFileSource::Fill(uint32_t offset, uint32_t size) {
    // Emptied first, so that after a failed read the buffer claims only bytes really read from the
    // new start.
    filled_ = 0;
    start_ = offset;
    while (filled_ < buffer_.size()) {
        const ssize_t n = ::pread(file_.Get(), buffer_.data() + filled_, buffer_.size() - filled_,
                                  static_cast<off_t>(uint64_t{offset} + filled_));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw TUserError(SystemErrorText(errno));
        }
        if (n == 0) break;
        filled_ += static_cast<uint32_t>(n);
    }
    // The fill reads ahead, so meeting the end of the file matters only when the requested bytes
    // themselves are short.
    if (filled_ < size) throw TUserError(ReadPastEndText);
}

} // namespace mivelo
