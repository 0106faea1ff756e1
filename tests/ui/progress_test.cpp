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
