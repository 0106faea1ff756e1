// Process entry of the installer module.
#include <windows.h>

#include "driver/installer.h"

// The process is protected before anything else: system DLLs load only from
// the system folder, never from the folder the installer was started from
// (where a download folder may hold planted DLLs).
static void RestrictDllSearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  typedef BOOL(WINAPI * SetDefaultDirs)(DWORD);
  typedef BOOL(WINAPI * SetDllDir)(LPCSTR);
  // Present from Windows 8 (and Windows 7 with KB2533623).
  SetDefaultDirs setDefault =
      reinterpret_cast<SetDefaultDirs>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault != nullptr && setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */)) return;
  // Older systems: at least take the current folder out of the search.
  SetDllDir setDir = reinterpret_cast<SetDllDir>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDir != nullptr) setDir("");
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearch();
  InstallerMain();
}
