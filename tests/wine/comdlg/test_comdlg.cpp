// A stand-in for the common file dialog, for one Wine test only (Wine's own
// dialog accepts any typed name, so a caller's handling of a rejected name
// never runs there).  Built as zettestcomdlg.dll and copied as comdlg32.dll
// beside that test's own installer, which then runs with a native override
// for comdlg32; every other program keeps Wine's dialog.
//
// It exports what the module imports from the common dialogs and shows no
// window.  Each GetOpenFileNameA call appends one line to the file named by
// ZET_COMDLG_LOG:
//
//   size=76 flags=0x1080c owner="CAPTION" instance=exe max=1024
//     title="TITLE" filter=[desc][mask]... path="PATH" dir="DIR"
//
// (one line; "instance=exe" when the structure names the program's own
// module, dir="-" when no initial folder is given).  A path holding a
// character that no file name may contain fails the call with
// FNERR_INVALIDFILENAME, as the real dialog does; any other path is answered
// with the file named by ZET_COMDLG_ANSWER (no such variable: Cancel).
#define _COMDLG32_
#include <windows.h>
#include <cderr.h>
#include <commdlg.h>

#include <cstring>

namespace {

DWORD lastError = 0;

bool InvalidInName(const char* path) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != 0; ++p)
    if (*p < 32 || std::strchr("<>\"|?*", *p) != nullptr) return true;
  return false;
}

void Append(char* line, size_t size, const char* text) {
  size_t n = std::strlen(line);
  size_t len = std::strlen(text);
  if (n + len >= size) len = size - n - 1;
  std::memcpy(line + n, text, len);
  line[n + len] = 0;
}

void Log(const OPENFILENAMEA* ofn) {
  char file[MAX_PATH];
  if (GetEnvironmentVariableA("ZET_COMDLG_LOG", file, sizeof(file)) == 0) return;
  static char line[8192];
  char owner[256];
  owner[0] = 0;
  if (ofn->hwndOwner != nullptr) GetWindowTextA(ofn->hwndOwner, owner, sizeof(owner));
  wsprintfA(line, "size=%lu flags=0x%lx owner=\"%s\" instance=%s max=%lu title=\"%s\" filter=",
            ofn->lStructSize, ofn->Flags, owner,
            ofn->hInstance == GetModuleHandleA(nullptr) ? "exe" : "other", ofn->nMaxFile,
            ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : "-");
  for (const char* f = ofn->lpstrFilter; f != nullptr && *f != 0; f += std::strlen(f) + 1) {
    Append(line, sizeof(line), "[");
    Append(line, sizeof(line), f);
    Append(line, sizeof(line), "]");
  }
  Append(line, sizeof(line), " path=\"");
  Append(line, sizeof(line), ofn->lpstrFile != nullptr ? ofn->lpstrFile : "");
  Append(line, sizeof(line), "\" dir=\"");
  Append(line, sizeof(line), ofn->lpstrInitialDir != nullptr ? ofn->lpstrInitialDir : "-");
  Append(line, sizeof(line), "\"\r\n");
  HANDLE out = CreateFileA(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(out, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  CloseHandle(out);
}

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI CommDlgExtendedError() { return lastError; }

extern "C" __declspec(dllexport) BOOL WINAPI GetOpenFileNameA(OPENFILENAMEA* ofn) {
  Log(ofn);
  lastError = 0;
  if (ofn->lpstrFile != nullptr && InvalidInName(ofn->lpstrFile)) {
    lastError = FNERR_INVALIDFILENAME;
    return FALSE;
  }
  char answer[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("ZET_COMDLG_ANSWER", answer, sizeof(answer));
  if (n == 0 || n >= sizeof(answer)) return FALSE;  // Cancel
  if (ofn->lpstrFile == nullptr || n >= ofn->nMaxFile) {
    lastError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, answer, n + 1);
  const char* name = std::strrchr(answer, '\\');
  ofn->nFileOffset = static_cast<WORD>(name != nullptr ? name + 1 - answer : 0);
  const char* dot = std::strrchr(answer + ofn->nFileOffset, '.');
  ofn->nFileExtension = static_cast<WORD>(dot != nullptr ? dot + 1 - answer : 0);
  return TRUE;
}
