// Security descriptors, streams and short aliases exist only on NTFS under
// Windows; here the archive's records of them are skipped, as on a Windows
// that is not of the NT family.  Nothing is asked of the system, so the last
// error stays as it was.
#include "platform/platform.h"

bool OsHasSecurityAndStreams() { return false; }

bool OsSetFileSecurity(const char*, const WChar*, const void*) { return false; }

bool OsFindShortAlias(const char*, const WChar*, char* longName, char* shortName) {
  longName[0] = shortName[0] = 0;
  return false;
}
