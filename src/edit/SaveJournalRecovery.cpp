#include "edit/SaveJournalRecovery.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Errors.h"
#include "edit/SaveJournal.h"
#include "edit/SaveJournalFormat.h"
#include "io/DiskIO.h"
#include "io/FileLock.h"

namespace mivelo {

namespace {

namespace fs = std::filesystem;

// How long an opening waits for the lock of a save that was interrupted: the
// system lets go of a killed process's locks a little after it is gone.
constexpr int LeftLockWait = 1000;

[[noreturn]] void Failed(const TMessageTable& messages, int error) {
    throw TUserError(messages.String(RecoveryFailed) + " - " + SystemErrorText(error));
}

TFileHandle OpenJournal(const std::string& path) {
    return TFileHandle(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

bool SameFile(const THeader& h, dev_t device, ino_t inode, const TFileTime& birth) {
    return h.Device == static_cast<uint64_t>(device) && h.Inode == static_cast<uint64_t>(inode) &&
           h.Birth[0] == birth.Seconds && h.Birth[1] == birth.Nanoseconds;
}

// A journal of this very file under another name in its folder: the file was
// renamed after its save was interrupted.
std::string JournalOfRenamedFile(const std::string& path, int file) {
    struct stat st {};
    if (::fstat(file, &st) != 0) return {};
    const TFileTime birth = BirthOf(file);
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error) return {};
    const std::string folder = real.parent_path().string();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsJournalName(name)) continue;
        const std::string candidate = (real.parent_path() / name).string();
        const TFileHandle journal = OpenJournal(candidate);
        THeader h{};
        if (journal.IsOpen() && TrustOf(journal.Get(), st.st_uid) == TJournalTrust::Trusted &&
            ReadNewestHeader(journal.Get(), h) && SameFile(h, st.st_dev, st.st_ino, birth)) {
            found = candidate;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The steps of the save rebuilt from the journal alone, on a copy of the
// work size: first the file before the save (each place's old bytes from the
// first record that names it, the file's own where none does), then after
// each record in turn. A byte is known where the journal or the file tells
// it (not beyond the file's end, unless a record's old bytes cover it).
class TSaveSteps {
public:
    TSaveSteps(const uint8_t* file, uint64_t size, uint64_t work, const TJournalContents& contents)
        : step_(work, 0), known_(work, false) {
        std::memcpy(step_.data(), file, size);
        std::fill(known_.begin(), known_.begin() + static_cast<ptrdiff_t>(size), true);
        for (auto r = contents.Records.rbegin(); r != contents.Records.rend(); ++r) {
            std::memcpy(step_.data() + r->Target, r->Old, r->Count);
            Know(r->Target, r->Count, true);
        }
    }

    // The journal's old bytes of the record are the step before it.
    bool Before(const TJournalRecord& r) const {
        for (uint64_t i = 0; i < r.Count; ++i)
            if (known_[r.Target + i] && step_[r.Target + i] != r.Old[i]) return false;
        return true;
    }

    // The step after the record; false when a move read other bytes than
    // the save did (its digests).
    bool Run(const TJournalRecord& r) {
        if (r.New) {
            std::memcpy(step_.data() + r.Target, r.New, r.Count);
            Know(r.Target, r.Count, true);
            return true;
        }
        const std::vector<uint8_t> read(step_.begin() + static_cast<ptrdiff_t>(r.Source),
                                        step_.begin() + static_cast<ptrdiff_t>(r.Source + r.Count));
        const std::vector<bool> readKnown(known_.begin() + static_cast<ptrdiff_t>(r.Source),
                                          known_.begin() +
                                              static_cast<ptrdiff_t>(r.Source + r.Count));
        std::memcpy(step_.data() + r.Target, read.data(), r.Count);
        std::copy(readKnown.begin(), readKnown.end(),
                  known_.begin() + static_cast<ptrdiff_t>(r.Target));
        if (!r.Digests) return true;
        for (uint64_t i = 0, pieces = PieceCount(r.Target, r.Count); i < pieces; ++i) {
            const uint64_t from = PieceStart(r.Target, i);
            const uint64_t to = std::min(PieceStart(r.Target, i + 1), r.Target + r.Count);
            if (!Known(from, to)) continue;
            uint64_t digest = 0;
            std::memcpy(&digest, r.Digests + 8 * i, 8);
            if (Digest(step_.data() + from, to - from) != digest) return false;
        }
        return true;
    }

    // The file's byte at is this step's, or it cannot be told.
    bool Holds(const uint8_t* file, uint64_t at) const {
        return !known_[at] || file[at] == step_[at];
    }

private:
    void Know(uint64_t at, uint64_t count, bool known) {
        std::fill(known_.begin() + static_cast<ptrdiff_t>(at),
                  known_.begin() + static_cast<ptrdiff_t>(at + count), known);
    }
    bool Known(uint64_t from, uint64_t to) const {
        return std::find(known_.begin() + static_cast<ptrdiff_t>(from),
                         known_.begin() + static_cast<ptrdiff_t>(to),
                         false) == known_.begin() + static_cast<ptrdiff_t>(to);
    }

    std::vector<uint8_t> step_;
    std::vector<bool> known_;
};

// Every byte a record names holds what the save made of it at one of its
// steps, and every move read what the save read. The file's pages reach the
// disk when the system writes them, each on its own, so the journal may be
// ahead of the file by any number of windows and each place may stand at
// any step (a page written while a copy ran, even halfway through one):
// only a byte that the save never gave is another program's. Applied: the
// file was durable before the journal said so, so where a move wrote last
// the file holds the last step.
bool RegionsHoldOldOrNew(int fd, uint64_t size, const TJournalContents& contents, bool applied) {
    const std::vector<TJournalRecord>& records = contents.Records;
    if (size == 0) return records.empty();
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return false;
    const auto* file = static_cast<const uint8_t*>(map);
    TSaveSteps steps(file, size, std::max(size, contents.Header.WorkSize), contents);
    std::vector<bool> seen(size, false);
    const auto look = [&](const TJournalRecord& r) {
        for (uint64_t at = r.Target; at < std::min(r.Target + r.Count, size); ++at)
            if (!seen[at] && steps.Holds(file, at)) seen[at] = true;
    };
    bool whole = true;
    for (const TJournalRecord& r : records) look(r);
    for (auto r = records.begin(); whole && r != records.end(); ++r) {
        whole = steps.Before(*r) && steps.Run(*r);
        look(*r);
    }
    for (auto r = records.begin(); whole && r != records.end(); ++r)
        for (uint64_t at = r->Target; at < std::min(r->Target + r->Count, size); ++at)
            if (!seen[at]) whole = false;
    if (whole && applied) {
        std::vector<bool> last(size, false);
        for (auto r = records.rbegin(); r != records.rend(); ++r)
            for (uint64_t at = r->Target; at < std::min(r->Target + r->Count, size); ++at) {
                if (last[at]) continue;
                last[at] = true;
                if (!r->New && !steps.Holds(file, at)) whole = false;
            }
    }
    ::munmap(map, size);
    return whole;
}

void RollBackFile(int fd, const TJournalContents& contents, const TMessageTable& messages) {
    const THeader& h = contents.Header;
    for (auto r = contents.Records.rbegin(); r != contents.Records.rend(); ++r)
        if (const int error = disk::WriteAt(fd, r->Old, r->Count, r->Target))
            Failed(messages, error);
    if (const int error = disk::Truncate(fd, h.OldSize)) Failed(messages, error);
    const struct timespec times[2] = {TimeSpecOf(h.OldAccess), TimeSpecOf(h.OldModify)};
    if (const int error = disk::SetTimes(fd, times)) Failed(messages, error);
    if (const int error = disk::DataSync(fd)) Failed(messages, error);
}

void FinishFile(int fd, const TJournalContents& contents, const TMessageTable& messages) {
    const THeader& h = contents.Header;
    // New bytes the journal holds are written again: they may not all have
    // reached the disk.
    for (const TJournalRecord& r : contents.Records)
        if (r.New)
            if (const int error = disk::WriteAt(fd, r.New, r.Count, r.Target))
                Failed(messages, error);
    if (const int error = disk::Truncate(fd, h.NewSize)) Failed(messages, error);
    if (h.PreserveDate) {
        const struct timespec times[2] = {TimeSpecOf(h.NewTime), TimeSpecOf(h.NewTime)};
        if (const int error = disk::SetTimes(fd, times)) Failed(messages, error);
    }
    if (const int error = disk::Sync(fd)) Failed(messages, error);
}

// The checks every state shares; the outcome that stops the recovery, or None.
TRecovery Refusal(int file, const TJournalContents& contents) {
    const THeader& h = contents.Header;
    struct stat st {};
    if (::fstat(file, &st) != 0) return TRecovery::FileChanged;
    if (!SameFile(h, st.st_dev, st.st_ino, BirthOf(file))) return TRecovery::OtherFile;
    const bool applied = h.State == uint32_t(TJournalState::Applied);
    uint8_t id[16];
    SaveIdOf(file, id);
    // The save id the file keeps tells a journal applied before, and one
    // that another save followed.
    if (std::memcmp(id, h.SaveId, 16) == 0 && !applied) return TRecovery::AlreadyApplied;
    if (std::memcmp(id, h.SaveId, 16) != 0 && std::memcmp(id, h.PreviousId, 16) != 0)
        return TRecovery::FileChanged;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const bool sizeFits = applied ? (size == h.WorkSize || size == h.NewSize)
                                  : (size == h.OldSize || size == h.WorkSize);
    if (!sizeFits || !RegionsHoldOldOrNew(file, size, contents, applied))
        return TRecovery::FileChanged;
    return TRecovery::None;
}

// One function per state: what the save had reached decides the way.
TRecovery RecoverRunning(int file, const TJournalContents& contents, const TMessageTable& m) {
    RollBackFile(file, contents, m);
    return TRecovery::RolledBack;
}

TRecovery RecoverApplied(int file, const TJournalContents& contents, const TMessageTable& m) {
    FinishFile(file, contents, m);
    return TRecovery::Completed;
}

TRecovery RecoverRollingBack(int file, const TJournalContents& contents, const TMessageTable& m) {
    // A save that failed while its process lived is undone, never finished.
    RollBackFile(file, contents, m);
    return TRecovery::RolledBack;
}

} // namespace

TRecoveryResult RecoverInterruptedSave(const std::string& path, const TMessageTable& messages) {
    TRecoveryResult result;
    struct stat fileStat {};
    // Without the file there is nothing to recover; the open says why.
    if (::stat(path.c_str(), &fileStat) != 0) return result;
    std::string journalPath = JournalPathOf(path);
    struct stat journalStat {};
    if (::lstat(journalPath.c_str(), &journalStat) != 0) {
        const TFileHandle probe(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!probe.IsOpen()) return result;
        journalPath = JournalOfRenamedFile(path, probe.Get());
        if (journalPath.empty()) return result;
    }
    result.JournalPath = journalPath;
    const TFileHandle journal = OpenJournal(journalPath);
    if (!journal.IsOpen() && errno == ENOENT) return TRecoveryResult{};
    if (!journal.IsOpen() || TrustOf(journal.Get(), fileStat.st_uid) != TJournalTrust::Trusted) {
        result.Outcome = TRecovery::Foreign;
        return result;
    }
    TFileHandle held;
    try {
        held = OpenLocked(path, TLockKind::Exclusive, messages, LeftLockWait);
    } catch (const TUserError&) {
        // A save whose changes are all written, only their flush to the disk
        // pending in the process that made it: the file may be read.
        THeader h{};
        if (ReadNewestHeader(journal.Get(), h) && h.State == uint32_t(TJournalState::Applied))
            return TRecoveryResult{};
        throw;
    }
    // Another process dealt with it meanwhile.
    struct stat now {
    }, opened{};
    if (::lstat(journalPath.c_str(), &now) != 0 || ::fstat(journal.Get(), &opened) != 0 ||
        now.st_ino != opened.st_ino)
        return TRecoveryResult{};
    TJournalContents contents;
    switch (ReadJournal(journal.Get(), contents)) {
    case TJournalRead::Whole: break;
    case TJournalRead::Damaged: result.Outcome = TRecovery::Damaged; return result;
    case TJournalRead::Unreadable: Failed(messages, errno != 0 ? errno : EIO);
    }
    result.Outcome = Refusal(held.Get(), contents);
    if (result.Outcome != TRecovery::None) return result;
    const TFileIdentity before = IdentityOf(held.Get());
    switch (static_cast<TJournalState>(contents.Header.State)) {
    case TJournalState::Running:
        result.Outcome = RecoverRunning(held.Get(), contents, messages);
        break;
    case TJournalState::Applied:
        result.Outcome = RecoverApplied(held.Get(), contents, messages);
        break;
    case TJournalState::RollingBack:
        result.Outcome = RecoverRollingBack(held.Get(), contents, messages);
        break;
    }
    if (const int error = disk::Unlink(journalPath)) Failed(messages, error);
    disk::SyncFolderOf(journalPath);
    RecordSaveId(held.Get(), contents.Header.SaveId);
    MarkChanged(held.Get(), before.Change);
    return result;
}

std::string RecoveryText(const TRecoveryResult& result, const std::string& path,
                         const TMessageTable& messages) {
    const std::string& journal = result.JournalPath;
    switch (result.Outcome) {
    case TRecovery::None: return {};
    case TRecovery::RolledBack: return messages.FormatString(JournalRolledBack, {path});
    case TRecovery::Completed: return messages.FormatString(JournalCompleted, {path});
    case TRecovery::Foreign: return messages.FormatString(JournalForeign, {path, journal});
    case TRecovery::Damaged: return messages.FormatString(JournalDamaged, {path, journal});
    case TRecovery::FileChanged: return messages.FormatString(JournalFileChanged, {path, journal});
    case TRecovery::AlreadyApplied:
        return messages.FormatString(JournalAlreadyApplied, {path, journal});
    case TRecovery::OtherFile: return messages.FormatString(JournalOtherFile, {path, journal});
    }
    return {};
}

} // namespace mivelo
