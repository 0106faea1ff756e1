// The libraries the dialogs need (rich edit, common controls) and the shell
// allocator, loaded once at start and released at the end.  Windows only.
#pragma once

struct IMalloc;

// Loads a system library by its full path in the system folder, never
// through the search path (a DLL planted next to the installer is ignored).
void* LoadSystemLibrary(const char* name);

void InitUiModules();
void FreeUiModules();
IMalloc* ShellAllocator();  // null when the shell gave none
