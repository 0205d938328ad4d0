/*
 * Queues moves and byte writes as steps, then carries them out in windows on a mapped view of the
 * file. Move and Put only check and store; the file is first written in Run. Room and Run both go
 * through Windows, which cuts the same steps the same way each time, so Room has to be asked after
 * the last step is queued. Steps take effect in queue order, each seeing the file as the earlier
 * ones left it.
 */
#include "edit/SaveJournalMoves.h"

#include <algorithm>
#include <cstring>

#include "base/Errors.h"
#include "io/DiskIO.h"
#include "io/WriteErrors.h"

namespace mivelo {

namespace {

void Append(std::vector<uint8_t>& out, const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + count);
}

// Three 8-byte fields, the old bytes and an 8-byte digest for each piece: 100 bytes in 2 pieces
// take 24 + 100 + 16 = 140. It must match what Run appends for a move.
uint64_t MoveRecordSize(uint64_t target, uint64_t count) {
    return 24 + count + 8 * PieceCount(target, count);
}

} // namespace

TMovesSave::TMovesSave(TSaveJournal& journal, int fd, uint64_t workSize,
                       const TMessageTable& messages)
    : journal_(journal), fd_(fd), workSize_(workSize), messages_(messages) {
    journal_.SetProtocol(TJournalProtocol::Moves);
}

void TMovesSave::Move(uint64_t target, uint64_t source, uint64_t count) {
    if (count == 0 || target == source) return;
    // Subtracting from workSize_ cannot wrap once the first test has passed, where target + count
    // could. With a work size of 100, a target of 90 allows a count of at most 10.
    if (target > workSize_ || count > workSize_ - target || source > workSize_ ||
        count > workSize_ - source)
        AssertionFailed("a step outside the file");
    steps_.push_back({target, source, count, NoPut});
}

void TMovesSave::Put(uint64_t target, const uint8_t* bytes, uint32_t count) {
    if (count == 0) return;
    if (target > workSize_ || count > workSize_ - target)
        AssertionFailed("a step outside the file");
    // PutAt is the size of puts_ before the bytes go in, so this comes before Append. An offset
    // stays good when puts_ grows and its storage moves.
    steps_.push_back({target, 0, count, puts_.size()});
    Append(puts_, bytes, count);
}

// A window holds records whose targets do not meet one another, and no move
// in it reads bytes an earlier record of it writes: the bytes each record
// loses and gains are then those of the file before the window, and the
// window can be taken as one.
template <class OnRecord, class OnWindow>
void TMovesSave::Windows(OnRecord&& onRecord, OnWindow&& onWindow) const {
    const uint64_t limit = TSaveJournal::WindowLimit();
    bool open = false;
    TWindowKind kind = TWindowKind::Moves;
    uint64_t bytes = 0, low = 0, high = 0;
    const auto clear = [&](uint64_t at, uint64_t count) { return at + count <= low || at >= high; };
    const auto add = [&](const TStep& s, TWindowKind k, uint64_t size) {
        // low and high span the whole window, gaps included: after targets 0-10 and 50-60, a step
        // to 20-30 closes it. The size test needs an open window, so a single record larger than
        // the limit still goes in, alone.
        if (open && (k != kind || bytes + size > limit || !clear(s.Target, s.Count) ||
                     (s.PutAt == NoPut && !clear(s.Source, s.Count)))) {
            onWindow(kind);
            open = false;
        }
        if (!open) {
            open = true;
            kind = k;
            bytes = 0;
            low = s.Target;
            high = s.Target + s.Count;
        }
        low = std::min(low, s.Target);
        high = std::max(high, s.Target + s.Count);
        bytes += size;
        onRecord(s);
    };
    for (const TStep& step : steps_) {
        if (step.PutAt != NoPut) {
            add(step, TWindowKind::Changes, 12 + 2 * step.Count);
            continue;
        }
        // In the order a copy in this direction takes the bytes.
        const bool towardStart = step.Target < step.Source;
        for (uint64_t done = 0; done < step.Count;) {
            const uint64_t c = std::min(limit, step.Count - done);
            // Away from the start the last piece goes first: a count of 10 with a limit of 4 gives
            // offsets 6, 2, 0. The other order could overwrite source bytes that a later piece has
            // yet to read.
            const uint64_t at = towardStart ? done : step.Count - done - c;
            const TStep piece{step.Target + at, step.Source + at, c, NoPut};
            add(piece, TWindowKind::Moves, MoveRecordSize(piece.Target, c));
            done += c;
        }
    }
    // The last window has no later record to close it; with no steps neither callback runs.
    if (open) onWindow(kind);
}

uint64_t TMovesSave::Room() const {
    uint64_t room = 0, window = 0;
    Windows(
        [&](const TStep& s) {
            window += s.PutAt == NoPut ? MoveRecordSize(s.Target, s.Count) : 12 + 2 * s.Count;
        },
        [&](TWindowKind) {
            room +=
                (sizeof(TWindowHead) + 24 + window + WindowAlign - 1) / WindowAlign * WindowAlign;
            window = 0;
        });
    return room;
}

void TMovesSave::Run() {
    TMappedFile view = MapHeldFile(fd_, true, messages_);
    if (view.Size() != workSize_) throw TUserError(FileChangedText);
    uint8_t* v = view.Data();
    std::vector<uint8_t> records;
    std::vector<TStep> window;
    Windows(
        [&](const TStep& s) {
            if (s.PutAt != NoPut) {
                const uint32_t count = static_cast<uint32_t>(s.Count);
                Append(records, &s.Target, 8);
                Append(records, &count, 4);
                Append(records, v + s.Target, count);
                Append(records, puts_.data() + s.PutAt, count);
            } else {
                Append(records, &s.Target, 8);
                Append(records, &s.Source, 8);
                Append(records, &s.Count, 8);
                Append(records, v + s.Target, s.Count);
                // What each piece of the target will hold: the source's bytes.
                const uint64_t pieces = PieceCount(s.Target, s.Count);
                for (uint64_t i = 0; i < pieces; ++i) {
                    const uint64_t from = PieceStart(s.Target, i);
                    const uint64_t to = std::min(PieceStart(s.Target, i + 1), s.Target + s.Count);
                    // Pieces are cut by the target's offsets, as recovery checks them there; from
                    // - s.Target carries each over to the source.
                    const uint64_t d = Digest(v + s.Source + (from - s.Target), to - from);
                    Append(records, &d, 8);
                }
            }
            window.push_back(s);
        },
        [&](TWindowKind kind) {
            // The journal gets the window before the loop below touches the view: its old bytes
            // are what a rollback writes back.
            journal_.AddWindow(
                kind, {{records.data(), records.size(), Digest(records.data(), records.size())}});
            for (const TStep& s : window) {
                if (s.PutAt != NoPut) {
                    std::memcpy(v + s.Target, puts_.data() + s.PutAt, s.Count);
                    TSaveJournal::Changed();
                    continue;
                }
                // In two halves, the one a copy in this direction takes first
                // first, so that a stop can fall in between.
                const uint64_t half = s.Count / 2;
                // With target 0, source 2 and count 5, bytes 2-3 go to 0-1, then 4-6 to 2-4. The
                // second half first would overwrite bytes 2-3 before they were read.
                if (s.Target < s.Source) {
                    std::memmove(v + s.Target, v + s.Source, half);
                    TSaveJournal::Changed();
                    std::memmove(v + s.Target + half, v + s.Source + half, s.Count - half);
                } else {
                    std::memmove(v + s.Target + half, v + s.Source + half, s.Count - half);
                    TSaveJournal::Changed();
                    std::memmove(v + s.Target, v + s.Source, half);
                }
                TSaveJournal::Changed();
            }
            records.clear();
            window.clear();
        });
    view.CheckIntact();
    view.Flush(messages_);
    if (const int error = disk::DataSync(fd_)) WriteFailed(messages_, error);
    view.Unmap();
    // Moved bytes must be on the disk by now: recovery from an Applied journal writes only new
    // bytes again, not moves.
    journal_.MarkApplied();
    journal_.Finish(false);
}

} // namespace mivelo
