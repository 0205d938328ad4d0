#include "edit/ByteDigest.h"

#include <bit>
#include <cstring>

namespace mivelo {

namespace {

uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xFF51AFD7ED558CCDull;
}

} // namespace

uint64_t DigestValue(uint64_t h, uint64_t v) {
    return Mix(h, v);
}

// Four lanes of 8 bytes go through their multiplications side by side, so
// that the digests of a one-hour file cost less than its save. The length is
// mixed in on its own: a short tail and a longer one must not meet.
uint64_t DigestBytes(uint64_t h, const uint8_t* p, size_t n) {
    constexpr uint64_t K = 0x9FB21C651E98DF25ull;
    uint64_t a = h, b = h ^ 0x243F6A8885A308D3ull, c = h ^ 0x13198A2E03707344ull,
             d = h ^ 0xA4093822299F31D0ull;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t v[4];
        std::memcpy(v, p + i, 32);
        a = std::rotl((a ^ v[0]) * K, 29);
        b = std::rotl((b ^ v[1]) * K, 29);
        c = std::rotl((c ^ v[2]) * K, 29);
        d = std::rotl((d ^ v[3]) * K, 29);
    }
    h = Mix(Mix(a, b), Mix(c, d));
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        h = Mix(h, v);
    }
    uint64_t tail = 0;
    if (n > i) std::memcpy(&tail, p + i, n - i);
    return Mix(Mix(h, tail), uint64_t{n});
}

} // namespace mivelo
