// The journal of one in-place save (SaveJournalFormat.h has its layout): an
// undo log kept beside the file. The journal is made under a temporary name
// and appears under its own only whole, with its first window or before the
// file first grows; each window of changes is durable in it before the first
// of them reaches the file. A failure while the process lives rolls the file
// back at once from the journal; a crash leaves it for the next opening
// (SaveJournalRecovery.h), which rolls back, or finishes a save whose every
// change was applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/MessageTable.h"
#include "edit/SaveJournalFormat.h"
#include "io/FileHandle.h"
#include "io/MapFile.h"
#include "io/ReplacingFile.h"

namespace mivelo {

inline constexpr int StoppedForTestingStatus = 75;

// What the save does to the file besides its windows.
struct TSaveFacts {
    uint64_t OldSize = 0;
    uint64_t NewSize = 0;
    bool PreserveDate = false;
    TFileTime NewTime{}; // both dates, with PreserveDate
};

class TSaveJournal {
public:
    // Refuses, naming it, a journal already beside path (JournalPending, or
    // JournalForeign for one that is not the user's own). fd: the file, held
    // with the exclusive lock. Nothing is visible beside the file yet.
    TSaveJournal(const std::string& path, int fd, const TSaveFacts& facts,
                 const TMessageTable& messages);
    // A journal neither finished nor rolled back is rolled back.
    ~TSaveJournal();
    TSaveJournal(const TSaveJournal&) = delete;
    TSaveJournal& operator=(const TSaveJournal&) = delete;

    // Grows the file to its work size with every block allocated (the
    // journal appears first when the file grows): from here writing through
    // a view cannot run out of space. Errors carry the disk-space text; the
    // caller rolls back.
    void Grow();
    void SetProtocol(TJournalProtocol protocol) { header_.Protocol = uint32_t(protocol); }
    // Sets room bytes of the journal aside for the windows to come.
    void Reserve(uint64_t room);
    // Appends a window of records (in parts, each with its digest) and makes
    // it durable; from its return its changes may be written to the file.
    void AddWindow(TWindowKind kind, const std::vector<TWindowPart>& parts);
    // Every window is in the file (and, unless the windows carry their new
    // bytes, durable there): an interruption from here finishes the save.
    void MarkApplied();
    // The file's final size and dates, after checking that no other program
    // replaced it or changed its size; then the journal goes (with
    // syncInBackground once the file's bytes reached the disk, on a thread
    // of its own, which holds the lock until then).
    void Finish(bool syncInBackground);
    // After a failure: the file as it was, from the journal. Returns "" or,
    // when that failed, the text to add to the failure's (the journal stays).
    std::string RollBack();

    const std::string& JournalPath() const { return journalPath_; }
    // Tests: the process ends with StoppedForTestingStatus, as if killed,
    // after that many changes to the file or the journal (-1: never); moves
    // go in windows of at most chunk bytes (0: the usual size).
    static void StopAfterChangesForTesting(int64_t changes, uint64_t chunk = 0);
    static void Changed();
    static uint64_t WindowLimit();

private:
    void Publish();
    void WriteHeader(TJournalState state);
    void Check(int error) const;

    std::string path_;
    std::string journalPath_;
    int fd_;
    const TMessageTable& messages_;
    THeader header_{};
    TTemporaryFile temporary_;
    TFileHandle journal_;
    bool published_ = false;
    bool done_ = false;
    uint64_t chain_ = 0;
};

// The id of the last save applied to the file, which the file keeps (in an
// extended attribute; all zeros where the file system keeps none).
void RecordSaveId(int fd, const uint8_t id[16]);
void SaveIdOf(int fd, uint8_t id[16]);

// The date pair for futimens.
struct timespec TimeSpecOf(const int64_t t[2]);

} // namespace mivelo
