// A fast 64-bit digest of bytes for comparing a source with its output in one
// run; not stored anywhere and not meant to withstand a chosen collision.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mivelo {

// Continues the digest h over n bytes; digests of pieces chain in order.
uint64_t DigestBytes(uint64_t h, const uint8_t* p, size_t n);
// Continues the digest h with one number.
uint64_t DigestValue(uint64_t h, uint64_t v);

} // namespace mivelo
