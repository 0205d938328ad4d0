#include "io/WriteErrors.h"

#include <cerrno>

#include "base/Errors.h"
#include "base/MessageTable.h"
#include "io/MapFile.h"

namespace mivelo {

bool MayBeFullDisk(int error) {
    // Not EFBIG: a file-size limit (ulimit -f) is no full disk.
    return error == ENOSPC || error == EDQUOT;
}

namespace {

[[noreturn]] void DiskError(TTextRef fixed, int error) {
    std::vector<TTextRef> parts{std::move(fixed),
                                {TText::Verbatim, {" - " + SystemErrorText(error)}}};
    // A missing folder or a refused permission is not helped by freeing space.
    if (MayBeFullDisk(error)) {
        parts.push_back({TText::Verbatim, {"\n"}});
        parts.push_back({TText::DiskFullHint, {}});
    }
    throw TUserError(std::move(parts));
}

} // namespace

void DiskError(const std::string& fixed, int error) {
    DiskError(TTextRef{TText::Verbatim, {fixed}}, error);
}

void DiskError(TText fixed, int error) {
    DiskError(TTextRef{fixed, {}}, error);
}

void WriteFailed(const TMessageTable& messages, int error) {
    DiskError(messages.String(WriteError), error);
}

void CreateFailed(const std::string& path, int error) {
    DiskError(TTextRef{TText::CreateFailed, {path}}, error);
}

} // namespace mivelo
