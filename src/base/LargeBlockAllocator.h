// Memory for large tables (the frame table of a long file: 24 bytes a frame,
// megabytes an hour): blocks of 2 MiB and more are mapped on 2 MiB
// boundaries and offered to the system as huge pages. Touching a table of
// small pages costs a page fault for every 4 KiB, and taking it down a page
// at a time again; in huge pages an hour's table costs two faults.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace mivelo {

// Blocks from LargeBlockBytes on come from BigBlock; smaller ones from the heap.
constexpr size_t LargeBlockBytes = size_t{2} << 20;

// A zero-filled block of at least `bytes` (rounded up to LargeBlockBytes),
// aligned to LargeBlockBytes; throws std::bad_alloc when none is to be had.
void* AllocateBigBlock(size_t bytes);
void FreeBigBlock(void* block, size_t bytes);

template <class T> struct TLargeBlockAllocator {
    using value_type = T;

    TLargeBlockAllocator() = default;
    template <class U> TLargeBlockAllocator(const TLargeBlockAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (bytes < LargeBlockBytes) return std::allocator<T>().allocate(n);
        return static_cast<T*>(AllocateBigBlock(bytes));
    }
    void deallocate(T* p, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (bytes < LargeBlockBytes) return std::allocator<T>().deallocate(p, n);
        FreeBigBlock(p, bytes);
    }

    template <class U> bool operator==(const TLargeBlockAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace mivelo
