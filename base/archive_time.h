// ArchiveTime: a broken-down local time as archives store it, and its
// conversion to the system's UTC file time.  The archive reader adds the DOS
// and extended-time conversions; the disk-file wrapper needs only this much.
#pragma once
#include <cstdint>

struct ArchiveTime {
  uint32_t year = 0;  // full year; 0 = not set
  uint32_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t fraction = 0;  // 100 ns units, 0..9999999
  uint32_t weekDay = 0;   // 0 = Sunday (FromFileTime only)
  uint32_t yearDay = 0;   // 0-based (FromFileTime only)
};

// Local time to FILETIME (UTC): SYSTEMTIME -> FILETIME, plus the fraction,
// then local to UTC.  False when the fields are not a valid time.
bool ToFileTime(const ArchiveTime& time, uint64_t* fileTime);
