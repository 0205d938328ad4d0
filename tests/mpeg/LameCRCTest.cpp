#include "mpeg/LameCRC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace mivelo {
namespace {

// Bit at a time, first bit the lowest of each byte: shares nothing with the unit.
uint16_t ReferenceCRC(const uint8_t* p, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

TEST(LameCRC, CheckValueOfTheCatalogue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(LameCRC(digits, sizeof digits), 0xBB3D);
}

// The folded path takes long runs; every length around its block sizes, every
// alignment of the start and any value carried in from earlier bytes must give
// the bit-by-bit CRC, and splitting a run anywhere must not change it.
TEST(LameCRC, LongRunsMatchTheBitwiseCRC) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(70000);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    const size_t lengths[] = {0,   1,   15,  16,  63,  64,   65,   255,
                              256, 257, 319, 320, 321, 1000, 4096, 65536 + 13};
    for (const size_t n : lengths)
        for (const size_t start : {0, 1, 7, 15})
            for (const uint16_t carried : {0x0000, 0xFFFF, 0x1234}) {
                const uint8_t* p = bytes.data() + start;
                const uint16_t want = ReferenceCRC(p, n, carried);
                EXPECT_EQ(LameCRC(p, n, carried), want) << n << " bytes from " << start;
                EXPECT_EQ(LameCRCByTable(p, n, carried), want) << n << " bytes from " << start;
                const size_t cut = n / 3;
                EXPECT_EQ(LameCRC(p + cut, n - cut, LameCRC(p, cut, carried)), want) << n;
            }
}

// A stream fed in pieces of every size, as the writers feed frames and their
// changed heads, gives the CRC of the whole.
TEST(LameCRC, AStreamInPiecesIsTheCRCOfTheWhole) {
    std::mt19937 random(11);
    std::vector<uint8_t> bytes(40000);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    for (const size_t largest : {1, 17, 64, 100, 500, 5000}) {
        TLameCRCStream stream;
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t n = std::min(bytes.size() - at, size_t{random() % (largest + 1)});
            stream.Add(bytes.data() + at, n);
            at += n;
            if (random() % 7 == 0) {
                EXPECT_EQ(stream.Value(), ReferenceCRC(bytes.data(), at, 0)) << at << " bytes";
            }
        }
        EXPECT_EQ(stream.Value(), ReferenceCRC(bytes.data(), bytes.size(), 0)) << largest;
    }
    EXPECT_EQ(TLameCRCStream{}.Value(), 0);
    // Empty pieces, with or without bytes, change nothing.
    TLameCRCStream empty;
    empty.Add(bytes.data(), 3);
    empty.Add(nullptr, 0);
    empty.Add(bytes.data(), 0);
    EXPECT_EQ(empty.Value(), ReferenceCRC(bytes.data(), 3, 0));
}

// Long runs shared out over threads, and runs joined into a stream between
// small pieces, give the CRC of the whole.
TEST(LameCRC, RunsOnThreadsJoinToTheCRCOfTheWhole) {
    std::mt19937 random(5);
    std::vector<uint8_t> bytes((9u << 20) + 77);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    const uint16_t whole = ReferenceCRC(bytes.data(), bytes.size(), 0);
    for (const unsigned threads : {1u, 2u, 3u, 8u})
        EXPECT_EQ(LameCRCOfRun(bytes.data(), bytes.size(), threads), whole) << threads;
    TLameCRCStream stream;
    stream.Add(bytes.data(), 100);
    stream.AddRun(bytes.data() + 100, (5u << 20), 4);
    stream.Add(bytes.data() + 100 + (5u << 20), 1000);
    stream.AddRun(bytes.data() + 1100 + (5u << 20), bytes.size() - 1100 - (5u << 20), 3);
    EXPECT_EQ(stream.Value(), whole);
    EXPECT_EQ(JoinLameCRCs(0, 12, 0x1234), 0x1234);
}

TEST(LameCRC, ZerosAndOnesThroughTheFold) {
    for (const uint8_t fill : {0x00, 0xFF}) {
        const std::vector<uint8_t> bytes(5000, fill);
        EXPECT_EQ(LameCRC(bytes.data(), bytes.size(), 0x8001),
                  ReferenceCRC(bytes.data(), bytes.size(), 0x8001));
    }
}

} // namespace
} // namespace mivelo
