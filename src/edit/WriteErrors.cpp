#include "edit/WriteErrors.h"

#include <cerrno>

#include "base/Errors.h"
#include "base/MessageTable.h"
#include "mpeg/MapFile.h"

namespace mivelo {

bool MayBeFullDisk(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

void DiskError(const std::string& fixed, int error) {
    std::string text = fixed + " - " + SystemErrorText(error);
    // A missing folder or a refused permission is not helped by freeing space.
    if (MayBeFullDisk(error)) text += DiskFullHint;
    throw TUserError(text);
}

void WriteFailed(const TMessageTable& messages, int error) {
    DiskError(messages.String(WriteError), error);
}

void CreateFailed(const std::string& path, int error) {
    DiskError("创建文件失败 \"" + path + "\"", error);
}

} // namespace mivelo
