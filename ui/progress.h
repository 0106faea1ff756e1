// The percentage shown by the progress bar.
#pragma once
#include <cstdint>

// From the low 32 bits of both counts (unsigned): above 1000000 done, both
// are shifted right by 8 first; 0 when total is then 0, 100 when done
// exceeds total, else done * 100 / total in 32-bit arithmetic.
int ProgressPercent(int64_t total, int64_t done);
