#include "edit/WriteErrors.h"

#include "base/Errors.h"
#include "base/MessageTable.h"
#include "mpeg/MapFile.h"

namespace mivelo {

void DiskError(const std::string& fixed, int error) {
    throw TUserError(fixed + " - " + SystemErrorText(error) + DiskFullHint);
}

void WriteFailed(const TMessageTable& messages, int error) {
    DiskError(messages.String(WriteError), error);
}

void CreateFailed(const std::string& path, int error) {
    DiskError("创建文件失败 \"" + path + "\"", error);
}

} // namespace mivelo
