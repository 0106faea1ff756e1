// Times as the writer stores them: the DOS date/time of the header and the
// extended-times block with sub-second fractions.
#pragma once
#include <cstdint>

// A broken-down local time; year 0 means "not set".
struct PackTime {
  uint32_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  uint32_t hour = 0;
  uint32_t minute = 0;
  uint32_t second = 0;
  uint32_t fraction = 0;  // 100-nanosecond units, 0 to 9999999
};

// The 32-bit DOS date/time; years outside 1980..2107 are clamped to the
// nearest representable moment.  Odd seconds round down (the extended block
// carries the lost second).
uint32_t PackDosTime(const PackTime& time);

// The four times of an entry in the order the extended block stores them:
// modification, creation, last access, archiving.  Unset times (year 0) are
// not stored.
struct PackTimes {
  PackTime modified;
  PackTime created;
  PackTime accessed;
  PackTime archived;
};

// Writes the extended-times block (flags, then per present time its DOS time,
// except for the modification time, and its fraction bytes).  Returns the
// bytes written (at most 2 + 3 + 3 * 7 = 26), or 0 when no time is set.
int PackExtendedTimes(const PackTimes& times, uint8_t* out);
