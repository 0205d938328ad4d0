#include "edit/SaveJournalChanges.h"

#include <algorithm>

#include "base/Errors.h"
#include "io/Processors.h"

namespace mivelo {

namespace {

// The changes gathered, in memory, before they are journaled and written.
constexpr uint64_t PendingLimit = 64u << 20;
// Changes applied between two points where a test may stop the process.
constexpr size_t ChangesPerStopPoint = 64;
// From this many changes on they are applied on several threads.
constexpr size_t ParallelApplyChanges = 16384;

} // namespace

void TInPlaceOps::PutBatch(TChangeBatch&& batch) {
    batch.ForEach([&](uint64_t target, const uint8_t*, const uint8_t* now, uint32_t count) {
        Put(target, now, count);
    });
}

void TChangeBatch::Seal() {
    digest_ = mivelo::Digest(records_.data(), records_.size());
    sealed_ = true;
}

size_t TChangeBatch::Count() const {
    size_t count = 0;
    ForEach([&](uint64_t, const uint8_t*, const uint8_t*, uint32_t) { ++count; });
    return count;
}

void TChangeBatch::Move(uint64_t, uint64_t, uint64_t) {
    AssertionFailed("a move among gathered changes");
}

void TChangeBatch::OverlayLastOld(uint64_t target, const uint8_t* bytes, uint32_t count) {
    sealed_ = false;
    uint64_t at = 0;
    uint64_t lastTarget = 0;
    uint32_t lastCount = 0;
    // The last record: walked to, records are of varying length.
    for (uint64_t next = 0; next + 12 <= records_.size();) {
        at = next;
        std::memcpy(&lastTarget, records_.data() + at, 8);
        std::memcpy(&lastCount, records_.data() + at + 8, 4);
        next = at + 12 + 2 * uint64_t{lastCount};
    }
    const uint64_t from = std::max(target, lastTarget);
    const uint64_t to = std::min(target + count, lastTarget + lastCount);
    if (from >= to) return;
    std::memcpy(records_.data() + at + 12 + (from - lastTarget), bytes + (from - target),
                to - from);
}

TChangesSave::TChangesSave(TSaveJournal& journal, int fd, const uint8_t* view, uint64_t workSize,
                           const TMessageTable& messages)
    : journal_(journal), view_(view), workSize_(workSize), over_(view) {
    journal_.SetProtocol(TJournalProtocol::Changes);
    // Written through a view rather than with a write of whole stretches of
    // the file: a change of gains touches a few bytes of every frame, and
    // writing them where they stand dirties the file's pages without
    // copying the file twice.
    target_ = MapHeldFile(fd, true, messages);
    if (target_.Size() < workSize_) AssertionFailed("a view shorter than the save");
}

void TChangesSave::Move(uint64_t target, uint64_t source, uint64_t count) {
    if (count != 0 && target != source) AssertionFailed("a move in a save that moves nothing");
}

void TChangesSave::Put(uint64_t target, const uint8_t* bytes, uint32_t count) {
    if (count == 0) return;
    if (target > workSize_ || count > workSize_ - target)
        AssertionFailed("a change outside the file");
    if (pending_.empty()) pending_.emplace_back(view_);
    pending_.back().Put(target, bytes, count);
    pendingBytes_ += 12 + 2 * uint64_t{count};
    if (pendingBytes_ >= PendingLimit) Flush();
}

void TChangesSave::PutBatch(TChangeBatch&& batch) {
    batch.ForEach([&](uint64_t target, const uint8_t*, const uint8_t*, uint32_t count) {
        if (target > workSize_ || count > workSize_ - target)
            AssertionFailed("a change outside the file");
    });
    pendingBytes_ += batch.Records().size();
    pending_.push_back(std::move(batch));
    // Puts that follow go into a batch of their own, after this one.
    pending_.emplace_back(view_);
    if (pendingBytes_ >= PendingLimit) Flush();
}

void TChangesSave::PutOver(uint64_t target, const uint8_t* bytes, uint32_t count) {
    if (count == 0) return;
    if (target > workSize_ || count > workSize_ - target)
        AssertionFailed("a change outside the file");
    // What it replaces is what the changes before it leave there: then each
    // record's old bytes are the file's just before it, as a roll back and
    // the check of an interrupted save take them.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> before;
    const auto meets = [&](uint64_t t, const uint8_t*, const uint8_t* now, uint32_t c) {
        if (t < target + count && target < t + c) before.push_back({t, {now, now + c}});
    };
    for (const TChangeBatch& batch : pending_) batch.ForEach(meets);
    over_.ForEach(meets);
    over_.Put(target, bytes, count);
    for (const auto& [t, now] : before)
        over_.OverlayLastOld(t, now.data(), static_cast<uint32_t>(now.size()));
    pendingBytes_ += 12 + 2 * uint64_t{count};
}

// The first write to each page of the view costs a fault of its own: many
// changes are shared out over threads, which take those faults side by side.
// None of them meets another (those that would are PutOver's, written last,
// in order), so the order they land in does not matter.
void TChangesSave::Apply() {
    uint8_t* file = target_.Data();
    struct TRecord {
        uint64_t Target;
        uint32_t Count;
        const uint8_t* New;
    };
    // An hour's change of gains is a record for each of 140,000 frames: the
    // list is sized once, not grown by doubling.
    using TRecords = std::vector<TRecord, TLargeBlockAllocator<TRecord>>;
    TRecords records, late;
    size_t count = 0;
    for (const TChangeBatch& batch : pending_) count += batch.Count();
    records.reserve(count);
    late.reserve(over_.Count());
    const auto gather = [&](const TChangeBatch& batch, TRecords& into) {
        batch.ForEach([&](uint64_t target, const uint8_t*, const uint8_t* now, uint32_t count) {
            if (target > target_.Size() || count > target_.Size() - target)
                AssertionFailed("a change outside the view");
            into.push_back({target, count, now});
        });
    };
    for (const TChangeBatch& batch : pending_) gather(batch, records);
    gather(over_, late);
    const auto apply = [&](const TRecords& list, size_t from, size_t to, bool stopPoints) {
        for (size_t r = from; r < to; ++r) {
            std::memcpy(file + list[r].Target, list[r].New, list[r].Count);
            if (stopPoints && (r + 1) % ChangesPerStopPoint == 0) TSaveJournal::Changed();
        }
    };
    const size_t parts =
        std::min<size_t>(std::min(UsableProcessors(), 8u), records.size() / ParallelApplyChanges);
    if (parts <= 1) {
        apply(records, 0, records.size(), true);
        return apply(late, 0, late.size(), true);
    }
    const auto bound = [&](size_t k) { return records.size() * k / parts; };
    RunInParts(parts, [&](size_t k) { apply(records, bound(k), bound(k + 1), false); });
    apply(late, 0, late.size(), false);
}

void TChangesSave::Flush() {
    if (pendingBytes_ == 0) return;
    // The changes, old and new bytes, are durable before the first of them
    // is written: one window for all the batches, one sync.
    std::vector<TWindowPart> parts;
    for (TChangeBatch& batch : pending_) {
        if (batch.Empty()) continue;
        if (!batch.Sealed()) batch.Seal();
        parts.push_back({batch.Records().data(), batch.Records().size(), batch.Digest()});
    }
    if (!over_.Empty()) {
        over_.Seal();
        parts.push_back({over_.Records().data(), over_.Records().size(), over_.Digest()});
    }
    journal_.AddWindow(TWindowKind::Changes, parts);
    Apply();
    TSaveJournal::Changed();
    pending_.clear();
    over_ = TChangeBatch(view_);
    pendingBytes_ = 0;
}

void TChangesSave::Finish() {
    Flush();
    // The view's changes are the file's pages now: the flush below writes
    // them with the rest, and the size may change only without the view.
    target_.CheckIntact();
    target_.Unmap();
    // Every change, old and new bytes, is in the journal: from here the save
    // is completed, not undone, whatever reached the disk.
    journal_.MarkApplied();
    journal_.Finish(true);
}

} // namespace mivelo
