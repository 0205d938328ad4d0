// The changes protocol: an in-place save that moves nothing (a change of
// gains, a tag rewritten where it stands) changes bytes where they stand.
// Its changes are gathered, each with the bytes it replaces, journaled in a
// window and made durable, then written through a writable view; the journal
// says Applied once all are written, and the file's flush to the disk runs
// in the background. An interruption before Applied rolls back; after it the
// new bytes, which the journal holds, are written again.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/LargeBlockAllocator.h"
#include "base/MessageTable.h"
#include "edit/SaveJournal.h"
#include "io/MapFile.h"

namespace mivelo {

class TChangeBatch;

// The records of changes: megabytes for a change of gains in a long file, in
// blocks that come as huge pages (a fault per 2 MiB, not per 4 KiB).
using TChangeRecords = std::vector<uint8_t, TLargeBlockAllocator<uint8_t>>;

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
    // New bytes over bytes an earlier Put of this save changes.
    virtual void PutOver(uint64_t target, const uint8_t* bytes, uint32_t count) {
        Put(target, bytes, count);
    }
};

// f(target, old, new, count) for each whole record of changes (see
// TChangeBatch), in order; a record cut short ends them.
template <class F> void ForEachChangeRecord(const TChangeRecords& records, F&& f) {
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

// New bytes for places of a view, each with the bytes it replaces, read
// where the new ones are made: target (8 bytes), count (4), old bytes, new
// bytes: the journal's records of changes.
class TChangeBatch final : public TInPlaceOps {
public:
    explicit TChangeBatch(const uint8_t* view = nullptr) : view_(view) {}
    void Move(uint64_t target, uint64_t source, uint64_t count) override;
    void Put(uint64_t target, const uint8_t* bytes, uint32_t count) override {
        sealed_ = false;
        // One growth for the whole record: called for every changed frame.
        const size_t at = records_.size();
        records_.resize(at + RecordBytes(count));
        uint8_t* record = records_.data() + at;
        std::memcpy(record, &target, 8);
        std::memcpy(record + 8, &count, 4);
        std::memcpy(record + RecordHead, view_ + target, count);
        std::memcpy(record + RecordHead + count, bytes, count);
    }
    void Reserve(size_t bytes) { records_.reserve(bytes); }
    // The bytes a record of count changed bytes takes.
    static constexpr size_t RecordBytes(uint32_t count) { return RecordHead + 2 * size_t{count}; }
    // The old bytes of the last record, where [target, target + count) meets
    // it, become bytes.
    void OverlayLastOld(uint64_t target, const uint8_t* bytes, uint32_t count);
    // The journal's digest of the records, taken now, on the thread that made
    // them; a later Put unseals.
    void Seal();
    bool Sealed() const { return sealed_; }
    uint64_t Digest() const { return digest_; }
    bool Empty() const { return records_.empty(); }
    const TChangeRecords& Records() const { return records_; }
    // How many records there are.
    size_t Count() const;
    // f(target, old, new, count) for each record, in order.
    template <class F> void ForEach(F&& f) const { ForEachChangeRecord(records_, f); }

private:
    static constexpr size_t RecordHead = 12;

    const uint8_t* view_;
    TChangeRecords records_;
    bool sealed_ = false;
    uint64_t digest_ = 0;
};

class TChangesSave final : public TInPlaceOps {
public:
    // view: the file as it is (read-only, its work size); fd: the file held.
    TChangesSave(TSaveJournal& journal, int fd, const uint8_t* view, uint64_t workSize,
                 const TMessageTable& messages);
    void Move(uint64_t target, uint64_t source, uint64_t count) override;
    void Put(uint64_t target, const uint8_t* bytes, uint32_t count) override;
    void PutBatch(TChangeBatch&& batch) override;
    void PutOver(uint64_t target, const uint8_t* bytes, uint32_t count) override;
    // The last changes written, the journal marked Applied, the file given
    // its final size and dates; its flush and the journal's removal follow
    // in the background.
    void Finish();

private:
    void Flush();
    void Apply();

    TSaveJournal& journal_;
    const uint8_t* view_;
    uint64_t workSize_;
    TMappedFile target_;
    std::vector<TChangeBatch> pending_;
    // PutOver's, written after all the others.
    TChangeBatch over_;
    uint64_t pendingBytes_ = 0;
};

} // namespace mivelo
