// The records a batch of changes gathers: each change's target, the bytes it
// replaces and the new ones, in order, as the journal stores them.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "edit/SaveJournalChanges.h"

namespace mivelo {
namespace {

struct TPut {
    uint64_t Target;
    uint32_t Count;
};

TEST(ChangeBatch, RecordsHoldEachChangeWithTheBytesItReplacesInOrder) {
    std::vector<uint8_t> view(10000);
    std::iota(view.begin(), view.end(), uint8_t{0});
    // Sizes about those of a frame's changed head, one byte, and longer
    // ones; the same place twice.
    const TPut puts[] = {{0, 1}, {17, 7}, {100, 64}, {100, 3}, {5000, 4096}, {9999, 1}};
    size_t room = 0;
    for (const TPut& p : puts) room += TChangeBatch::RecordBytes(p.Count);
    TChangeBatch batch(view.data());
    batch.Reserve(room);
    const uint8_t* const reserved = batch.Records().data();
    for (const TPut& p : puts) {
        std::vector<uint8_t> now(p.Count);
        for (uint32_t i = 0; i < p.Count; ++i) now[i] = static_cast<uint8_t>(~view[p.Target + i]);
        batch.Put(p.Target, now.data(), p.Count);
    }
    // The room reserved for them is where they are: never grown by copying.
    EXPECT_EQ(batch.Records().data(), reserved);
    EXPECT_EQ(batch.Records().size(), room);
    ASSERT_EQ(batch.Count(), std::size(puts));
    size_t k = 0;
    batch.ForEach([&](uint64_t target, const uint8_t* old, const uint8_t* now, uint32_t count) {
        ASSERT_LT(k, std::size(puts));
        EXPECT_EQ(target, puts[k].Target) << "record " << k;
        ASSERT_EQ(count, puts[k].Count) << "record " << k;
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(old[i], view[target + i]) << "record " << k << ", byte " << i;
            ASSERT_EQ(now[i], static_cast<uint8_t>(~view[target + i])) << "record " << k;
        }
        ++k;
    });
    EXPECT_EQ(k, std::size(puts));
}

} // namespace
} // namespace mivelo
