// Locks every Mivelo process honours on the files it works on: shared while a
// file's bytes are read (analysis, measurement, CUE extraction, the source of
// a new file), exclusive while it is rewritten in place, from the first check
// to its final size, date and name. They are taken without waiting, so a
// conflict is refused at once with the access-denied text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/MessageTable.h"
#include "io/FileHandle.h"
#include "io/MapFile.h"

namespace mivelo {

enum class TLockKind { Shared, Exclusive };

// What tells one state of a file from another: the change time moves with
// every write and cannot be set back by restoring the dates.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Size = 0;
    TFileTime Change{};
    TFileTime Modify{};
    bool operator==(const TFileIdentity&) const = default;
};

// The identity of an open file; a default one when it cannot be read.
TFileIdentity IdentityOf(int fd);
// Whether path still names the open file fd.
bool PathNamesFile(const std::string& path, int fd);
// Whether the open file still has identity (nothing wrote it, cut it or
// grew it) and path still names it (nothing was renamed over it).
bool StillTheFileAt(const std::string& path, int fd, const TFileIdentity& identity);

// Opens an existing regular file, for reading when shared and for reading and
// writing when exclusive, and locks it. Errors: the failed-to-open text with
// the path (shared) or the access-denied text (exclusive, and any conflict),
// each with " - " and the system's reason. A lock held elsewhere is waited
// for up to waitMilliseconds before it counts as a conflict.
TFileHandle OpenLocked(const std::string& path, TLockKind kind, const TMessageTable& messages,
                       int waitMilliseconds = 0);

// After a rewrite under the exclusive lock: makes sure the file's change time
// differs from before, which a change within one clock tick would not do, so
// that no other process takes the new bytes for the ones it analysed.
void MarkChanged(int fd, const TFileTime& before);

// Runs work(fd) on a thread of its own, holding fd (and the lock on it) until
// it is done: the flush of a saved file's bytes, which need not delay the
// user. Every lock this process takes afterwards, and the process's end,
// waits for it first.
void FinishInBackground(TFileHandle fd, std::function<void(int)> work);
// Waits for everything FinishInBackground started.
void WaitForBackgroundWork();

} // namespace mivelo
