// What the journal's tests share: a small tagged file, the edits they make
// of it, a caller that keeps its warnings, a save run to its end, and a save
// in a child process stopped after so many changes, as kill -9 stops it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/EditSession.h"
#include "support/RecordingCaller.h"

namespace mivelo::test {

// The defaults, without closing the file after a save.
TSettings JournalSettings();

// 300 loud frames between an ID3v2 tag and an ID3v1 tag.
std::vector<uint8_t> JournalSource();

using TEdit = std::function<void(TEditSession&)>;
using TSettingsChange = std::function<void(TSettings&)>;

// The file opened, edited and saved in place; throws when the save is not
// made. Returns once the background work of the save has ended.
void SaveWith(const std::string& path, const TEdit& edit, const TSettingsChange& settings = {});

// The exit statuses of ForkedSave besides StoppedForTestingStatus.
inline constexpr int ForkedSaveDone = 0;
inline constexpr int ForkedSaveFailed = 3; // its message on standard error
inline constexpr int ForkedSaveKilled = -1;

// SaveWith in a child process whose save stops after `stop` changes (-1:
// never) with journal windows of `window` bytes.
int ForkedSave(const std::string& path, const TEdit& edit, const TSettingsChange& settings,
               int64_t stop, uint64_t window);

} // namespace mivelo::test
