#include "base/LargeBlockAllocator.h"

#include <cstdint>
#include <sys/mman.h>

namespace mivelo {

namespace {

size_t RoundedUp(size_t bytes) {
    return (bytes + LargeBlockBytes - 1) / LargeBlockBytes * LargeBlockBytes;
}

} // namespace

void* AllocateBigBlock(size_t bytes) {
    const size_t size = RoundedUp(bytes);
    // One block more than needed, so that an aligned stretch lies within;
    // what lies before and after it is given back at once.
    const size_t mapped = size + LargeBlockBytes;
    if (size < bytes || mapped < size) throw std::bad_alloc();
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + LargeBlockBytes - 1) & ~(uintptr_t{LargeBlockBytes} - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const uintptr_t end = start + mapped;
    if (end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    auto* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // Only a hint: where the system has no huge pages the small ones serve.
    ::madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
}

void FreeBigBlock(void* block, size_t bytes) {
    ::munmap(block, RoundedUp(bytes));
}

} // namespace mivelo
