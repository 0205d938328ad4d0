// A crash in the middle of an in-place save must not leave a mix of the old
// and the new file. Before the first byte moves, every step of the save (each
// overlap-safe move and each piece of new bytes) is written to a small hidden
// journal beside the file and made durable; the save then runs from the
// journal, noting its progress at checkpoints, and the journal is removed once
// the file has its final size and date. Opening a file whose journal is still
// there completes the save (roll forward) when it had begun to change the
// file, and otherwise gives the file back its old size and dates (roll back).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/MessageTable.h"
#include "mpeg/FileHandle.h"
#include "mpeg/FileLock.h"
#include "mpeg/MapFile.h"

namespace mivelo {

inline constexpr int StoppedForTestingStatus = 75;
inline constexpr const char* JournalPendingText = "此文件上次被中断的保存尚未完成 - 请重新打开文件";
inline constexpr const char* RecoveryFailedText = "无法完成此文件上次被中断的保存";

class TChangeBatch;

// f(target, old, new, count) for each whole record of the changes journaled
// for a save that moves nothing (see TChangeBatch), in order; a record cut
// short ends them.
template <class F> void ForEachChangeRecord(const std::vector<uint8_t>& records, F&& f) {
    for (size_t at = 0; at + 12 <= records.size();) {
        uint64_t target = 0;
        uint32_t count = 0;
        std::memcpy(&target, records.data() + at, 8);
        std::memcpy(&count, records.data() + at + 8, 4);
        if (at + 12 + 2 * uint64_t{count} > records.size()) return;
        const uint8_t* old = records.data() + at + 12;
        f(target, old, old + count, count);
        at += 12 + 2 * uint64_t{count};
    }
}

// The two kinds of change the in-place passes make, as they plan them.
class TInPlaceOps {
public:
    virtual ~TInPlaceOps() = default;
    // count bytes from source to target, right where the two overlap.
    virtual void Move(uint64_t target, uint64_t source, uint64_t count) = 0;
    // New bytes at target.
    virtual void Put(uint64_t target, const uint8_t* bytes, uint32_t count) = 0;
    // Puts gathered elsewhere (by a part of a pass run on another thread),
    // in their order.
    virtual void PutBatch(TChangeBatch&& batch);
};

// New bytes for places of a view, each with the bytes it replaces, read
// where the new ones are made: target (8 bytes), count (4), old bytes, new
// bytes. A save that moves nothing journals exactly these records.
class TChangeBatch final : public TInPlaceOps {
public:
    explicit TChangeBatch(const uint8_t* view = nullptr) : view_(view) {}
    void Move(uint64_t target, uint64_t source, uint64_t count) override;
    void Put(uint64_t target, const uint8_t* bytes, uint32_t count) override {
        sealed_ = false;
        const uint8_t* head = reinterpret_cast<const uint8_t*>(&target);
        records_.insert(records_.end(), head, head + 8);
        head = reinterpret_cast<const uint8_t*>(&count);
        records_.insert(records_.end(), head, head + 4);
        records_.insert(records_.end(), view_ + target, view_ + target + count);
        records_.insert(records_.end(), bytes, bytes + count);
    }
    void Reserve(size_t bytes) { records_.reserve(bytes); }
    // The journal's digest of the records, taken now, on the thread that made
    // them; a later Put unseals.
    void Seal();
    bool Sealed() const { return sealed_; }
    uint64_t Digest() const { return digest_; }
    bool Empty() const { return records_.empty(); }
    const std::vector<uint8_t>& Records() const { return records_; }
    // f(target, old, new, count) for each record, in order.
    template <class F> void ForEach(F&& f) const { ForEachChangeRecord(records_, f); }

private:
    const uint8_t* view_;
    std::vector<uint8_t> records_;
    bool sealed_ = false;
    uint64_t digest_ = 0;
};

// What the save does to the file besides its steps.
struct TSaveFacts {
    uint64_t OldSize = 0;
    uint64_t NewSize = 0;
    bool PreserveDate = false;
    TFileTime NewTime{}; // both dates, with PreserveDate
    // Taken by the journal when it is made: the dates a roll back restores.
    TFileTime OldAccess{};
    TFileTime OldModify{};
};

// The journal of one in-place save of a file held with the exclusive lock.
class TSaveJournal final : public TInPlaceOps {
public:
    // Creates the journal beside path (held open as fd). Fails with the
    // create-failed text when no journal can be made there, and refuses a
    // save while a journal of an earlier one is still there.
    TSaveJournal(const std::string& path, int fd, const TSaveFacts& facts,
                 const TMessageTable& messages);
    ~TSaveJournal() override;
    TSaveJournal(const TSaveJournal&) = delete;
    TSaveJournal& operator=(const TSaveJournal&) = delete;

    void Move(uint64_t target, uint64_t source, uint64_t count) override;
    void Put(uint64_t target, const uint8_t* bytes, uint32_t count) override;
    void PutBatch(TChangeBatch&& batch) override;

    // Grows the file to the size the save needs (and fills its holes), so
    // that writing through the view cannot run out of space. On failure the
    // file gets its size and dates back and the journal is removed.
    void Reserve();
    // Makes the journal complete and durable; from here the save can be
    // completed after a crash.
    void Commit();
    // Grows the file, runs every step through a writable view, gives the
    // file its final size and dates and removes the journal. A failure
    // before the first byte moved gives the file back as it was; a later one
    // leaves the journal, and the next opening completes the save.
    void Run();
    // Removes a journal that was never committed (the save was refused while
    // it was planned).
    void Abandon();

    // A save that moves nothing (a change of gains, a tag rewritten where it
    // stands) needs no plan of its steps: from here the Puts are gathered and
    // applied in batches through a writable view of the file, each batch's
    // old and new bytes journaled and made durable before the first of them
    // lands; a crash then rolls back. view: the file as it is (after Reserve).
    void ApplyDirectly(const uint8_t* view);
    // Then: the file's final size and dates, and the journal removed.
    void FinishDirectly();
    // A failure while applying: the old bytes back, size and dates too.
    void UndoDirectly();

    // Tests: the process ends with StoppedForTestingStatus, as if killed,
    // after that many changes to the file or the journal (-1: never); moves
    // go in chunks of at most chunk bytes (0: the usual size).
    static void StopAfterChangesForTesting(int64_t changes, uint64_t chunk = 0);

private:
    void Append(const void* bytes, size_t count);
    void FlushSteps();
    void PutDirectly(uint64_t target, const uint8_t* bytes, uint32_t count);
    void FlushChanges();
    void ApplyRecords();

    std::string path_;
    std::string journalPath_;
    int fd_;
    TSaveFacts facts_;
    const TMessageTable& messages_;
    TFileHandle journal_;
    std::vector<uint8_t> buffer_;
    uint64_t written_ = 0; // step bytes in the journal file
    uint64_t stepCount_ = 0;
    uint64_t stepHash_;
    bool committed_ = false;
    bool finished_ = false;
    // Applying directly: the file as it was read, the view the changes are
    // written through, and the changes gathered (each with its old bytes).
    const uint8_t* view_ = nullptr;
    TMappedFile target_;
    std::vector<TChangeBatch> pending_; // each becomes a segment of the journal
    uint64_t pendingBytes_ = 0;
    uint64_t segments_ = 0;
};

enum class TRecovery {
    None,          // no journal
    RolledBack,    // the save had not changed the file: it is as it was
    RolledForward, // the save was completed
    Discarded,     // the journal belonged to a file that is no longer there
};

// Opening a file: an interrupted save of it is rolled back or forward first
// (with the exclusive lock; a save running in another process is a
// conflict). Errors carry the user's text; a journal that does not fit the
// file is left as it is.
TRecovery RecoverInterruptedSave(const std::string& path, const TMessageTable& messages);

// The text that tells the user what the recovery did.
std::string RecoveryText(TRecovery recovery, const std::string& path);

// The journal's name for the file at path (hidden, in the file's own folder).
std::string JournalPathOf(const std::string& path);

} // namespace mivelo
