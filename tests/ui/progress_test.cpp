#include <gtest/gtest.h>

#include "ui/progress.h"

TEST(Progress, PercentFromLow32Bits) {
  struct Case {
    int64_t total, done;
    int percent;
  } cases[] = {
      {5120000, 2560000, 50},
      {6000000, 3000000, 49},  // after the shift: 11718 of 23437
      {0, 500, 0},
      {500, 700, 100},
      {1000, 1000, 100},
      {1000, 0, 0},
      {(int64_t{1} << 32) + 1000, 500, 50},  // only the low halves count
      {40000000, 40000000, 100},             // done * 100 stays within 32 bits after the shift
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressPercent(c.total, c.done), c.percent) << c.total << " " << c.done;
}

// Three volumes of 1000, 1000 and 500 bytes: each reports its own position
// and length.  The bar follows the whole set, never goes back when the next
// volume starts, and stays below full until the run has ended.
TEST(Progress, AcrossAVolumeSet) {
  SetProgress bar;
  bar.Reset(2500);
  EXPECT_EQ(bar.Update(1000, 100), 4);
  EXPECT_EQ(bar.Update(1000, 990), 39);
  EXPECT_EQ(bar.Update(1000, 30), 41);   // the second volume starts
  EXPECT_EQ(bar.Update(1000, 1000), 80);
  EXPECT_EQ(bar.Update(500, 20), 80);    // the third
  EXPECT_EQ(bar.Update(500, 500), 99);   // the end of the data: not full yet
  // A set whose size is not known (a volume was missing at the start):
  // the bar keeps its place when the estimate grows.
  bar.Reset(0);
  EXPECT_EQ(bar.Update(1000, 900), 90);
  EXPECT_EQ(bar.Update(1000, 100), 90);  // the next volume: 1100 of 2000 would be 55
  EXPECT_EQ(bar.Update(1000, 1990 - 1000), 99);
  // Beyond 4 GiB the counts do not wrap.
  bar.Reset(int64_t{6} << 30);
  EXPECT_EQ(bar.Update(int64_t{6} << 30, int64_t{5} << 30), 83);
  // A fresh run starts from the start.
  bar.Reset(100);
  EXPECT_EQ(bar.Update(100, 10), 10);
}
