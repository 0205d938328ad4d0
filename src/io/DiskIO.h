// Every call that changes what a file holds on the disk, for the writers that
// must not lose data (the in-place save and its journal, new output files):
// writes, syncs, truncations, allocations, renames and removals. Each returns
// 0 or the system's error number. Tests make the Nth call fail, or make the
// process end as a power loss would, with every write since the last sync of
// its file undone.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace mivelo {

namespace disk {

int WriteAt(int fd, const void* bytes, uint64_t count, uint64_t offset);
// At the file's position.
int Write(int fd, const void* bytes, uint64_t count);
int DataSync(int fd);
int Sync(int fd);
int Truncate(int fd, uint64_t size);
// The blocks set aside (fallocate); keepSize: the file's size stays. A file
// system without the call gives EOPNOTSUPP.
int Allocate(int fd, uint64_t offset, uint64_t count, bool keepSize);
// The file grown to size with every block allocated (posix_fallocate).
int AllocateTo(int fd, uint64_t size);
int SetTimes(int fd, const struct timespec times[2]);
int Rename(const std::string& from, const std::string& to);
// Never over a file that is already there (EEXIST).
int RenameNoReplace(const std::string& from, const std::string& to);
int Unlink(const std::string& path);
// The folder holding path: its entries made durable.
int SyncFolderOf(const std::string& path);

// Tests simulating a power loss: the file open as fd keeps, at the loss,
// only what it held at its last sync (or when it was tracked).
void Track(int fd);

} // namespace disk

inline constexpr int PowerLossStatus = 76;

// Faults for tests, counted over every call above (all threads).
class TDiskFaults {
public:
    // Call n (0: the first from now) fails with error; with everyLater,
    // every call from it on.
    static void FailCall(int64_t n, int error, bool everyLater = false);
    // The process ends with PowerLossStatus instead of making call n (0: the
    // first from now), after undoing every write not yet synced.
    static void PowerLossAt(int64_t n);
    static void Reset();
    // Calls made since the last Reset or arming.
    static int64_t Calls();
};

} // namespace mivelo
