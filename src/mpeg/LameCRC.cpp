#include "mpeg/LameCRC.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "io/Processors.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MIVELO_FOLDED_CRC 1
#include <immintrin.h>
#endif

namespace mivelo {

namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
        table[i] = static_cast<uint16_t>(c);
    }
    return table;
}
constexpr std::array<uint16_t, 256> CRCTable = MakeTable();

// Slicing by sixteen: Slices[k][b] is the CRC of byte b followed by k zero
// bytes, so sixteen bytes are taken with independent lookups.
constexpr std::array<std::array<uint16_t, 256>, 16> MakeSlices() {
    std::array<std::array<uint16_t, 256>, 16> t{};
    t[0] = CRCTable;
    for (size_t k = 1; k < 16; ++k)
        for (size_t b = 0; b < 256; ++b)
            t[k][b] = static_cast<uint16_t>((t[k - 1][b] >> 8) ^ CRCTable[t[k - 1][b] & 0xFF]);
    return t;
}
constexpr std::array<std::array<uint16_t, 256>, 16> Slices = MakeSlices();

#ifdef MIVELO_FOLDED_CRC

// The CRC of a message with no initial value is its polynomial times x^16
// modulo P, the first bit (bit 0 of the first byte) the highest power. A block
// of 16 bytes loaded little-endian thus holds the power 127 - i in bit i.
// Folding keeps a 16-byte block congruent modulo P to everything taken so far:
// a block A followed by n more bits becomes A·x^n, which for the two 64-bit
// halves of A is hi·(x^(n+64) mod P) + lo·(x^n mod P), each product short
// enough to fit in 128 bits again.

// x^n mod P in the usual order (bit d the power d), P = x^16 + x^15 + x^2 + 1.
constexpr uint32_t PowerModP(uint32_t n) {
    uint32_t r = 1;
    for (uint32_t i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    return r;
}

// The multiplier for x^n in the reflected layout. The carry-less product of
// two reflected 64-bit values comes out one place short of the 128-bit
// layout, so the constant is x^(n-1) mod P with its power d at bit 63 - d.
constexpr uint64_t FoldConstant(uint32_t n) {
    const uint32_t r = PowerModP(n - 1);
    uint64_t k = 0;
    for (int d = 0; d < 16; ++d)
        if (r >> d & 1) k |= uint64_t{1} << (63 - d);
    return k;
}

struct TFold {
    uint64_t Lo, Hi; // the multipliers of the block's later and earlier halves
};
constexpr TFold FoldBy(uint32_t bits) {
    return {FoldConstant(bits), FoldConstant(bits + 64)};
}
constexpr TFold Fold128 = FoldBy(128), Fold256 = FoldBy(256), Fold384 = FoldBy(384),
                Fold512 = FoldBy(512);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i a, TFold k) {
    const __m128i c = _mm_set_epi64x(static_cast<long long>(k.Lo), static_cast<long long>(k.Hi));
    // The low lane holds the earlier eight bytes (the higher powers).
    return _mm_xor_si128(_mm_clmulepi64_si128(a, c, 0x00), _mm_clmulepi64_si128(a, c, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// n >= 64. Four blocks are folded side by side, each by 512 bits per step,
// then joined; the 16 bytes left are a message with the same CRC as the ones
// folded into them.
__attribute__((target("pclmul,sse2"))) uint16_t FoldedCRC(const uint8_t* p, size_t n,
                                                          uint16_t crc) {
    // An initial value acts as the same bits added to the first two bytes.
    __m128i a0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(crc));
    __m128i a1 = Load(p + 16), a2 = Load(p + 32), a3 = Load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; n -= 64, p += 64) {
        a0 = _mm_xor_si128(Fold(a0, Fold512), Load(p));
        a1 = _mm_xor_si128(Fold(a1, Fold512), Load(p + 16));
        a2 = _mm_xor_si128(Fold(a2, Fold512), Load(p + 32));
        a3 = _mm_xor_si128(Fold(a3, Fold512), Load(p + 48));
    }
    __m128i a = _mm_xor_si128(_mm_xor_si128(Fold(a0, Fold384), Fold(a1, Fold256)),
                              _mm_xor_si128(Fold(a2, Fold128), a3));
    for (; n >= 16; n -= 16, p += 16) a = _mm_xor_si128(Fold(a, Fold128), Load(p));
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), a);
    return LameCRCByTable(p, n, LameCRCByTable(rest, 16, 0));
}

__attribute__((target("pclmul,sse2"))) void FoldInto(uint8_t* lanes, const uint8_t* p,
                                                     size_t blocks) {
    auto* lane = reinterpret_cast<__m128i*>(lanes);
    __m128i a0 = _mm_load_si128(lane), a1 = _mm_load_si128(lane + 1), a2 = _mm_load_si128(lane + 2),
            a3 = _mm_load_si128(lane + 3);
    for (; blocks > 0; --blocks, p += 64) {
        a0 = _mm_xor_si128(Fold(a0, Fold512), Load(p));
        a1 = _mm_xor_si128(Fold(a1, Fold512), Load(p + 16));
        a2 = _mm_xor_si128(Fold(a2, Fold512), Load(p + 32));
        a3 = _mm_xor_si128(Fold(a3, Fold512), Load(p + 48));
    }
    _mm_store_si128(lane, a0);
    _mm_store_si128(lane + 1, a1);
    _mm_store_si128(lane + 2, a2);
    _mm_store_si128(lane + 3, a3);
}

// The CRC of what the four lanes stand for, from 0.
__attribute__((target("pclmul,sse2"))) uint16_t JoinLanes(const uint8_t* lanes) {
    const auto* lane = reinterpret_cast<const __m128i*>(lanes);
    const __m128i a = _mm_xor_si128(
        _mm_xor_si128(Fold(_mm_load_si128(lane), Fold384), Fold(_mm_load_si128(lane + 1), Fold256)),
        _mm_xor_si128(Fold(_mm_load_si128(lane + 2), Fold128), _mm_load_si128(lane + 3)));
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), a);
    return LameCRCByTable(rest, 16, 0);
}

bool HasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}

#endif

} // namespace

uint16_t LameCRCByTable(const uint8_t* p, size_t n, uint16_t crc) {
    for (; n >= 16; n -= 16, p += 16) {
        const uint32_t x = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8);
        uint32_t c = Slices[15][x & 0xFF] ^ Slices[14][x >> 8];
        for (int k = 2; k < 16; ++k) c ^= Slices[15 - k][p[k]];
        crc = static_cast<uint16_t>(c);
    }
    for (size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ CRCTable[(crc ^ p[i]) & 0xFF]);
    return crc;
}

// Lanes of zeros stand for leading zero bytes, which leave a CRC from 0 as it
// is: the stream folds from its first block without a start of its own.
TLameCRCStream::TLameCRCStream() {
#ifdef MIVELO_FOLDED_CRC
    folding_ = HasCarrylessMultiply();
#endif
}

void TLameCRCStream::Add(const uint8_t* p, size_t n) {
    // An empty piece may come without bytes (an empty vector's data()).
    if (n == 0) return;
    if (!folding_) {
        tableCRC_ = LameCRCByTable(p, n, tableCRC_);
        return;
    }
    partBytes_ += n;
    if (pendingCount_ > 0) {
        const size_t take = std::min(n, sizeof pending_ - pendingCount_);
        std::memcpy(pending_ + pendingCount_, p, take);
        pendingCount_ += take;
        p += take;
        n -= take;
        if (pendingCount_ < sizeof pending_) return;
        FoldBlocks(pending_, 1);
        pendingCount_ = 0;
    }
    FoldBlocks(p, n / 64);
    std::memcpy(pending_, p + n / 64 * 64, n % 64);
    pendingCount_ = n % 64;
}

void TLameCRCStream::FoldBlocks(const uint8_t* p, size_t blocks) {
#ifdef MIVELO_FOLDED_CRC
    if (blocks > 0) FoldInto(lanes_, p, blocks);
#else
    (void)p, (void)blocks;
#endif
}

uint16_t TLameCRCStream::PartValue() const {
#ifdef MIVELO_FOLDED_CRC
    return LameCRCByTable(pending_, pendingCount_, JoinLanes(lanes_));
#else
    return 0;
#endif
}

uint16_t TLameCRCStream::Value() const {
    if (!folding_) return tableCRC_;
    return JoinLameCRCs(before_, partBytes_, PartValue());
}

void TLameCRCStream::AddRun(const uint8_t* p, size_t n, unsigned threads) {
    AddCRCOf(n, LameCRCOfRun(p, n, threads));
}

void TLameCRCStream::AddCRCOf(uint64_t n, uint16_t run) {
    if (!folding_) {
        tableCRC_ = JoinLameCRCs(tableCRC_, n, run);
        return;
    }
    before_ = JoinLameCRCs(Value(), n, run);
    partBytes_ = 0;
    std::memset(lanes_, 0, sizeof lanes_);
    pendingCount_ = 0;
}

namespace {

// The usual order (bit d the power d), P = x^16 + x^15 + x^2 + 1.
uint16_t MultiplyModP(uint16_t a, uint16_t b) {
    uint32_t r = 0;
    for (int bit = 15; bit >= 0; --bit) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
        if (b >> bit & 1) r ^= a;
    }
    return static_cast<uint16_t>(r);
}

// x^(8n) mod P.
uint16_t ShiftFactor(uint64_t n) {
    uint16_t result = 1, square = 0x0100; // x^8
    for (; n > 0; n >>= 1) {
        if (n & 1) result = MultiplyModP(result, square);
        square = MultiplyModP(square, square);
    }
    return result;
}

uint16_t Reflect(uint16_t v) {
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i) r = static_cast<uint16_t>(r | ((v >> i & 1) << (15 - i)));
    return r;
}

// Below this a part is not worth a thread of its own.
constexpr size_t MinRunPart = 2u << 20;

} // namespace

// A CRC register holds its remainder reflected (the power 15 - i in bit i);
// the CRC of A then B is A's remainder times x^(8n), plus B's.
uint16_t JoinLameCRCs(uint16_t a, uint64_t n, uint16_t b) {
    if (a == 0) return b;
    return static_cast<uint16_t>(Reflect(MultiplyModP(Reflect(a), ShiftFactor(n))) ^ b);
}

uint16_t LameCRCOfRun(const uint8_t* p, size_t n, unsigned threads) {
    const size_t parts = std::min<size_t>(std::max(threads, 1u), n / MinRunPart);
    if (parts <= 1) return LameCRC(p, n);
    const size_t part = n / parts;
    std::vector<uint16_t> crcs(parts);
    const auto length = [&](size_t k) { return k + 1 == parts ? n - k * part : part; };
    RunInParts(parts, [&](size_t k) { crcs[k] = LameCRC(p + k * part, length(k)); });
    uint16_t crc = 0;
    for (size_t k = 0; k < parts; ++k) crc = JoinLameCRCs(crc, length(k), crcs[k]);
    return crc;
}

uint16_t LameCRC(const uint8_t* p, size_t n, uint16_t crc) {
#ifdef MIVELO_FOLDED_CRC
    // Below a few blocks the table is as quick and needs no setup.
    if (n >= 256 && HasCarrylessMultiply()) return FoldedCRC(p, n, crc);
#endif
    return LameCRCByTable(p, n, crc);
}

} // namespace mivelo
