// The percentage shown by the progress bar.
#pragma once
#include <cstdint>

// From the low 32 bits of both counts (unsigned): above 1000000 done, both
// are shifted right by 8 first; 0 when total is then 0, 100 when done
// exceeds total, else done * 100 / total in 32-bit arithmetic.
int ProgressPercent(int64_t total, int64_t done);

// The bar across a whole volume set.  Each volume reports its own counts
// (done is a position in the volume file, total its length), so that a bar
// per volume would fall back to 0 when the next volume starts.  This one
// adds the volumes already read and divides by the set's size (measured
// when the run starts; 0 when unknown, then the volumes read so far
// count).  The position never goes down, and stays below 100 until the run
// has ended well (Finish).
struct SetProgress {
  int64_t setTotal = 0;
  int64_t base = 0;  // lengths of the volumes already read
  int64_t lastTotal = 0;
  int64_t lastDone = 0;
  int shown = 0;

  void Reset(int64_t sizeOfSet);
  // The position for a report of the current volume.
  int Update(int64_t total, int64_t done);
};
