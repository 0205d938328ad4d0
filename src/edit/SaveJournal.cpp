#include "edit/SaveJournal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/Errors.h"
#include "base/Processors.h"
#include "edit/WriteErrors.h"
#include "mpeg/MapFile.h"

namespace mivelo {

namespace {

namespace fs = std::filesystem;

constexpr char Magic[8] = {'M', 'I', 'V', 'J', 'R', 'N', 'L', '1'};
// The header as the save began (sizes and dates for a roll back), and again
// once every step is written (for a roll forward); then the two progress
// records, used in turn so that a torn one leaves the other.
constexpr uint64_t BeganOffset = 0;
constexpr uint64_t CommittedOffset = 512;
constexpr uint64_t RecordOffsets[2] = {1024, 2048};
constexpr uint64_t StepsOffset = 4096;
// The most a checkpoint covers: bytes moved, or the stash of a move that
// overlaps its own source.
constexpr uint64_t ChunkLimit = 8u << 20;
// Moves below this size are gathered, their sources stashed together, so
// that a save with many small moves needs few checkpoints.
constexpr uint64_t SmallMove = 64u << 10;
constexpr uint8_t StepMove = 1;
constexpr uint8_t StepPut = 2;

uint64_t chunkLimit = ChunkLimit;
// Testing: the process ends (as if killed) once this many changes were made.
int64_t stopAfter = -1;

void Changed() {
    if (stopAfter >= 0 && stopAfter-- == 0) ::_exit(StoppedForTestingStatus);
}

struct THeader {
    char Magic[8];
    uint64_t Device, Inode;
    int64_t Birth[2]; // with the inode: a file made later in its place is another
    uint64_t OldSize, WorkSize, NewSize;
    int64_t OldAccess[2], OldModify[2];
    uint64_t PreserveDate;
    int64_t NewTime[2];
    uint64_t StepCount, StepBytes, StepHash;
    uint64_t StashOffset;
    uint64_t Committed;
    uint64_t Hash; // of everything before it
};

// Where the save stands: steps before Step are done, and Done bytes of step
// Step. A stash holds the sources of the chunk (or the small moves) that
// come next, so that they can be copied again although their bytes may
// already have been overwritten.
struct TRecord {
    uint64_t Sequence, Step, Done, StashBytes, StashHash, Hash;
};

uint64_t Hash(const void* data, size_t count, uint64_t h = 0x243F6A8885A308D3ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    const auto mix = [&h](uint64_t w) {
        h ^= w;
        h *= 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    };
    for (; count >= 8; p += 8, count -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        mix(w);
    }
    uint64_t tail = count;
    for (size_t i = 0; i < count; ++i) tail = tail << 8 | p[i];
    mix(tail);
    return h;
}

template <class T> uint64_t HashOfAllBut(const T& record) {
    return Hash(&record, offsetof(T, Hash));
}

[[noreturn]] void Fault(const char* what) {
    AssertionFailed("SaveJournal", what);
}

void SyncData(int fd) {
    // In order, at every checkpoint: a power loss, not only a crash, then
    // leaves the old or the new file.
    ::fdatasync(fd);
}

void SyncFolderOf(const std::string& path) {
    const std::string dir = fs::path(path).parent_path().string();
    const TFileHandle folder(
        ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsOpen()) ::fsync(folder.Get());
}

bool ReadAt(int fd, void* out, size_t count, uint64_t offset) {
    auto* p = static_cast<uint8_t*>(out);
    while (count > 0) {
        const ssize_t n = ::pread(fd, p, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

void WriteAt(int fd, const void* bytes, size_t count, uint64_t offset,
             const TMessageTable& messages) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, p, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) WriteFailed(messages, n < 0 ? errno : ENOSPC);
        p += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

struct timespec SpecOf(const int64_t t[2]) {
    struct timespec s {};
    s.tv_sec = static_cast<time_t>(t[0]);
    s.tv_nsec = static_cast<long>(t[1]);
    return s;
}

// The steps, read back from the journal in order.
class TStepReader {
public:
    TStepReader(int journal, const THeader& header) : journal_(journal), header_(header) {}

    struct TStep {
        uint8_t Kind = 0;
        uint64_t Target = 0, Source = 0, Count = 0;
        const uint8_t* Bytes = nullptr; // a Put's, valid until the next call
    };
    bool Next(TStep& step) {
        if (held_) {
            held_ = false;
            step = heldStep_;
            if (step.Kind == StepPut) {
                bytes_ = heldBytes_;
                step.Bytes = bytes_.data();
            }
            ++index_;
            return true;
        }
        if (index_ == header_.StepCount) return false;
        uint8_t kind = 0;
        Read(&kind, 1);
        step.Kind = kind;
        if (kind == StepMove) {
            uint64_t f[3];
            Read(f, sizeof f);
            step.Target = f[0];
            step.Source = f[1];
            step.Count = f[2];
        } else if (kind == StepPut) {
            uint64_t target = 0;
            uint32_t count = 0;
            Read(&target, 8);
            Read(&count, 4);
            bytes_.resize(count);
            Read(bytes_.data(), count);
            step.Target = target;
            step.Count = count;
            step.Bytes = bytes_.data();
        } else {
            Fault("a step of unknown kind");
        }
        ++index_;
        return true;
    }
    // The step just read comes again with the next call.
    void PushBack(const TStep& step) {
        held_ = true;
        heldStep_ = step;
        if (step.Kind == StepPut) heldBytes_.assign(step.Bytes, step.Bytes + step.Count);
        --index_;
    }
    uint64_t Index() const { return index_; }

private:
    void Read(void* out, size_t count) {
        auto* p = static_cast<uint8_t*>(out);
        while (count > 0) {
            if (at_ == filled_) {
                const uint64_t left = header_.StepBytes - consumed_;
                if (left == 0) Fault("the steps end early");
                filled_ = static_cast<size_t>(std::min<uint64_t>(left, buffer_.size()));
                if (!ReadAt(journal_, buffer_.data(), filled_, StepsOffset + consumed_))
                    Fault("the journal cannot be read");
                consumed_ += filled_;
                at_ = 0;
            }
            const size_t take = std::min(count, filled_ - at_);
            std::memcpy(p, buffer_.data() + at_, take);
            at_ += take;
            p += take;
            count -= take;
        }
    }

    int journal_;
    const THeader& header_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1 << 20);
    std::vector<uint8_t> bytes_;
    bool held_ = false;
    TStep heldStep_;
    std::vector<uint8_t> heldBytes_;
    size_t at_ = 0, filled_ = 0;
    uint64_t consumed_ = 0;
    uint64_t index_ = 0;
};

// New bytes that lie close together (the gains of frame after frame) are
// applied to a window of the file read into memory and written back with
// one call: far cheaper than a page fault of the view for every page.
class TPutWindow {
public:
    TPutWindow(int fd, const TMessageTable& messages) : fd_(fd), messages_(messages) {}

    void Add(uint64_t target, const uint8_t* bytes, uint32_t count) {
        if (count > WindowSize) {
            Flush();
            WriteAt(fd_, bytes, count, target, messages_);
            return;
        }
        if (used_ > 0 && (target < start_ || target + count > start_ + WindowSize)) Flush();
        if (used_ == 0) Load(target);
        std::memcpy(buffer_.data() + (target - start_), bytes, count);
        used_ = std::max<uint64_t>(used_, target + count - start_);
    }
    void Flush() {
        if (used_ > 0) WriteAt(fd_, buffer_.data(), used_, start_, messages_);
        used_ = 0;
    }

private:
    static constexpr uint64_t WindowSize = 4u << 20;
    void Load(uint64_t start) {
        start_ = start;
        buffer_.resize(WindowSize);
        uint64_t got = 0;
        while (got < WindowSize) {
            const ssize_t n = ::pread(fd_, buffer_.data() + got, WindowSize - got,
                                      static_cast<off_t>(start + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) WriteFailed(messages_, errno);
            if (n == 0) break;
            got += static_cast<uint64_t>(n);
        }
        // Nothing beyond the end of the file is written back.
        std::fill(buffer_.begin() + static_cast<ptrdiff_t>(got), buffer_.end(), 0);
    }

    int fd_;
    const TMessageTable& messages_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
    uint64_t used_ = 0;
};

// Runs the steps of a committed journal on the file, from where the save
// stands; the same for a save and for its completion after a crash.
class TRunner {
public:
    TRunner(int fd, int journal, const THeader& header, const TMessageTable& messages)
        : fd_(fd), journal_(journal), header_(header), messages_(messages) {}

    // Grows the file to the size the steps need.
    void Grow() {
        const int error = ::posix_fallocate(fd_, 0, static_cast<off_t>(header_.WorkSize));
        if (error != 0) DiskError(NoDiskSpaceText, error);
    }

    void Execute(const TRecord& from) {
        TMappedFile view = MapHeldFile(fd_, true, messages_);
        if (view.Size() != header_.WorkSize) throw TUserError(FileChangedText);
        view_ = view.Data();
        sequence_ = from.Sequence;
        TStepReader steps(journal_, header_);
        TStepReader::TStep step;
        // On to the step the save stands at.
        while (steps.Index() < from.Step && steps.Next(step)) {
        }
        bool resumed = from.Sequence > 0;
        // New bytes may overwrite the sources of the moves before them: the
        // journal must say those are done before the first of them lands.
        bool noteBeforePut = !resumed;
        while (true) {
            const uint64_t index = steps.Index();
            if (!steps.Next(step)) break;
            const TRecord* resume = resumed && index == from.Step ? &from : nullptr;
            resumed = false;
            if (step.Kind == StepPut) {
                if (noteBeforePut) Checkpoint(index, 0, nullptr, 0);
                noteBeforePut = false;
                Check(step.Target, step.Count);
                puts_.Add(step.Target, step.Bytes, static_cast<uint32_t>(step.Count));
                Changed();
                continue;
            }
            puts_.Flush();
            Check(step.Target, step.Count);
            Check(step.Source, step.Count);
            if (step.Count < SmallMove)
                RunSmallMoves(steps, step, index, resume);
            else
                RunMove(step, index, resume);
            noteBeforePut = true;
        }
        puts_.Flush();
        Checkpoint(header_.StepCount, 0, nullptr, 0);
        view.CheckIntact();
        view.Flush(messages_);
        view.Unmap();
    }

    // The final size and dates; durable before the journal goes, unless the
    // journal itself can redo them.
    void Finish(bool sync = true) {
        Changed();
        if (::ftruncate(fd_, static_cast<off_t>(header_.NewSize)) != 0)
            throw TUserError(messages_.String(WriteError) + " - " + SystemErrorText(errno));
        if (header_.PreserveDate) {
            const struct timespec times[2] = {SpecOf(header_.NewTime), SpecOf(header_.NewTime)};
            if (::futimens(fd_, times) != 0) throw TUserError(SystemErrorText(errno));
        }
        if (sync && ::fsync(fd_) != 0)
            throw TUserError(messages_.String(WriteError) + " - " + SystemErrorText(errno));
    }

    // Before the first byte moved: the old size and dates.
    void RollBack() {
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) != header_.OldSize) {
            [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(header_.OldSize));
        }
        const struct timespec times[2] = {SpecOf(header_.OldAccess), SpecOf(header_.OldModify)};
        ::futimens(fd_, times);
        SyncData(fd_);
    }

private:
    void Check(uint64_t offset, uint64_t count) const {
        if (offset > header_.WorkSize || count > header_.WorkSize - offset)
            Fault("a step outside the file");
    }

    void Checkpoint(uint64_t step, uint64_t done, const uint8_t* stash, uint64_t stashBytes) {
        // What was written so far must be on the disk before the journal
        // says it is done.
        SyncData(fd_);
        TRecord r{};
        r.Sequence = ++sequence_;
        r.Step = step;
        r.Done = done;
        r.StashBytes = stashBytes;
        const int slot = static_cast<int>(r.Sequence % 2);
        if (stashBytes > 0) {
            r.StashHash = Hash(stash, stashBytes);
            WriteAt(journal_, stash, stashBytes, header_.StashOffset + slot * ChunkLimit,
                    messages_);
        }
        r.Hash = HashOfAllBut(r);
        Changed();
        WriteAt(journal_, &r, sizeof r, RecordOffsets[slot], messages_);
        SyncData(journal_);
        Changed();
    }

    std::vector<uint8_t> LoadStash(const TRecord& r) {
        std::vector<uint8_t> stash(r.StashBytes);
        if (r.StashBytes > ChunkLimit ||
            !ReadAt(journal_, stash.data(), stash.size(),
                    header_.StashOffset + (r.Sequence % 2) * ChunkLimit) ||
            Hash(stash.data(), stash.size()) != r.StashHash)
            Fault("the stash does not match its record");
        return stash;
    }

    // One move in chunks, each noted before it is copied; a chunk that
    // overlaps its own source is stashed first.
    void RunMove(const TStepReader::TStep& m, uint64_t index, const TRecord* resume) {
        const bool towardStart = m.Target < m.Source;
        const uint64_t distance = towardStart ? m.Source - m.Target : m.Target - m.Source;
        const uint64_t n = m.Count;
        uint64_t done = 0;
        const auto place = [&](uint64_t done, uint64_t c, uint64_t base) {
            return towardStart ? base + done : base + n - done - c;
        };
        if (resume) {
            done = resume->Done;
            if (done > n) Fault("a move's progress beyond its end");
            if (resume->StashBytes > 0) {
                const std::vector<uint8_t> stash = LoadStash(*resume);
                const uint64_t c = stash.size();
                if (c > n - done) Fault("a stash beyond its move");
                std::memcpy(view_ + place(done, c, m.Target), stash.data(), c);
                done += c;
            }
        }
        while (done < n) {
            const uint64_t c = std::min(chunkLimit, n - done);
            const uint8_t* source = view_ + place(done, c, m.Source);
            if (c > distance)
                Checkpoint(index, done, source, c);
            else
                Checkpoint(index, done, nullptr, 0);
            // In two halves, the one a copy in this direction takes first
            // first, so that a stop can fall in between.
            uint8_t* target = view_ + place(done, c, m.Target);
            const uint64_t half = c / 2;
            Changed();
            if (towardStart) {
                std::memmove(target, source, half);
                Changed();
                std::memmove(target + half, source + half, c - half);
            } else {
                std::memmove(target + half, source + half, c - half);
                Changed();
                std::memmove(target, source, half);
            }
            Changed();
            done += c;
        }
    }

    // Small moves that follow each other, their sources stashed together:
    // each one's source is intact until it runs, so the stash holds what
    // each would copy.
    void RunSmallMoves(TStepReader& steps, TStepReader::TStep first, uint64_t index,
                       const TRecord* resume) {
        std::vector<TStepReader::TStep> group{first};
        uint64_t total = first.Count;
        std::vector<uint8_t> stash;
        if (resume && resume->Step == index && resume->StashBytes > 0) {
            stash = LoadStash(*resume);
            // The same greedy grouping as when the stash was made.
            while (total < stash.size()) {
                TStepReader::TStep next;
                if (!steps.Next(next) || next.Kind != StepMove || next.Count >= SmallMove ||
                    next.Count > stash.size() - total)
                    Fault("the small moves do not match their stash");
                Check(next.Target, next.Count);
                Check(next.Source, next.Count);
                group.push_back(next);
                total += next.Count;
            }
            if (total != stash.size()) Fault("the small moves do not match their stash");
        } else {
            stash.reserve(ChunkLimit);
            stash.insert(stash.end(), view_ + first.Source, view_ + first.Source + first.Count);
            TStepReader::TStep next;
            while (total < ChunkLimit && steps.Next(next)) {
                if (next.Kind != StepMove || next.Count >= SmallMove ||
                    next.Count > ChunkLimit - total) {
                    steps.PushBack(next);
                    break;
                }
                Check(next.Target, next.Count);
                Check(next.Source, next.Count);
                group.push_back(next);
                total += next.Count;
                stash.insert(stash.end(), view_ + next.Source, view_ + next.Source + next.Count);
            }
            Checkpoint(index, 0, stash.data(), stash.size());
        }
        uint64_t at = 0;
        for (const auto& m : group) {
            std::memcpy(view_ + m.Target, stash.data() + at, m.Count);
            at += m.Count;
            Changed();
        }
    }

    int fd_;
    int journal_;
    const THeader& header_;
    const TMessageTable& messages_;
    uint8_t* view_ = nullptr;
    uint64_t sequence_ = 0;
    TPutWindow puts_{fd_, messages_};
};

} // namespace

namespace {

TFileTime BirthOf(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return {};
    return {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
}

bool SameFile(int fd, const THeader& h) {
    const TFileIdentity now = IdentityOf(fd);
    const TFileTime birth = BirthOf(fd);
    return now.Device == h.Device && now.Inode == h.Inode && birth.Seconds == h.Birth[0] &&
           birth.Nanoseconds == h.Birth[1];
}

THeader HeaderFor(int fd, const TSaveFacts& facts) {
    THeader h{};
    h.OldSize = facts.OldSize;
    h.NewSize = facts.NewSize;
    h.WorkSize = std::max(facts.OldSize, facts.NewSize);
    h.PreserveDate = facts.PreserveDate ? 1 : 0;
    h.NewTime[0] = facts.NewTime.Seconds;
    h.NewTime[1] = facts.NewTime.Nanoseconds;
    std::memcpy(h.Magic, Magic, sizeof Magic);
    struct stat st {};
    ::fstat(fd, &st);
    h.Device = static_cast<uint64_t>(st.st_dev);
    h.Inode = static_cast<uint64_t>(st.st_ino);
    const TFileTime birth = BirthOf(fd);
    h.Birth[0] = birth.Seconds;
    h.Birth[1] = birth.Nanoseconds;
    h.OldAccess[0] = facts.OldAccess.Seconds;
    h.OldAccess[1] = facts.OldAccess.Nanoseconds;
    h.OldModify[0] = facts.OldModify.Seconds;
    h.OldModify[1] = facts.OldModify.Nanoseconds;
    return h;
}

bool ReadHeader(int journal, uint64_t offset, THeader& h) {
    return ReadAt(journal, &h, sizeof h, offset) &&
           std::memcmp(h.Magic, Magic, sizeof Magic) == 0 && h.Hash == HashOfAllBut(h) &&
           h.WorkSize >= h.OldSize && h.WorkSize >= h.NewSize;
}

// The newest record that is whole; Sequence 0 when the save never began.
TRecord NewestRecord(int journal) {
    TRecord best{};
    for (const uint64_t offset : RecordOffsets) {
        TRecord r{};
        if (ReadAt(journal, &r, sizeof r, offset) && r.Sequence > 0 && r.Hash == HashOfAllBut(r) &&
            r.Sequence > best.Sequence)
            best = r;
    }
    return best;
}

void RemoveJournal(const std::string& journalPath) {
    ::unlink(journalPath.c_str());
    SyncFolderOf(journalPath);
}

} // namespace

std::string JournalPathOf(const std::string& path) {
    // The file's own folder, however it was named: a link to the file leads
    // to the same journal.
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error) real = fs::absolute(path, error);
    const std::string name = real.filename().string();
    std::string journal = "." + name + ".mivelo-journal";
    if (journal.size() > NAME_MAX) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(Hash(name.data(), name.size())));
        journal = std::string(".mivelo-journal-") + hex;
    }
    return (real.parent_path() / journal).string();
}

void TSaveJournal::StopAfterChangesForTesting(int64_t changes, uint64_t chunk) {
    stopAfter = changes;
    chunkLimit = chunk == 0 ? ChunkLimit : std::min<uint64_t>(chunk, ChunkLimit);
}

TSaveJournal::TSaveJournal(const std::string& path, int fd, const TSaveFacts& facts,
                           const TMessageTable& messages)
    : path_(path), journalPath_(JournalPathOf(path)), fd_(fd), facts_(facts), messages_(messages),
      stepHash_(Hash(nullptr, 0)) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        facts_.OldAccess = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
        facts_.OldModify = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    journal_ = TFileHandle(
        ::open(journalPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!journal_.IsOpen()) {
        if (errno == EEXIST) throw TUserError(JournalPendingText);
        CreateFailed(journalPath_, errno);
    }
    buffer_.reserve(1 << 20);
    THeader h = HeaderFor(fd_, facts_);
    h.Hash = HashOfAllBut(h);
    try {
        WriteAt(journal_.Get(), &h, sizeof h, BeganOffset, messages_);
    } catch (...) {
        Abandon();
        throw;
    }
}

void TSaveJournal::Reserve() {
    THeader h = HeaderFor(fd_, facts_);
    // The file changes from here when it grows: the journal must be there
    // first. Otherwise the first change makes it durable.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) < h.WorkSize) {
        SyncData(journal_.Get());
        SyncFolderOf(journalPath_);
    }
    TRunner runner(fd_, journal_.Get(), h, messages_);
    try {
        runner.Grow();
    } catch (...) {
        runner.RollBack();
        Abandon();
        throw;
    }
}

TSaveJournal::~TSaveJournal() {
    // A journal that was never committed describes nothing that happened.
    if (!committed_ && journal_.IsOpen()) Abandon();
}

void TSaveJournal::Abandon() {
    if (committed_ || !journal_.IsOpen()) return;
    journal_.Close();
    RemoveJournal(journalPath_);
}

void TSaveJournal::Append(const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    stepHash_ = Hash(p, count, stepHash_);
    if (buffer_.size() + count > buffer_.capacity()) FlushSteps();
    if (count > buffer_.capacity()) {
        WriteAt(journal_.Get(), p, count, StepsOffset + written_, messages_);
        written_ += count;
        return;
    }
    buffer_.insert(buffer_.end(), p, p + count);
}

void TSaveJournal::FlushSteps() {
    if (buffer_.empty()) return;
    WriteAt(journal_.Get(), buffer_.data(), buffer_.size(), StepsOffset + written_, messages_);
    written_ += buffer_.size();
    buffer_.clear();
}

void TSaveJournal::Move(uint64_t target, uint64_t source, uint64_t count) {
    if (committed_) Fault("a step after the commit");
    if (count == 0 || target == source) return;
    if (view_) Fault("a move in a save that moves nothing");
    const uint8_t kind = StepMove;
    const uint64_t f[3] = {target, source, count};
    Append(&kind, 1);
    Append(f, sizeof f);
    ++stepCount_;
}

void TSaveJournal::Put(uint64_t target, const uint8_t* bytes, uint32_t count) {
    if (committed_) Fault("a step after the commit");
    if (count == 0) return;
    if (view_) return PutDirectly(target, bytes, count);
    const uint8_t kind = StepPut;
    Append(&kind, 1);
    Append(&target, 8);
    Append(&count, 4);
    Append(bytes, count);
    ++stepCount_;
}

void TSaveJournal::Commit() {
    FlushSteps();
    THeader h = HeaderFor(fd_, facts_);
    h.Committed = 1;
    h.StepCount = stepCount_;
    h.StepBytes = written_;
    h.StepHash = stepHash_;
    h.StashOffset = (StepsOffset + written_ + 4095) / 4096 * 4096;
    h.Hash = HashOfAllBut(h);
    // The steps first: a header that is whole promises whole steps.
    SyncData(journal_.Get());
    WriteAt(journal_.Get(), &h, sizeof h, CommittedOffset, messages_);
    SyncData(journal_.Get());
    SyncFolderOf(journalPath_);
    committed_ = true;
}

void TSaveJournal::Run() {
    if (!committed_ || finished_) Fault("a run without a committed journal");
    THeader h{};
    if (!ReadHeader(journal_.Get(), CommittedOffset, h)) Fault("the journal cannot be read back");
    TRunner runner(fd_, journal_.Get(), h, messages_);
    try {
        runner.Grow();
        runner.Execute(TRecord{});
    } catch (...) {
        // Before the first checkpoint nothing has moved: the file is given
        // back as it was. Later the journal stays for the next opening.
        if (NewestRecord(journal_.Get()).Sequence == 0) {
            runner.RollBack();
            journal_.Close();
            RemoveJournal(journalPath_);
            finished_ = true;
        }
        throw;
    }
    runner.Finish();
    journal_.Close();
    RemoveJournal(journalPath_);
    finished_ = true;
}

// ---- applying directly --------------------------------------------------------

namespace {

// The changes gathered, in memory, before they are journaled and written.
constexpr uint64_t PendingLimit = 64u << 20;
// How long an opening waits for the lock of a save that was interrupted.
constexpr int LeftLockWait = 1000;
// Changes applied between two points where a test may stop the process.
constexpr size_t ChangesPerStopPoint = 64;
// From this many changes on they are applied on several threads.
constexpr size_t ParallelApplyChanges = 16384;
constexpr uint64_t SegmentMagic = 0x4F444E55564D4Dull; // "MMVUNDO"

struct TSegmentHead {
    uint64_t Magic, Index, Bytes, Hash; // Hash of the Bytes that follow
};

constexpr uint64_t PageSize = 4096;

// A segment's place in the journal: its head and bytes, to the next page.
uint64_t SegmentSpan(uint64_t bytes) {
    return (sizeof(TSegmentHead) + bytes + PageSize - 1) / PageSize * PageSize;
}

void WriteSegment(int journal, const TSegmentHead& head, const std::vector<uint8_t>& bytes,
                  uint64_t offset, const TMessageTable& messages) {
    WriteAt(journal, &head, sizeof head, offset, messages);
    WriteAt(journal, bytes.data(), bytes.size(), offset + sizeof head, messages);
}

// The undo segments in order; each is whole or ignored (with all after it).
template <class F> void ForEachUndoSegment(int journal, F&& each) {
    uint64_t offset = StepsOffset;
    for (uint64_t index = 0;; ++index) {
        TSegmentHead head{};
        if (!ReadAt(journal, &head, sizeof head, offset) || head.Magic != SegmentMagic ||
            head.Index != index || head.Bytes > 2 * PendingLimit)
            return;
        std::vector<uint8_t> bytes(head.Bytes);
        if (!ReadAt(journal, bytes.data(), bytes.size(), offset + sizeof head) ||
            Hash(bytes.data(), bytes.size()) != head.Hash)
            return;
        each(bytes);
        offset += SegmentSpan(head.Bytes);
    }
}

// Each change of a save that moved nothing: where, its old bytes and its new
// ones. Undone last change first; redone in order.
struct TChange {
    uint64_t Target;
    const uint8_t* Old;
    const uint8_t* New;
    uint32_t Count;
};

void ApplyChanges(int fd, int journal, bool redo, const TMessageTable& messages) {
    std::vector<std::vector<uint8_t>> segments;
    ForEachUndoSegment(journal,
                       [&](std::vector<uint8_t>& bytes) { segments.push_back(std::move(bytes)); });
    std::vector<TChange> changes;
    for (const auto& segment : segments)
        ForEachChangeRecord(
            segment, [&](uint64_t target, const uint8_t* old, const uint8_t* now, uint32_t count) {
                changes.push_back({target, old, now, count});
            });
    if (redo) {
        for (const TChange& c : changes) WriteAt(fd, c.New, c.Count, c.Target, messages);
    } else {
        for (auto c = changes.rbegin(); c != changes.rend(); ++c)
            WriteAt(fd, c->Old, c->Count, c->Target, messages);
    }
}

void ApplyUndo(int fd, int journal, const TMessageTable& messages) {
    ApplyChanges(fd, journal, false, messages);
}

} // namespace

void TInPlaceOps::PutBatch(TChangeBatch&& batch) {
    batch.ForEach([&](uint64_t target, const uint8_t*, const uint8_t* now, uint32_t count) {
        Put(target, now, count);
    });
}

void TChangeBatch::Seal() {
    digest_ = Hash(records_.data(), records_.size());
    sealed_ = true;
}

void TChangeBatch::Move(uint64_t, uint64_t, uint64_t) {
    Fault("a move among gathered changes");
}

void TSaveJournal::ApplyDirectly(const uint8_t* view) {
    if (stepCount_ > 0 || committed_) Fault("a direct save after planned steps");
    view_ = view;
    // Written through a view rather than with a write of whole stretches of
    // the file: a change of gains touches a few bytes of every frame, and
    // writing them where they stand dirties the file's pages without
    // copying the file twice.
    target_ = MapHeldFile(fd_, true, messages_);
}

void TSaveJournal::PutDirectly(uint64_t target, const uint8_t* bytes, uint32_t count) {
    const uint64_t work = std::max(facts_.OldSize, facts_.NewSize);
    if (target > work || count > work - target) Fault("a change outside the file");
    if (pending_.empty()) pending_.emplace_back(view_);
    pending_.back().Put(target, bytes, count);
    pendingBytes_ += 12 + 2 * uint64_t{count};
    if (pendingBytes_ >= PendingLimit) FlushChanges();
}

void TSaveJournal::PutBatch(TChangeBatch&& batch) {
    if (!view_) return TInPlaceOps::PutBatch(std::move(batch));
    const uint64_t work = std::max(facts_.OldSize, facts_.NewSize);
    batch.ForEach([&](uint64_t target, const uint8_t*, const uint8_t*, uint32_t count) {
        if (target > work || count > work - target) Fault("a change outside the file");
    });
    pendingBytes_ += batch.Records().size();
    pending_.push_back(std::move(batch));
    // Puts that follow go into a batch of their own, after this one.
    pending_.emplace_back(view_);
    if (pendingBytes_ >= PendingLimit) FlushChanges();
}

// The first write to each page of the view costs a fault of its own: many
// changes are shared out over threads, which take those faults side by side.
// The result must be that of writing them in order: a change that reaches
// back over one before it (the LAME tag's CRCs inside the seek frame written
// earlier) is written again, in order, after all the others.
void TSaveJournal::ApplyRecords() {
    uint8_t* file = target_.Data();
    struct TRecord {
        uint64_t Target;
        uint32_t Count;
        const uint8_t* New;
    };
    std::vector<TRecord> records, late;
    uint64_t reached = 0;
    for (const TChangeBatch& batch : pending_)
        batch.ForEach([&](uint64_t target, const uint8_t*, const uint8_t* now, uint32_t count) {
            if (target > target_.Size() || count > target_.Size() - target)
                Fault("a change outside the view");
            records.push_back({target, count, now});
            if (target < reached) late.push_back(records.back());
            reached = std::max(reached, target + count);
        });
    const auto apply = [&](const std::vector<TRecord>& list, size_t from, size_t to,
                           bool stopPoints) {
        for (size_t r = from; r < to; ++r) {
            std::memcpy(file + list[r].Target, list[r].New, list[r].Count);
            if (stopPoints && (r + 1) % ChangesPerStopPoint == 0) Changed();
        }
    };
    const size_t parts =
        std::min<size_t>(std::min(UsableProcessors(), 8u), records.size() / ParallelApplyChanges);
    if (parts <= 1) return apply(records, 0, records.size(), true);
    const auto bound = [&](size_t k) { return records.size() * k / parts; };
    RunInParts(parts, [&](size_t k) { apply(records, bound(k), bound(k + 1), false); });
    apply(late, 0, late.size(), false);
}

void TSaveJournal::FlushChanges() {
    if (pendingBytes_ == 0) return;
    // The changes, old and new bytes, are durable before the first of them
    // is written: a segment for each batch, one sync for all of them.
    const bool first = segments_ == 0;
#if defined(__linux__)
    // The segments' room set aside at once: the file system allocates it in
    // one piece rather than block by block as the bytes come.
    uint64_t room = 0;
    for (const TChangeBatch& batch : pending_)
        if (!batch.Empty()) room += SegmentSpan(batch.Records().size());
    ::fallocate(journal_.Get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(StepsOffset + written_),
                static_cast<off_t>(room));
#endif
    for (const TChangeBatch& batch : pending_) {
        const std::vector<uint8_t>& records = batch.Records();
        if (records.empty()) continue;
        const TSegmentHead head{SegmentMagic, segments_, records.size(),
                                batch.Sealed() ? batch.Digest()
                                               : Hash(records.data(), records.size())};
        WriteSegment(journal_.Get(), head, records, StepsOffset + written_, messages_);
        written_ += SegmentSpan(records.size());
        ++segments_;
    }
    SyncData(journal_.Get());
    if (first) SyncFolderOf(journalPath_);
    Changed();
    ApplyRecords();
    Changed();
    pending_.clear();
    pendingBytes_ = 0;
}

void TSaveJournal::FinishDirectly() {
    FlushChanges();
    // The view's changes are the file's pages now: the flush below writes
    // them with the rest, and the size may change only without the view.
    target_.CheckIntact();
    target_.Unmap();
    // Every change, old and new bytes, is durable in the journal: from here
    // the save is completed, not undone, whatever reached the disk.
    THeader h = HeaderFor(fd_, facts_);
    h.Committed = 2;
    h.Hash = HashOfAllBut(h);
    Changed();
    WriteAt(journal_.Get(), &h, sizeof h, CommittedOffset, messages_);
    SyncData(journal_.Get());
    committed_ = true;
    Changed();
    TRunner runner(fd_, journal_.Get(), h, messages_);
    runner.Finish(false);
    finished_ = true;
    view_ = nullptr;
    // The file's bytes reach the disk in the background; the journal goes
    // once they have, and the lock stays until then (shared once the save
    // has its final name: other processes may read the saved file, which a
    // journal of a complete save does not stop, none may write it).
    struct stat journalStat {};
    ::fstat(journal_.Get(), &journalStat);
    const std::string journalPath = journalPath_;
    const ino_t journalInode = journalStat.st_ino;
    TFileHandle flush(::dup(fd_));
    journal_.Close();
    FinishInBackground(std::move(flush), [journalPath, journalInode](int fd) {
        SyncData(fd);
        struct stat now {};
        if (::lstat(journalPath.c_str(), &now) == 0 && now.st_ino == journalInode)
            RemoveJournal(journalPath);
    });
}

void TSaveJournal::UndoDirectly() {
    if (!view_ || committed_) return;
    target_.Unmap();
    pending_.clear();
    pendingBytes_ = 0;
    THeader h = HeaderFor(fd_, facts_);
    ApplyUndo(fd_, journal_.Get(), messages_);
    TRunner runner(fd_, journal_.Get(), h, messages_);
    runner.RollBack();
    view_ = nullptr;
    Abandon();
}

TRecovery RecoverInterruptedSave(const std::string& path, const TMessageTable& messages) {
    const std::string journalPath = JournalPathOf(path);
    struct stat st {};
    if (::lstat(journalPath.c_str(), &st) != 0) return TRecovery::None;
    // Without the file there is nothing to recover; the open says why.
    if (::stat(path.c_str(), &st) != 0) return TRecovery::None;
    TFileHandle file;
    try {
        // The process that left the journal may have ended a moment ago: the
        // system lets go of the locks of a killed process's last file
        // references a little after the process is gone.
        file = OpenLocked(path, TLockKind::Exclusive, messages, LeftLockWait);
    } catch (const TUserError&) {
        // A save whose changes are all written, only their flush to the disk
        // pending in the process that made it: the file may be read.
        const TFileHandle pending(::open(journalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        THeader h{};
        if (pending.IsOpen() && ReadHeader(pending.Get(), CommittedOffset, h) && h.Committed == 2)
            return TRecovery::None;
        throw;
    }
    TFileHandle journal(::open(journalPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    // Another process completed it meanwhile.
    if (!journal.IsOpen() && errno == ENOENT) return TRecovery::None;
    if (!journal.IsOpen())
        throw TUserError(RecoveryFailedText + std::string(" - ") + SystemErrorText(errno));
    THeader began{};
    THeader h{};
    const bool committed = ReadHeader(journal.Get(), CommittedOffset, h) && h.Committed == 1;
    if (!committed && ReadHeader(journal.Get(), CommittedOffset, h) && h.Committed == 2 &&
        SameFile(file.Get(), h)) {
        // A save that moved nothing had journaled every change: they are
        // written again, whatever reached the disk, with the final size and dates.
        ApplyChanges(file.Get(), journal.Get(), true, messages);
        TRunner(file.Get(), journal.Get(), h, messages).Finish();
        journal.Close();
        RemoveJournal(journalPath);
        return TRecovery::RolledForward;
    }
    if (!committed && !ReadHeader(journal.Get(), BeganOffset, began)) {
        // Made but never written whole: the save stopped before it touched the file.
        journal.Close();
        RemoveJournal(journalPath);
        return TRecovery::RolledBack;
    }
    if (!committed) h = began;
    const TFileIdentity now = IdentityOf(file.Get());
    if (!SameFile(file.Get(), h)) {
        journal.Close();
        RemoveJournal(journalPath);
        return TRecovery::Discarded;
    }
    TRunner runner(file.Get(), journal.Get(), h, messages);
    const TRecord from = committed ? NewestRecord(journal.Get()) : TRecord{};
    if (from.Sequence == 0) {
        // Old bytes of a save that changed frames where they stand come back
        // first (none for a save that planned its steps).
        if (!committed) ApplyUndo(file.Get(), journal.Get(), messages);
        runner.RollBack();
        journal.Close();
        RemoveJournal(journalPath);
        return TRecovery::RolledBack;
    }
    if (now.Size != h.WorkSize && now.Size != h.NewSize)
        throw TUserError(RecoveryFailedText + std::string(" - ") + FileChangedText);
    runner.Grow();
    runner.Execute(from);
    runner.Finish();
    MarkChanged(file.Get(), now.Change);
    journal.Close();
    RemoveJournal(journalPath);
    return TRecovery::RolledForward;
}

std::string RecoveryText(TRecovery recovery, const std::string& path) {
    switch (recovery) {
    case TRecovery::RolledBack:
        return "上次对 \"" + path + "\" 的保存被中断：文件已恢复为保存前的内容。";
    case TRecovery::RolledForward:
        return "上次对 \"" + path + "\" 的保存被中断：保存已完成，文件为保存后的内容。";
    case TRecovery::Discarded: return "\"" + path + "\" 旁边的保存日志不属于此文件，已删除。";
    case TRecovery::None: break;
    }
    return {};
}

} // namespace mivelo
