// Local archive time to the system's UTC file time.
#include "base/archive_time.h"
#include "platform/platform.h"

bool ToFileTime(const ArchiveTime& time, uint64_t* fileTime) {
  OsSystemTime st;
  st.year = uint16_t(time.year);
  st.month = uint16_t(time.month);
  st.dayOfWeek = 0;
  st.day = uint16_t(time.day);
  st.hour = uint16_t(time.hour);
  st.minute = uint16_t(time.minute);
  st.second = uint16_t(time.second);
  st.milliseconds = 0;
  uint64_t local;
  // A year above 65535 is rejected first, because the 16-bit field keeps only the low bits and
  // would pass as another year.
  if (time.year > 0xFFFF || !OsSystemTimeToFileTime(st, &local)) return false;
  // The fraction is added while the value is still local, in the file time's 100 ns units.
  local += time.fraction;
  return OsLocalFileTimeToFileTime(local, fileTime);
}
