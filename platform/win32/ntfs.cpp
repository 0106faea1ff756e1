// Security descriptors, the privileges they need, and short (8.3) aliases
// on Windows.
#include <windows.h>
#include "platform/platform.h"

namespace {

bool securityPrivilegeHeld = false;
bool privilegesTried = false;

void EnableOnePrivilege(HANDLE token, const char* privilege, bool* held) {
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, privilege, &privileges.Privileges[0].Luid)) return;
  // AdjustTokenPrivileges succeeds also when it assigned nothing; the last
  // error tells whether every privilege was assigned.
  if (AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS &&
      held != nullptr)
    *held = true;
}

void EnableBackupPrivileges() {
  if (privilegesTried) return;
  privilegesTried = true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  EnableOnePrivilege(token, "SeSecurityPrivilege", &securityPrivilegeHeld);
  EnableOnePrivilege(token, "SeRestorePrivilege", nullptr);
  CloseHandle(token);
}

void CopyBounded(char* out, const char* in, int size) {
  int i = 0;
  for (; i < size - 1 && in[i] != 0; i++) out[i] = in[i];
  out[i] = 0;
}

}  // namespace

bool OsHasSecurityAndStreams() { return OsIsNtFamily(); }

bool OsSetFileSecurity(const char* name, const WChar* wide, const void* descriptor) {
  EnableBackupPrivileges();
  SECURITY_INFORMATION information = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                     DACL_SECURITY_INFORMATION;
  if (securityPrivilegeHeld) information |= SACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
  if (OsUseWide(wide)) return SetFileSecurityW(reinterpret_cast<LPCWSTR>(wide), information, sd) != 0;
  return SetFileSecurityA(name, information, sd) != 0;
}

bool OsFindShortAlias(const char* name, const WChar* wide, char* longName, char* shortName) {
  longName[0] = shortName[0] = 0;
  if (OsUseWide(wide)) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(reinterpret_cast<LPCWSTR>(wide), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    if (WideCharToMultiByte(CP_ACP, 0, data.cFileName, -1, longName, OsLongNameRoom, nullptr, nullptr) == 0)
      longName[0] = 0;
    if (WideCharToMultiByte(CP_ACP, 0, data.cAlternateFileName, -1, shortName, OsShortNameRoom, nullptr,
                            nullptr) == 0)
      shortName[0] = 0;
    return true;
  }
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(name, &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  CopyBounded(longName, data.cFileName, OsLongNameRoom);
  CopyBounded(shortName, data.cAlternateFileName, OsShortNameRoom);
  return true;
}
