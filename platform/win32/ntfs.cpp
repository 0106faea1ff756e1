// Security descriptors, the privileges they need, and short (8.3) aliases
// on Windows.
#include <windows.h>
#include <cwchar>
#include "platform/platform.h"

namespace {

// Set only when SeSecurityPrivilege was enabled; OsSetFileSecurity then also writes the SACL.
bool securityPrivilegeHeld = false;
// The privileges are tried once per process; later calls return at once, even when the first try
// failed.
bool privilegesTried = false;

// Enables one named privilege on the token; held becomes true only when it was really assigned,
// and a null held just tries.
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

// Copies at most size-1 characters and always terminates: size 4 and "LONGNAME" give "LON".
void CopyBounded(char* out, const char* in, int size) {
  int i = 0;
  for (; i < size - 1 && in[i] != 0; i++) out[i] = in[i];
  out[i] = 0;
}

}  // namespace

// The test switch has no effect here: the system decides.
void OsTestPretendNtfs(bool) {}

int OsTestLastSecurity(const uint8_t** descriptor) {
  *descriptor = nullptr;
  return 0;
}

// Answers by system family alone; the volume is not asked.
bool OsHasSecurityAndStreams() { return OsIsNtFamily(); }

bool OsSetFileSecurity(const char* name, const WChar* wide, const void* descriptor) {
  EnableBackupPrivileges();
  SECURITY_INFORMATION information = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                     DACL_SECURITY_INFORMATION;
  // Writing the SACL needs SeSecurityPrivilege, so it is requested only when that privilege was
  // enabled.
  if (securityPrivilegeHeld) information |= SACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
  if (OsUseWide(wide)) return SetFileSecurityW(reinterpret_cast<LPCWSTR>(wide), information, sd) != 0;
  return SetFileSecurityA(name, information, sd) != 0;
}

// Reads owner, group and DACL, not the SACL. Returns the descriptor's length on success, the size
// needed when the buffer is too small (size 0 with a 120-byte descriptor gives 120), else 0.
int OsGetFileSecurity(const char* name, const WChar* wide, void* buffer, int size) {
  SECURITY_INFORMATION information = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                     DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  BOOL ok = OsUseWide(wide) ? GetFileSecurityW(reinterpret_cast<LPCWSTR>(wide), information, buffer, size, &needed)
                            : GetFileSecurityA(name, information, buffer, size, &needed);
  if (ok) return static_cast<int>(GetSecurityDescriptorLength(buffer));
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > 0 ? static_cast<int>(needed) : 0;
}

// The stream enumeration exists from Windows Vista on: looked up at run time.
bool OsListStreams(const char* name, const WChar* wide, OsStreamVisitor visit, void* context) {
  typedef HANDLE(WINAPI * FindFirst)(LPCWSTR, int, void*, DWORD);
  typedef BOOL(WINAPI * FindNext)(HANDLE, void*);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  FindFirst findFirst = reinterpret_cast<FindFirst>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "FindFirstStreamW")));
  FindNext findNext = reinterpret_cast<FindNext>(reinterpret_cast<void*>(GetProcAddress(kernel, "FindNextStreamW")));
  if (findFirst == nullptr || findNext == nullptr) return false;
  WCHAR path[1024];
  if (OsUseWide(wide)) {
    // A longer name is cut to 1023 units and terminated.
    lstrcpynW(path, reinterpret_cast<LPCWSTR>(wide), 1024);
  } else if (MultiByteToWideChar(CP_ACP, 0, name, -1, path, 1024) == 0) {
    return false;
  }
  // Laid out as the standard stream record: the stream's size, then its name.
  struct {
    LARGE_INTEGER size;
    WCHAR name[MAX_PATH + 36];
  } data;
  HANDLE find = findFirst(path, 0, &data, 0);  // FindStreamInfoStandard
  // A file with no streams to list reports ERROR_HANDLE_EOF, taken as success with nothing
  // visited.
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_HANDLE_EOF;
  do {
    // "::$DATA" is the file's own content; others read ":name:$DATA".
    WCHAR* type = data.name[0] == L':' ? wcschr(data.name + 1, L':') : nullptr;
    // Skips the unnamed stream and any type other than $DATA; continue still reaches findNext. For
    // ":zone:$DATA" the cut leaves ":zone" for the visitor.
    if (type == nullptr || type == data.name + 1 || lstrcmpiW(type, L":$DATA") != 0) continue;
    *type = 0;
    // A visitor returning false ends the listing early; the result is still true.
    if (!visit(context, reinterpret_cast<const WChar*>(data.name), data.size.QuadPart)) break;
  } while (findNext(find, &data));
  FindClose(find);
  return true;
}

bool OsFindShortAlias(const char* name, const WChar* wide, char* longName, char* shortName) {
  // Both are cleared first, so a failed lookup leaves them empty.
  longName[0] = shortName[0] = 0;
  if (OsUseWide(wide)) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(reinterpret_cast<LPCWSTR>(wide), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    // A failed conversion leaves an empty name rather than a partial one.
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
  // The ANSI find data is copied within each buffer's room.
  CopyBounded(longName, data.cFileName, OsLongNameRoom);
  CopyBounded(shortName, data.cAlternateFileName, OsShortNameRoom);
  return true;
}
