#include "base/LargeBlockAllocator.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "mpeg/FileModel.h"

namespace mivelo {
namespace {

bool OnBlockBoundary(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % LargeBlockBytes == 0;
}

TEST(LargeBlockAllocator, TablesGrowAcrossTheBlockSizeAndKeepTheirEntries) {
    // From a few entries on the heap to a long file's table in big blocks,
    // growing as the scanner grows it, and copied as sessions copy models.
    TFrameTable table(16);
    const size_t entries = 3 * LargeBlockBytes / sizeof(TFrameInfo) + 7;
    for (size_t k = 0; k < entries; ++k) {
        if (k >= table.size()) table.resize(table.size() * 2);
        table[k].Offset = static_cast<uint32_t>(k * 417);
        table[k].Energy = static_cast<int32_t>(k);
    }
    ASSERT_GE(table.capacity() * sizeof(TFrameInfo), LargeBlockBytes);
    EXPECT_TRUE(OnBlockBoundary(table.data()));
    const TFrameTable copy = table;
    EXPECT_TRUE(OnBlockBoundary(copy.data()));
    for (size_t k = 0; k < entries; ++k) {
        ASSERT_EQ(copy[k].Offset, k * 417) << k;
        ASSERT_EQ(copy[k].Energy, static_cast<int32_t>(k)) << k;
    }
    // Entries beyond those written are value-initialised, as in any vector.
    for (size_t k = entries; k < table.size(); ++k) ASSERT_EQ(table[k].Offset, 0u) << k;
    table.clear();
    table.shrink_to_fit();
    EXPECT_EQ(table.capacity(), 0u);
}

TEST(LargeBlockAllocator, BigBlocksAreZeroWritableAndWholeToTheirLastByte) {
    for (const size_t bytes : {LargeBlockBytes, LargeBlockBytes + 1, 5 * LargeBlockBytes - 3}) {
        auto* block = static_cast<uint8_t*>(AllocateBigBlock(bytes));
        ASSERT_TRUE(OnBlockBoundary(block));
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[bytes - 1], 0);
        block[0] = 1;
        block[bytes - 1] = 2;
        EXPECT_EQ(block[0] + block[bytes - 1], 3);
        FreeBigBlock(block, bytes);
    }
    TLargeBlockAllocator<uint64_t> allocator;
    EXPECT_THROW(static_cast<void>(allocator.allocate(static_cast<size_t>(-1) / 4)),
                 std::bad_alloc);
}

} // namespace
} // namespace mivelo
