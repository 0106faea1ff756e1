// ReplaceByName, kept apart from the other by-name operations: only zetpack
// replaces files, and the module should not import what it needs.
#include "base/disk_file.h"

bool ReplaceByName(const char* oldName, const WChar* oldWide, const char* newName, const WChar* newWide) {
  if (FaultHookHit(FaultRename)) {
    OsSetLastError(OsErrorAccessDenied);
    return false;
  }
  return OsReplaceFile(oldName, oldWide, newName, newWide);
}
