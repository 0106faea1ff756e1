// Process entry of the installer module.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH];
  GetModuleFileNameA(instance, path, sizeof(path));
  return 0;
}
