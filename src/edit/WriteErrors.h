// The failures of writing an output, each text once. File-system failures
// append " - " and the system's reason; write failures whose reason can be a
// full disk or quota also the disk-full hint on a line of its own.
#pragma once

#include <string>

namespace mivelo {

class TMessageTable;

inline constexpr const char* EmptyOutputText = "没有可写入的帧 - 剪裁范围为空";
inline constexpr const char* TooLargeText = "输出文件太大 - Mivelo 只能写入小于 4 GB 的文件";
inline constexpr const char* MemoryTooSmallText = "输出超出了内存缓冲区的容量";
inline constexpr const char* FileChangedText = "文件在打开后已被其他程序更改 - 请重新打开它";
inline constexpr const char* NoDiskSpaceText = "无法为文件分配磁盘空间";

// Whether the system's reason (an errno value) can mean a full disk or quota.
bool MayBeFullDisk(int error);
// fixed, the reason for error (an errno value) and, when MayBeFullDisk, the hint.
[[noreturn]] void DiskError(const std::string& fixed, int error);
// The same with the message table's write-error text.
[[noreturn]] void WriteFailed(const TMessageTable& messages, int error);
// "创建文件失败 \"path\"" with the reason and the hint.
[[noreturn]] void CreateFailed(const std::string& path, int error);

} // namespace mivelo
