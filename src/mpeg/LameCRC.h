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

} // namespace mivelo
