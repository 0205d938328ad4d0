// Names of saved files: the output's length in a file name, the name Save As
// proposes, and the refusal of a Save As onto its own source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mpeg/FrameHeader.h"

namespace mivelo {

struct TSettings;

// "3m 25s" below an hour, "1h 02" from an hour on (whole seconds).
std::string FormatNameDuration(const TFrameHeader& ref, uint32_t frames);

// The text looks like a length FormatNameDuration wrote.
bool IsDurationText(const std::string& text);

// The name with the output's length (outputFrames) in parentheses before its
// extension, replacing lengths written there before; nothing when the name
// has no '.'. Works on a name without folder.
std::optional<std::string> AppendDuration(const std::string& name, const TFrameHeader& ref,
                                          uint32_t outputFrames);

// The path with the file name part (after the last '/') passed through
// AppendDuration; the folder is left alone.
std::optional<std::string> AppendDurationToPath(const std::string& path, const TFrameHeader& ref,
                                                uint32_t outputFrames);

// The extension (from the name's last '.') replaced by ending, or ending
// appended when the name has none.
std::string ChangeFileExt(const std::string& name, const std::string& ending);

// The file name Save As proposes for the open file's name (without folder).
std::string ProposedSaveAsName(const std::string& editName, const TSettings& settings,
                               bool wavOutput, const TFrameHeader& ref, uint32_t outputFrames);

// Save dialog filter index (1 MP3, 2 WAV) of an output kind, and the name the
// dialog shows when its type is switched to a filter index.
inline int SaveFilterIndex(bool wavOutput) {
    return wavOutput ? 2 : 1;
}
std::string NameForFilterIndex(const std::string& name, int filterIndex);

// Throws the Save As refusal when target is the source file: the same path,
// or another path (spelling, symbolic or hard link) to the same file.
void CheckSaveAsTarget(const std::string& sourcePath, const std::string& targetPath);
// The same file by identity (device and inode); false when either is missing.
bool IsSameFile(const std::string& a, const std::string& b);
// Refused with TText::SaveAsOntoSource.

// Save of a RIFF-wrapped ".wav" file whose output is not WAV-wrapped asks
// SaveWAVWithoutHeaderWarning first.
bool AsksSaveWAVWithoutHeader(const std::string& path, bool wavOutput, uint32_t riffHeaderSize);

} // namespace mivelo
