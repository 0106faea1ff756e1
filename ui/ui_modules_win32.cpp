/*
 * Loads the two rich edit libraries from the system folder, initialises the common controls and
 * takes the shell allocator, holding them in file-level handles until FreeUiModules releases them.
 * The handles start out null, so ShellAllocator gives null before InitUiModules, and FreeUiModules
 * skips any load that failed.
 */
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>

#include "ui/ui_modules.h"

namespace {
HMODULE richEdit1;
HMODULE richEdit2;
IMalloc* shellAllocator;
}  // namespace

void* LoadSystemLibrary(const char* name) {
  char path[MAX_PATH + 32];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  size_t nameLength = std::strlen(name);
  // A name that would not fit behind the folder and its separator gives null, never a cut path.
  if (n == 0 || n >= MAX_PATH || n + 1 + nameLength >= sizeof(path)) return nullptr;
  if (path[n - 1] != '\\') path[n++] = '\\';
  std::memcpy(path + n, name, nameLength + 1);
  return LoadLibraryA(path);
}

void InitUiModules() {
  richEdit1 = static_cast<HMODULE>(LoadSystemLibrary("riched32.dll"));
  richEdit2 = static_cast<HMODULE>(LoadSystemLibrary("riched20.dll"));
  InitCommonControls();
  // InitCommonControlsEx is looked up at run time, so a system without it keeps the plain
  // initialisation above.
  HMODULE comctl = static_cast<HMODULE>(LoadSystemLibrary("COMCTL32.DLL"));
  if (comctl != nullptr) {
    typedef BOOL(WINAPI * InitEx)(const INITCOMMONCONTROLSEX*);
    InitEx initEx = reinterpret_cast<InitEx>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
    if (initEx != nullptr) {
      INITCOMMONCONTROLSEX controls;
      controls.dwSize = 8;
      controls.dwICC = 0x7FF;
      initEx(&controls);
    }
    FreeLibrary(comctl);
  }
  if (SHGetMalloc(&shellAllocator) != S_OK) shellAllocator = nullptr;
}

void FreeUiModules() {
  if (richEdit1 != nullptr) FreeLibrary(richEdit1);
  if (richEdit2 != nullptr) FreeLibrary(richEdit2);
  richEdit1 = richEdit2 = nullptr;
  if (shellAllocator != nullptr) shellAllocator->Release();
  shellAllocator = nullptr;
}

IMalloc* ShellAllocator() { return shellAllocator; }
