#include "edit/SaveJournal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/Errors.h"
#include "base/PathName.h"
#include "io/DiskIO.h"
#include "io/FileLock.h"
#include "io/WriteErrors.h"

namespace mivelo {

namespace {

constexpr uint64_t DefaultWindowLimit = 8u << 20;
constexpr const char* SaveIdAttribute = "user.mivelo.save";

int64_t stopAfter = -1;
uint64_t windowLimit = DefaultWindowLimit;

std::string FolderOf(const std::string& path) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

void NewSaveId(uint8_t id[16]) {
    size_t got = 0;
    while (got < 16) {
        const ssize_t n = ::getrandom(id + got, 16 - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // Without the system's randomness the time and process still tell saves apart.
    if (got < 16) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const uint64_t a = static_cast<uint64_t>(now.tv_sec) ^ (uint64_t(::getpid()) << 40);
        const uint64_t b = static_cast<uint64_t>(now.tv_nsec);
        std::memcpy(id, &a, 8);
        std::memcpy(id + 8, &b, 8);
    }
}

uint64_t Aligned(uint64_t n) {
    return (n + WindowAlign - 1) / WindowAlign * WindowAlign;
}

} // namespace

struct timespec TimeSpecOf(const int64_t t[2]) {
    struct timespec s {};
    s.tv_sec = static_cast<time_t>(t[0]);
    s.tv_nsec = static_cast<long>(t[1]);
    return s;
}

void RecordSaveId(int fd, const uint8_t id[16]) {
    ::fsetxattr(fd, SaveIdAttribute, id, 16, 0);
}

void SaveIdOf(int fd, uint8_t id[16]) {
    if (::fgetxattr(fd, SaveIdAttribute, id, 16) != 16) std::memset(id, 0, 16);
}

void TSaveJournal::StopAfterChangesForTesting(int64_t changes, uint64_t chunk) {
    stopAfter = changes;
    windowLimit = chunk == 0 ? DefaultWindowLimit : std::min(chunk, DefaultWindowLimit);
}

void TSaveJournal::Changed() {
    if (stopAfter >= 0 && stopAfter-- == 0) ::_exit(StoppedForTestingStatus);
}

uint64_t TSaveJournal::WindowLimit() {
    return windowLimit;
}

TSaveJournal::TSaveJournal(const std::string& path, int fd, const TSaveFacts& facts,
                           const TMessageTable& messages)
    : path_(path), journalPath_(JournalPathOf(path)), fd_(fd), messages_(messages) {
    struct stat file {};
    if (::fstat(fd_, &file) != 0) throw TUserError(SystemErrorText(errno));
    struct stat there {};
    if (::lstat(journalPath_.c_str(), &there) == 0) {
        const TFileHandle other(
            ::open(journalPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!other.IsOpen() || TrustOf(other.Get(), file.st_uid) != TJournalTrust::Trusted)
            throw TUserError(
                messages_.FormatString(JournalForeign, {FileNameOf(path_), journalPath_}));
        throw TUserError(messages_.FormatString(JournalPending, {journalPath_}));
    }
    THeader& h = header_;
    std::memcpy(h.Magic, JournalMagic, sizeof JournalMagic);
    h.State = uint32_t(TJournalState::Running);
    h.Protocol = uint32_t(TJournalProtocol::Changes);
    NewSaveId(h.SaveId);
    SaveIdOf(fd_, h.PreviousId);
    h.Device = static_cast<uint64_t>(file.st_dev);
    h.Inode = static_cast<uint64_t>(file.st_ino);
    const TFileTime birth = BirthOf(fd_);
    h.Birth[0] = birth.Seconds;
    h.Birth[1] = birth.Nanoseconds;
    h.Owner = file.st_uid;
    h.OldSize = facts.OldSize;
    h.NewSize = facts.NewSize;
    h.WorkSize = std::max(facts.OldSize, facts.NewSize);
    h.OldAccess[0] = file.st_atim.tv_sec;
    h.OldAccess[1] = file.st_atim.tv_nsec;
    h.OldModify[0] = file.st_mtim.tv_sec;
    h.OldModify[1] = file.st_mtim.tv_nsec;
    h.PreserveDate = facts.PreserveDate ? 1 : 0;
    h.NewTime[0] = facts.NewTime.Seconds;
    h.NewTime[1] = facts.NewTime.Nanoseconds;
    h.WindowEnd = WindowsOffset;
    if (const int error = CreateTemporaryIn(FolderOf(journalPath_), 0600, temporary_))
        CreateFailed(journalPath_, error);
}

TSaveJournal::~TSaveJournal() {
    if (!done_) RollBack();
    if (!published_ && temporary_.File.IsOpen()) {
        temporary_.File.Close();
        ::unlink(temporary_.Path.c_str());
    }
}

void TSaveJournal::Check(int error) const {
    if (error != 0) WriteFailed(messages_, error);
}

void TSaveJournal::WriteHeader(TJournalState state) {
    header_.State = uint32_t(state);
    ++header_.Sequence;
    header_.Digest = HeaderDigest(header_);
    const int fd = published_ ? journal_.Get() : temporary_.File.Get();
    Changed();
    Check(disk::WriteAt(fd, &header_, sizeof header_, HeaderSlotOffsets[header_.Sequence % 2]));
}

void TSaveJournal::Publish() {
    // Whole before it has its name: a journal under its name is always
    // complete, unless damaged since.
    WriteHeader(TJournalState::Running);
    Check(disk::DataSync(temporary_.File.Get()));
    Changed();
    if (const int error = disk::RenameNoReplace(temporary_.Path, journalPath_)) {
        if (error == EEXIST)
            throw TUserError(messages_.FormatString(JournalPending, {journalPath_}));
        CreateFailed(journalPath_, error);
    }
    published_ = true;
    journal_ = std::move(temporary_.File);
    Check(disk::SyncFolderOf(journalPath_));
    Changed();
}

void TSaveJournal::Reserve(uint64_t room) {
    const int journal = published_ ? journal_.Get() : temporary_.File.Get();
    const int error = disk::Allocate(journal, header_.WindowEnd, room, true);
    if (error != 0 && error != EOPNOTSUPP) Check(error);
    Changed();
}

void TSaveJournal::Grow() {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) < header_.WorkSize &&
        !published_)
        Publish();
    // Every block of the file allocated: writing through a view cannot fail
    // for want of space.
    if (const int grow = disk::AllocateTo(fd_, header_.WorkSize)) DiskError(NoDiskSpaceText, grow);
    Changed();
}

void TSaveJournal::AddWindow(TWindowKind kind, const std::vector<TWindowPart>& parts) {
    const int journal = published_ ? journal_.Get() : temporary_.File.Get();
    // The head, then the table of the parts, then the parts.
    std::vector<uint64_t> table{parts.size()};
    uint64_t bytes = 0;
    for (const TWindowPart& part : parts) {
        table.push_back(part.Size);
        table.push_back(part.Digest);
        bytes += part.Size;
    }
    const uint64_t tableBytes = table.size() * 8;
    const TWindowHead head{WindowMagic, header_.WindowCount, uint64_t(kind), tableBytes + bytes,
                           Digest(table.data(), tableBytes)};
    const uint64_t offset = header_.WindowEnd;
    const uint64_t span = Aligned(sizeof head + head.Bytes);
    // The window's room first: a full disk shows before anything is written.
    const int room = disk::Allocate(journal, offset, span, true);
    if (room != 0 && room != EOPNOTSUPP) Check(room);
    Check(disk::WriteAt(journal, &head, sizeof head, offset));
    Check(disk::WriteAt(journal, table.data(), tableBytes, offset + sizeof head));
    uint64_t at = offset + sizeof head + tableBytes;
    for (const TWindowPart& part : parts) {
        Check(disk::WriteAt(journal, part.Data, part.Size, at));
        at += part.Size;
    }
    Changed();
    header_.WindowCount += 1;
    header_.WindowEnd = offset + span;
    header_.WindowsDigest = ChainDigest(header_.WindowsDigest, head);
    if (!published_) return Publish();
    // The window before the header that counts it.
    Check(disk::DataSync(journal));
    WriteHeader(TJournalState::Running);
    Check(disk::DataSync(journal));
    Changed();
}

void TSaveJournal::MarkApplied() {
    if (!published_) Publish();
    WriteHeader(TJournalState::Applied);
    Check(disk::DataSync(journal_.Get()));
    Changed();
}

void TSaveJournal::Finish(bool syncInBackground) {
    // Another program may have replaced the file, cut it or written past its
    // end meanwhile (it does not honour the lock): then the save is undone.
    struct stat atPath {
    }, held{};
    if (::stat(path_.c_str(), &atPath) != 0 || ::fstat(fd_, &held) != 0 ||
        atPath.st_dev != held.st_dev || atPath.st_ino != held.st_ino ||
        static_cast<uint64_t>(held.st_size) != header_.WorkSize)
        throw TUserError(messages_.String(ChangedDuringSave));
    Changed();
    Check(disk::Truncate(fd_, header_.NewSize));
    // From here the file is the saved one; what fails now is finished by the
    // next opening, from the journal.
    done_ = true;
    if (header_.PreserveDate) {
        const struct timespec times[2] = {TimeSpecOf(header_.NewTime), TimeSpecOf(header_.NewTime)};
        if (const int error = disk::SetTimes(fd_, times)) throw TUserError(SystemErrorText(error));
    }
    RecordSaveId(fd_, header_.SaveId);
    Changed();
    if (!syncInBackground) {
        Check(disk::Sync(fd_));
        Changed();
        disk::Unlink(journalPath_);
        disk::SyncFolderOf(journalPath_);
        journal_.Close();
        return;
    }
    // The file's bytes reach the disk in the background; the journal goes
    // once they have, and the lock stays until then.
    struct stat journalStat {};
    ::fstat(journal_.Get(), &journalStat);
    const std::string journalPath = journalPath_;
    const ino_t journalInode = journalStat.st_ino;
    TFileHandle flush(::dup(fd_));
    journal_.Close();
    FinishInBackground(std::move(flush), [journalPath, journalInode](int fd) {
        if (disk::DataSync(fd) != 0) return;
        struct stat now {};
        if (::lstat(journalPath.c_str(), &now) == 0 && now.st_ino == journalInode &&
            disk::Unlink(journalPath) == 0)
            disk::SyncFolderOf(journalPath);
    });
}

std::string TSaveJournal::RollBack() {
    if (done_) return {};
    done_ = true;
    if (!published_) return {};
    const auto failed = [&](int error) {
        return messages_.FormatString(RollBackFailed, {journalPath_}) + " - " +
               SystemErrorText(error);
    };
    // As the next opening would find the journal.
    THeader found{};
    const bool applied =
        ReadNewestHeader(journal_.Get(), found) && found.State == uint32_t(TJournalState::Applied);
    try {
        WriteHeader(TJournalState::RollingBack);
        if (const int error = disk::DataSync(journal_.Get())) {
            if (applied)
                return messages_.FormatString(RollBackFailedFinishes, {journalPath_}) + " - " +
                       SystemErrorText(error);
            return failed(error);
        }
    } catch (const TUserError&) {
        // A journal that still says Running rolls back at the next opening
        // too; one that says Applied must not be undone half-way now: every
        // change is in the file, and the next opening finishes the save.
        if (applied)
            return messages_.FormatString(RollBackFailedFinishes, {journalPath_}) + " - " +
                   SystemErrorText(EIO);
    }
    TJournalContents contents;
    if (ReadJournal(journal_.Get(), contents) != TJournalRead::Whole) return failed(EIO);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return failed(errno);
    // Another program may have cut the file meanwhile: what lies beyond its
    // end now is not put back, and a size it gave the file is left as it is.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    for (auto r = contents.Records.rbegin(); r != contents.Records.rend(); ++r) {
        if (r->Target >= size) continue;
        const uint64_t count = std::min(r->Count, size - r->Target);
        if (const int error = disk::WriteAt(fd_, r->Old, count, r->Target)) return failed(error);
    }
    if (size == header_.WorkSize || size == header_.NewSize)
        if (const int error = disk::Truncate(fd_, header_.OldSize)) return failed(error);
    const struct timespec times[2] = {TimeSpecOf(header_.OldAccess), TimeSpecOf(header_.OldModify)};
    if (const int error = disk::SetTimes(fd_, times)) return failed(error);
    if (const int error = disk::DataSync(fd_)) return failed(error);
    if (const int error = disk::Unlink(journalPath_)) return failed(error);
    disk::SyncFolderOf(journalPath_);
    journal_.Close();
    RecordSaveId(fd_, header_.SaveId);
    return {};
}

} // namespace mivelo
