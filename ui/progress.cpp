#include "ui/progress.h"

int ProgressPercent(int64_t total, int64_t done) {
  // Deliberately 32-bit: the bar works on the low halves of the counts.
  uint32_t t = static_cast<uint32_t>(total);
  uint32_t d = static_cast<uint32_t>(done);
  if (d > 1000000) {
    d >>= 8;
    t >>= 8;
  }
  if (t == 0) return 0;
  if (d > t) return 100;
  return static_cast<int>(d * 100 / t);
}
