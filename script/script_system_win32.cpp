/*
 * Provides the script reader's system services through the Win32 API: environment expansion, the
 * Program Files folder from the registry, and process environment variables.
 */
#include <windows.h>

#include <cstring>

#include "script/script_system.h"

static void CopyCut(const char* text, char* out, size_t outSize) {
  size_t n = std::strlen(text);
  if (n >= outSize) n = outSize - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

bool ExpandEnvironment(const char* text, char* out, size_t outSize) {
  DWORD n = ExpandEnvironmentStringsA(text, out, static_cast<DWORD>(outSize));
  // The call returns the size it needs including the NUL, so a value above outSize means the
  // result did not fit and 0 means failure; both leave the unexpanded text, cut to fit.
  if (n == 0 || n > outSize) {
    CopyCut(text, out, outSize);
    return false;
  }
  return true;
}

bool ReadProgramFilesDir(char* out, size_t outSize) {
  out[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  // Passing one byte less than the buffer leaves room for the NUL written below, since a stored
  // registry string need not end in one.
  DWORD type = 0, size = static_cast<DWORD>(outSize - 1);
  LONG rc = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    out[0] = 0;
    return false;
  }
  out[size < outSize ? size : outSize - 1] = 0;
  return true;
}

void SetEnvironmentValue(const char* name, const char* value) {
  SetEnvironmentVariableA(name, value);
}
