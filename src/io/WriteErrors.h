// The failures of writing an output, each text once. File-system failures
// append " - " and the system's reason; write failures whose reason can be a
// full disk or quota also the disk-full hint on a line of its own.
#pragma once

#include <string>

#include "base/Texts.h"

namespace mivelo {

class TMessageTable;

inline constexpr TText EmptyOutputText = TText::OutputEmpty;
inline constexpr TText TooLargeText = TText::OutputTooLarge;
inline constexpr TText MemoryTooSmallText = TText::OutputMemoryTooSmall;
inline constexpr TText FileChangedText = TText::FileChangedSinceOpen;
inline constexpr TText NoDiskSpaceText = TText::NoDiskSpace;

// Whether the system's reason (an errno value) can mean a full disk or quota.
bool MayBeFullDisk(int error);
// fixed, the reason for error (an errno value) and, when MayBeFullDisk, the hint.
[[noreturn]] void DiskError(const std::string& fixed, int error);
// The same with the text of fixed.
[[noreturn]] void DiskError(TText fixed, int error);
// The same with the message table's write-error text.
[[noreturn]] void WriteFailed(const TMessageTable& messages, int error);
// "创建文件失败 \"path\"" with the reason and the hint.
[[noreturn]] void CreateFailed(const std::string& path, int error);

} // namespace mivelo
