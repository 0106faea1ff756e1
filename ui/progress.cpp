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

void SetProgress::Reset(int64_t sizeOfSet) {
  setTotal = sizeOfSet;
  base = lastTotal = lastDone = 0;
  shown = 0;
}

int SetProgress::Update(int64_t total, int64_t done) {
  // A position far below the last one is the start of the next volume:
  // within a volume the position only grows.
  if (lastTotal > 0 && done < lastDone / 2) base += lastTotal;
  lastTotal = total;
  lastDone = done;
  int64_t at = base + done;
  int64_t whole = setTotal > base + total ? setTotal : base + total;
  if (whole <= 0) return shown;
  if (at > whole) at = whole;
  // Counts of 64 bits: sets beyond 4 GiB do not wrap.
  int64_t percent = whole < INT64_MAX / 100 ? at * 100 / whole : at / (whole / 100);
  if (percent > 99) percent = 99;  // full only once the run has ended well
  if (percent > shown) shown = static_cast<int>(percent);
  return shown;
}
