// Copying permissions and telling whether two names reach one file: used
// by zetpack only, kept apart so that the module,
// which links the rest of this folder, does not import what they call.
#include <windows.h>
#include "platform/platform.h"

namespace {
inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
}  // namespace

bool OsCopyPermissions(const char*, const WChar*, const char*, const WChar*) { return true; }

namespace {
bool FileIdentity(const char* name, const WChar* wide, BY_HANDLE_FILE_INFORMATION* info) {
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = OsUseWide(wide)
                 ? CreateFileW(W(wide), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                 : CreateFileA(name, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}
}  // namespace

bool OsSameFile(const char* a, const WChar* aWide, const char* b, const WChar* bWide) {
  BY_HANDLE_FILE_INFORMATION one, two;
  if (!FileIdentity(a, aWide, &one) || !FileIdentity(b, bWide, &two)) return false;
  return one.dwVolumeSerialNumber == two.dwVolumeSerialNumber && one.nFileIndexHigh == two.nFileIndexHigh &&
         one.nFileIndexLow == two.nFileIndexLow;
}
