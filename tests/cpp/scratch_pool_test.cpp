// The pool of large blocks: a block given back serves the next request of
// its size class, and what it keeps never exceeds its bound, however the
// sizes asked for change.
#include "regions/scratch_pool.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "regions/column_allocator.hpp"

namespace capsift::regions {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

class ScratchPoolTest : public testing::Test {
 protected:
  void SetUp() override { ScratchPool::release(); }
  void TearDown() override { ScratchPool::release(); }
};

TEST_F(ScratchPoolTest, AGivenBackBlockServesTheNextRequestOfItsClass) {
  struct Case {
    std::size_t first, second;  // bytes asked for, one after the other
    bool same;                  // whether the second gets the first's block
  };
  const Case cases[] = {
      {3 * kMiB, 3 * kMiB, true},
      {3 * kMiB, 4 * kMiB, true},   // both in the 4 MiB class
      {5 * kMiB, 8 * kMiB, true},   // a huge-page block, 8 MiB class
      {3 * kMiB, 5 * kMiB, false},  // 4 and 8 MiB classes
      {ScratchPool::kSmallestBytes, ScratchPool::kSmallestBytes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    void* a = ScratchPool::take(c.first);
    std::memset(a, 1, c.first);  // the whole request is usable
    ScratchPool::give(a, c.first);
    EXPECT_GT(ScratchPool::retained(), 0u);
    void* b = ScratchPool::take(c.second);
    std::memset(b, 2, c.second);
    EXPECT_EQ(a == b, c.same);
    ScratchPool::give(b, c.second);
    ScratchPool::release();
    EXPECT_EQ(ScratchPool::retained(), 0u);
  }
}

TEST_F(ScratchPoolTest, SmallAndHugeBlocksAreNeverKept) {
  for (const std::size_t bytes : {std::size_t{64}, ScratchPool::kSmallestBytes - 1, ScratchPool::kRetainBytes + 1}) {
    void* p = ScratchPool::take(bytes);
    std::memset(p, 0, bytes);
    ScratchPool::give(p, bytes);
    EXPECT_EQ(ScratchPool::retained(), 0u) << bytes;
  }
}

TEST_F(ScratchPoolTest, KeepsAtMostItsBoundAndTheNewestBlocks) {
  // Many blocks of changing classes come back at once: the pool stays
  // within its bound, and the block given back last is among those kept.
  std::vector<std::pair<void*, std::size_t>> held;
  for (std::size_t k = 0; k < 90; ++k) {
    const std::size_t bytes = (1 + k % 11) * kMiB;
    held.emplace_back(ScratchPool::take(bytes), bytes);
  }
  for (const auto& [p, bytes] : held) {
    ScratchPool::give(p, bytes);
    EXPECT_LE(ScratchPool::retained(), ScratchPool::kRetainBytes);
  }
  const auto& [last, last_bytes] = held.back();
  void* again = ScratchPool::take(last_bytes);
  EXPECT_EQ(again, last);
  ScratchPool::give(again, last_bytes);
}

TEST_F(ScratchPoolTest, VectorsOfTheAllocatorGiveTheirStorageToThePool) {
  {
    ScratchVector<double> column(1'000'000, 0.5);
  }
  EXPECT_EQ(ScratchPool::retained(), 8 * kMiB);  // 8 MB of doubles, in the 8 MiB class
}

}  // namespace
}  // namespace capsift::regions
