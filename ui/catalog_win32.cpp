// Dialog localisation on Windows: captions and control texts translated,
// the optional scale entry applied, and right-to-left layout.
#include <windows.h>

#include <cstring>

#include "base/strings.h"
#include "ui/catalog.h"

#ifndef WS_EX_LAYOUTRTL
#define WS_EX_LAYOUTRTL 0x00400000L
#endif

bool CatalogFilePath(const char* fileName, char* out, size_t outSize) {
  char module[1024];
  // A result equal to the buffer size means the path was cut off, so it is refused.
  DWORD n = GetModuleFileNameA(nullptr, module, sizeof(module));
  if (n == 0 || n >= sizeof(module)) return false;
  char* slash = std::strrchr(module, '\\');
  if (slash == nullptr) return false;
  // Keeps the folder with its trailing backslash, which fileName is then appended to.
  slash[1] = 0;
  StrCopyBounded(out, module, outSize);
  StrAppendBounded(out, fileName, outSize);
  return true;
}

// A dialog resource named RTL in the executable's own module makes the layout right-to-left
// whatever the catalog says.
bool ModuleHasRtlDialog() { return FindResourceA(GetModuleHandleA(nullptr), "RTL", RT_DIALOG) != nullptr; }

void LocalizeDialog(const MessageCatalog* catalog, void* window, const char* templateName) {
  HWND dialog = static_cast<HWND>(window);
  int widthPercent = 100, heightPercent = 100;
  bool scaling = GetDialogScale(catalog, templateName, &widthPercent, &heightPercent);
  RECT w, c;
  GetWindowRect(dialog, &w);
  GetClientRect(dialog, &c);
  // The frame sizes are the window size minus the client size.
  int fw = (w.right - w.left + 1) - c.right;
  int fh = (w.bottom - w.top + 1) - c.bottom;
  // The client area is scaled and the frame added back, while the position is kept.
  if (scaling)
    SetWindowPos(dialog, nullptr, 0, 0, c.right * widthPercent / 100 + fw, c.bottom * heightPercent / 100 + fh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  // One static buffer is used because each text is translated in place, which Translate allows.
  static char text[1024];
  if (GetWindowTextA(dialog, text, sizeof(text)) > 0) {
    Translate(catalog, text, kCatalogKindDialog, templateName, text, sizeof(text));
    SetWindowTextA(dialog, text);
  }
  // From here on, fh leaves out the dialog frame, as ScaleChildPlace expects.
  fh -= GetSystemMetrics(SM_CYDLGFRAME);
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  // Handles at most 512 children, and the walk stops if the sibling chain comes back to the first
  // child.
  for (int i = 0; i < 512 && child != nullptr; ++i) {
    if (GetWindowTextA(child, text, sizeof(text)) > 0) {
      Translate(catalog, text, kCatalogKindDialog, templateName, text, sizeof(text));
      SetWindowTextA(child, text);
    }
    if (scaling) {
      RECT r;
      GetWindowRect(child, &r);
      ScaledPlace p = ScaleChildPlace(r.left, r.top, r.right, r.bottom, w.left, w.top, fw, fh, widthPercent,
                                      heightPercent);
      SetWindowPos(child, nullptr, p.x, p.y, p.width, p.height, SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

void CatalogDialogHook(void* window, unsigned message, const char* templateName) {
  HWND dialog = static_cast<HWND>(window);
  if (message == WM_SETFONT) {
    // The extended style is or-ed in so that the dialog lays out right-to-left.
    if (messageCatalog.rightToLeft)
      SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  } else if (message == WM_INITDIALOG) {
    if (messageCatalog.text != nullptr) LocalizeDialog(&messageCatalog, window, templateName);
  }
}
