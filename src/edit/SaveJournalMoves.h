// The moves protocol: an in-place save whose pieces change places. Every
// step (an overlap-safe move, or new bytes) is planned first; then they run
// in windows, each journaled before it is written: a move's window holds the
// bytes its target loses and a digest of each piece of what it gains, new
// bytes theirs and the ones they replace. Once every window is in the file
// and the file is durable, the journal says Applied and the file gets its
// final size and dates.
#pragma once

#include <cstdint>
#include <vector>

#include "base/MessageTable.h"
#include "edit/SaveJournal.h"
#include "edit/SaveJournalChanges.h"

namespace mivelo {

class TMovesSave final : public TInPlaceOps {
public:
    TMovesSave(TSaveJournal& journal, int fd, uint64_t workSize, const TMessageTable& messages);
    void Move(uint64_t target, uint64_t source, uint64_t count) override;
    void Put(uint64_t target, const uint8_t* bytes, uint32_t count) override;

    // The journal's room the windows take, to set aside first.
    uint64_t Room() const;
    // Runs every step in windows through a writable view of the file, makes
    // the file durable, marks the journal Applied and finishes the file.
    void Run();

private:
    struct TStep {
        uint64_t Target, Source, Count;
        uint64_t PutAt; // a Put's bytes in puts_, or NoPut
    };
    static constexpr uint64_t NoPut = ~uint64_t{0};
    // The windows the steps fall into: onRecord(step piece), onWindow() at
    // each end of a window.
    template <class OnRecord, class OnWindow>
    void Windows(OnRecord&& onRecord, OnWindow&& onWindow) const;

    TSaveJournal& journal_;
    int fd_;
    uint64_t workSize_;
    const TMessageTable& messages_;
    std::vector<TStep> steps_;
    std::vector<uint8_t> puts_;
};

} // namespace mivelo
