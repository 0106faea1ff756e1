#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "unpack/ppm_memory.h"
#include "unpack/ppm_decoder.h"

namespace {

TEST(PpmMemory, BlockSizesAndIndexLookup) {
  PpmMemory m;
  const int expected[38] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24, 28,  32,  36,  40,  44,  48,  52,
                            56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
  for (int i = 0; i < 38; i++) EXPECT_EQ(m.unitsForIndex[i], expected[i]) << i;
  for (int n = 1; n <= 128; n++) {
    int i = m.indexForUnits[n - 1];
    EXPECT_GE(m.unitsForIndex[i], n);
    if (i > 0) {
      EXPECT_LT(m.unitsForIndex[i - 1], n);
    }
  }
}

TEST(PpmMemory, OneMegabyteLayout) {
  PpmMemory m;
  ASSERT_TRUE(m.StartMemory(1));
  m.InitMemory();
  EXPECT_EQ(m.heapSize, 1048576u);
  EXPECT_EQ(m.unitsStart, 131128u);
  EXPECT_EQ(m.highFree - m.lowFree, 917448u);
  EXPECT_EQ(m.highFree, m.heapSize);
  EXPECT_EQ(m.heapEnd, 1048576u / 12 * 12);
  EXPECT_EQ(m.textPos, 0u);
}

TEST(PpmMemory, SameSizeKeepsTheAllocationAndItsContents) {
  PpmMemory m;
  ASSERT_TRUE(m.StartMemory(2));
  uint8_t* first = m.heap;
  first[100] = 0x5A;
  ASSERT_TRUE(m.StartMemory(2));
  EXPECT_EQ(m.heap, first);
  EXPECT_EQ(m.heap[100], 0x5A);
  ASSERT_TRUE(m.StartMemory(1));
  EXPECT_EQ(m.heapSize, 1048576u);
  m.StopMemory();
  EXPECT_EQ(m.heapSize, 0u);
  EXPECT_EQ(m.heap, nullptr);
}

TEST(PpmMemory, AllocationTakesWholeBlocksFromBothEnds) {
  PpmMemory m;
  ASSERT_TRUE(m.StartMemory(1));
  m.InitMemory();
  uint32_t low = m.lowFree, high = m.highFree;
  uint32_t a = m.AllocUnits(5);  // a 6-unit block
  EXPECT_EQ(a, low);
  EXPECT_EQ(m.lowFree, low + 6 * 12);
  uint32_t c = m.AllocContext();
  EXPECT_EQ(c, high - 12);
  m.FreeUnits(a, 5);
  EXPECT_EQ(m.freeLists[4], a);
  EXPECT_EQ(m.AllocUnits(6), a);  // popped from the list of its size
  // Growing 2 -> 3 units moves the block (index 1 -> 2) and frees the old one.
  uint32_t b = m.AllocUnits(2);
  memset(m.heap + b, 0x33, 24);
  uint32_t moved = m.ExpandUnits(b, 2);
  EXPECT_NE(moved, b);
  EXPECT_EQ(m.heap[moved + 23], 0x33);
  EXPECT_EQ(m.freeLists[1], b);
  // 3 -> 4 units needs a new block; 5 -> 6 units does not.
  uint32_t s6 = m.AllocUnits(5);
  EXPECT_EQ(m.ExpandUnits(s6, 5), s6);
}

TEST(PpmMemory, ShrinkSplitsWhenNoSmallerBlockIsFree) {
  PpmMemory m;
  ASSERT_TRUE(m.StartMemory(1));
  m.InitMemory();
  uint32_t big = m.AllocUnits(128);
  EXPECT_EQ(m.ShrinkUnits(big, 128, 1), big);
  // The 127 units behind it: 124 (index 36), then 3 (index 2).
  EXPECT_EQ(m.freeLists[36], big + 12);
  EXPECT_EQ(m.freeLists[2], big + 125 * 12);
  // With a block of the new size free, the content moves there.
  uint32_t one = m.AllocUnits(1);  // takes a fresh unit from the gap
  uint32_t eight = m.AllocUnits(8);
  m.heap[eight] = 0x77;
  m.FreeUnits(one, 1);
  EXPECT_EQ(m.ShrinkUnits(eight, 8, 1), one);
  EXPECT_EQ(m.heap[one], 0x77);
  EXPECT_EQ(m.freeLists[5], eight);
}

TEST(PpmMemory, ShortageGluesNeighbouringFreeBlocks) {
  PpmMemory m;
  ASSERT_TRUE(m.StartMemory(1));
  m.InitMemory();
  // Fill the units area with 1-unit blocks, free every one, then ask for a
  // 128-unit block: only merging the neighbours can give it.
  std::vector<uint32_t> blocks;
  for (;;) {
    uint32_t b = m.AllocUnits(1);
    if (m.lowFree == m.highFree) {
      blocks.push_back(b);
      break;
    }
    blocks.push_back(b);
  }
  for (uint32_t b : blocks) m.FreeUnits(b, 1);
  uint32_t big = m.AllocUnits(128);
  EXPECT_NE(big, 0u);
  EXPECT_GE(big, m.unitsStart);
  EXPECT_EQ(m.glueCountdown, 255);
  // Splitting a larger list's block serves the next requests without a merge.
  EXPECT_NE(m.AllocUnits(3), 0u);
  EXPECT_EQ(m.glueCountdown, 255);
}

TEST(PpmMemory, ExhaustedUnitsTakeTheTopOfTheTextAreaThenFail) {
  PpmMemory m;
  ASSERT_TRUE(m.StartMemory(1));
  m.InitMemory();
  while (m.AllocUnits(128) != 0 && m.unitsStart == 131128u) {
  }
  // The text area lent its top; eventually nothing is left.
  EXPECT_LT(m.unitsStart, 131128u);
  int guard = 0;
  while (m.AllocUnits(128) != 0) ASSERT_LT(++guard, 2000);
  EXPECT_LE(m.unitsStart - m.textPos, 128u * 12);
}

TEST(RangeDecoder, NormalizeNarrowsARangeThatStraddlesATopByteBoundary) {
  RangeDecoder d;
  static const uint8_t bytes[] = {0xAB};
  struct One {
    static uint8_t Read(void*) { return bytes[0]; }
  };
  d.source.read = One::Read;
  d.low = 0x12FFFF00u;
  d.range = 0x7FFF;
  d.code = 0x13000000u;
  d.Normalize();
  EXPECT_EQ(d.range, 0x10000u);
  EXPECT_EQ(d.low, 0xFFFF0000u);
  EXPECT_EQ(d.code, 0x000000ABu);
}

}  // namespace
