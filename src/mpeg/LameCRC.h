// CRC-16 with polynomial 0xA001 (reflected 0x8005), as the two CRCs of the
// LAME tag use. The music CRC runs over the whole stream of every save of a
// LAME file, so long runs are folded with carry-less multiplication where the
// processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mivelo {

uint16_t LameCRC(const uint8_t* p, size_t n, uint16_t crc = 0);
// The same CRC by table lookups only, the reference the folded path must match.
uint16_t LameCRCByTable(const uint8_t* p, size_t n, uint16_t crc = 0);

// The CRC of a followed by n bytes whose own CRC (from 0) is b.
uint16_t JoinLameCRCs(uint16_t a, uint64_t n, uint16_t b);

// The CRC of a long run shared out over up to `threads` threads, the parts'
// CRCs joined in order.
uint16_t LameCRCOfRun(const uint8_t* p, size_t n, unsigned threads);

// The CRC of a stream fed in many pieces, from 0: the fold carries on across
// the pieces, so frames fed one by one, or in a changed head and an unchanged
// rest, cost no more than one long run.
class TLameCRCStream {
public:
    TLameCRCStream();
    void Add(const uint8_t* p, size_t n);
    // A long run, on several threads.
    void AddRun(const uint8_t* p, size_t n, unsigned threads);
    // n bytes whose own CRC (from 0) is known.
    void AddCRCOf(uint64_t n, uint16_t crc);
    uint16_t Value() const;

private:
    void FoldBlocks(const uint8_t* p, size_t blocks);
    uint16_t PartValue() const;

    uint16_t before_ = 0;                // the CRC of everything before the part being folded
    uint64_t partBytes_ = 0;             // the bytes of that part
    alignas(16) uint8_t lanes_[64] = {}; // four 16-byte blocks folded side by side
    uint8_t pending_[64] = {};           // the start of the next block
    size_t pendingCount_ = 0;
    bool folding_ = false; // else every byte went through the table into tableCRC_
    uint16_t tableCRC_ = 0;
};

} // namespace mivelo
