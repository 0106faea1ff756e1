// The start dialog and the license dialog: their window procedures, the
// information window with its coloured log, the folder browser and path
// auto-completion.
#include <windows.h>
#include <richedit.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "base/host.h"
#include "base/memory.h"
#include "driver/archive_access.h"
#include "driver/installer.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "base/paths.h"
#include "script/actions.h"
#include "script/installer_script.h"
#include "script/installer_state.h"
#include "ui/catalog.h"
#include "ui/html_view.h"
#include "ui/load_text.h"
#include "ui/prompts.h"
#include "ui/ui_modules.h"

namespace {

// The dialog the script's passes work on.
class DialogScriptWindow : public ScriptWindow {
 public:
  explicit DialogScriptWindow(HWND dialog) : dialog_(dialog) {}
  void SetCaption(const char* text) override {
    SetWindowTextA(dialog_, text);
    // The start dialog's title is the product's name in every prompt.
    if (dialog_ == installerState.dialogWindow) SetPromptProductTitle(text);
  }
  void SetDestination(const char* path) override { SetDlgItemTextA(dialog_, ZET_START_DESTINATION, path); }
  void AddDestinationChoice(const char* path) override {
    SendDlgItemMessageA(dialog_, ZET_START_DESTINATION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
  }
  bool AskYesNo(const char* question, const char* caption) override {
    return MessageBoxA(dialog_, question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  void EndDialog(int result) override { ::EndDialog(dialog_, result); }

 private:
  HWND dialog_;
};

HtmlView* DescriptionView() { return static_cast<HtmlView*>(installerState.descriptionView); }
HtmlView* LicenseView() { return static_cast<HtmlView*>(installerState.licenseView); }

// Replaces the plain edit control 103 by a rich-edit control of the same
// place, so that log lines can be bold and coloured.  When no rich-edit
// class is registered the plain control stays.
void ReplaceInfoControl(HWND dialog) {
  HWND old = GetDlgItem(dialog, ZET_START_INFO);
  if (old == nullptr) return;
  RECT r;
  GetWindowRect(old, &r);
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
  HWND rich = CreateWindowExA(0, "RichEdit", "",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP | ES_READONLY |
                                  ES_AUTOVSCROLL | ES_MULTILINE,
                              r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(ZET_START_INFO)),
                              static_cast<HINSTANCE>(installerState.instance), nullptr);
  if (rich == nullptr) return;
  SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOOWNERZORDER);
  DestroyWindow(old);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  if (font != nullptr) SendMessageA(rich, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, 4194304);
}

// WM_DPICHANGED (the window moved to a monitor of another DPI), and the
// message the dialogs post to themselves when it came: the dialog manager
// resizes the dialog and its controls only after the dialog's procedure.
const UINT kDpiChanged = 0x02E0;
const UINT kRedrawPicture = WM_APP + 1;

// The side picture fills its column's height at any DPI and keeps its
// shape: it is scaled (halftone, the smooth mode) to the control's height
// and centred; a picture wider than the column loses the same amount left
// and right, a narrower one has its edge columns drawn out to the sides.
// A second, larger picture (bitmap 102, made by zetpack's second
// --picture) is taken when the column is taller than the first: the first
// is not enlarged then.  Redrawn after a DPI change; the copy it replaces
// is deleted.
HBITMAP LargePicture() {
  static HBITMAP large;
  static bool loaded;
  if (!loaded) {
    loaded = true;
    large = LoadBitmapA(static_cast<HINSTANCE>(installerState.instance), MAKEINTRESOURCEA(ZET_BITMAP_PICTURE_LARGE));
  }
  return large;
}

void ShowPicture(HWND dialog, int id) {
  HBITMAP source = static_cast<HBITMAP>(installerState.bitmap);
  HWND control = GetDlgItem(dialog, id);
  if (source == nullptr || control == nullptr) return;
  RECT r;
  GetClientRect(control, &r);
  BITMAP size;
  if (GetObjectA(source, sizeof size, &size) == 0 || size.bmHeight <= 0 || r.right <= 0 || r.bottom <= 0) return;
  BITMAP largeSize;
  HBITMAP large = LargePicture();
  if (large != nullptr && r.bottom > size.bmHeight && GetObjectA(large, sizeof largeSize, &largeSize) != 0 &&
      largeSize.bmHeight > size.bmHeight) {
    source = large;
    size = largeSize;
  }
  HBITMAP shown = source;
  if (r.right != size.bmWidth || r.bottom != size.bmHeight) {
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    HBITMAP scaled = CreateCompatibleBitmap(screen, r.right, r.bottom);
    if (from != nullptr && to != nullptr && scaled != nullptr) {
      HGDIOBJ oldFrom = SelectObject(from, source);
      HGDIOBJ oldTo = SelectObject(to, scaled);
      SetStretchBltMode(to, HALFTONE);
      SetBrushOrgEx(to, 0, 0, nullptr);
      // The width the picture has at the column's height.
      int width = MulDiv(size.bmWidth, r.bottom, size.bmHeight);
      if (width >= r.right) {
        int cropped = MulDiv(r.right, size.bmHeight, r.bottom);
        StretchBlt(to, 0, 0, r.right, r.bottom, from, (size.bmWidth - cropped) / 2, 0, cropped, size.bmHeight,
                   SRCCOPY);
      } else {
        int left = (r.right - width) / 2;
        StretchBlt(to, left, 0, width, r.bottom, from, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
        StretchBlt(to, 0, 0, left, r.bottom, from, 0, 0, 1, size.bmHeight, SRCCOPY);
        StretchBlt(to, left + width, 0, r.right - left - width, r.bottom, from, size.bmWidth - 1, 0, 1,
                   size.bmHeight, SRCCOPY);
      }
      SelectObject(from, oldFrom);
      SelectObject(to, oldTo);
      shown = scaled;
    } else if (scaled != nullptr) {
      DeleteObject(scaled);
    }
    if (from != nullptr) DeleteDC(from);
    if (to != nullptr) DeleteDC(to);
    ReleaseDC(nullptr, screen);
  }
  HGDIOBJ previous =
      reinterpret_cast<HGDIOBJ>(SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown)));
  if (previous != nullptr && previous != installerState.bitmap && previous != large && previous != shown)
    DeleteObject(previous);
  // A control that keeps a copy of its own (a bitmap with alpha) leaves ours to us.
  if (shown != source && reinterpret_cast<HGDIOBJ>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0)) != shown)
    DeleteObject(shown);
}

// The stretched copy ShowPicture made belongs to the dialog.
void DropPicture(HWND dialog, int id) {
  HGDIOBJ shown = reinterpret_cast<HGDIOBJ>(SendDlgItemMessageA(dialog, id, STM_GETIMAGE, IMAGE_BITMAP, 0));
  if (shown != nullptr && shown != installerState.bitmap && shown != LargePicture()) DeleteObject(shown);
}

void BuildDefaultDescription(char* text, size_t size) {
  text[0] = 0;
  size_t n = 0;
  for (int id = TextDefaultDescriptionFirst; id <= TextDefaultDescriptionLast; ++id) {
    const char* piece = LoadText(id);
    size_t length = std::strlen(piece);
    if (n + 1 + length >= size) break;
    text[n++] = ' ';
    std::memcpy(text + n, piece, length + 1);
    n += length;
  }
}

void InitStartDialog(HWND dialog) {
  installerState.dialogWindow = dialog;
  SetMessageOwner(dialog);
  if (installerState.icon != nullptr)
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(installerState.icon));
  ShowPicture(dialog, ZET_START_PICTURE);
  ReplaceInfoControl(dialog);
  char folder[kInstallerPathSize];
  if (GetCurrentDirectoryA(sizeof(folder), folder) == 0) folder[0] = 0;
  // A current folder the ANSI code page cannot name (the download folder
  // of a user named in another script) is offered by its short form.
  WCHAR wideFolder[kInstallerPathSize];
  DWORD n = OsIsNtFamily() ? GetCurrentDirectoryW(kInstallerPathSize, wideFolder) : 0;
  char narrow[kInstallerPathSize];
  if (n > 0 && n < kInstallerPathSize && NarrowPathOf(wideFolder, narrow, sizeof(narrow)))
    std::memcpy(folder, narrow, sizeof(folder));
  SetDlgItemTextA(dialog, ZET_START_DESTINATION, folder);
  EnableAutoComplete(GetDlgItem(dialog, ZET_START_DESTINATION));
  StartDialogBegin(dialog);
}

}  // namespace

void ShowDescription(HWND dialog, const char* text) {
  ShowHtmlText(DescriptionView(), installerState.instance, GetDlgItem(dialog, ZET_START_INFO), text);
}

void StartDialogBegin(HWND dialog) {
  DialogScriptWindow window(dialog);
  installerState.logStarted = false;
  ReadArchiveComment(installerState.modulePath);
  bool hasScript = installerOptions.scriptLength > 0;
  if (hasScript) RunScriptPass(&window, installerOptions.scriptText, PassEarly);
  if (!installerState.logStarted) {
    char text[6 * kLoadTextSize + 8];
    BuildDefaultDescription(text, sizeof(text));
    if (installerOptions.silentMode == 0) ShowDescription(dialog, text);
  }
  if (hasScript) {
    RunScriptPass(&window, installerOptions.scriptText, PassDialog);
    if (installerOptions.descriptionText != nullptr) {
      if (installerOptions.silentMode == 0) ShowDescription(dialog, installerOptions.descriptionText);
      std::free(installerOptions.descriptionText);
      installerOptions.descriptionText = nullptr;
    }
  }
  // /d=DIR wins over the script's Path and a remembered destination (not
  // over TempMode's temporary folder, which is chosen below).
  if (installerOptions.destinationOverride[0] != 0)
    SetDlgItemTextA(dialog, ZET_START_DESTINATION, installerOptions.destinationOverride);
  if (hasScript) {
    if (installerOptions.silentMode != 1 &&
        DialogBoxParamA(static_cast<HINSTANCE>(installerState.instance), ZET_DIALOG_LICENSE, dialog,
                        LicenseDialogProc, 0) == 0) {
      dialogState = 1;
      EndDialog(dialog, 1);
      return;
    }
    RunScriptPass(&window, installerOptions.scriptText, PassTempFolder);
  }
  if (installerOptions.silentMode == 2) EnableControl(dialog, ZET_START_DESTINATION, false);
  if (installerOptions.tempMode) {
    EnableControl(dialog, ZET_START_BROWSE, false);
    EnableControl(dialog, ZET_START_DESTINATION, false);
  }
  if (installerOptions.silentMode != 0 && dialogState == 0) {
    // Silent mode 1 installs inside the initialisation: a clean run ends
    // the dialog before it is ever shown.  Other modes show it and start.
    if (installerOptions.silentMode == 1) {
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else {
      // The template carries no WS_VISIBLE (see OpenStartDialog), and the
      // modal loop would show the dialog only once its queue is empty:
      // after the posted installation.  Show it first.
      ShowWindow(dialog, SW_SHOWNORMAL);
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    }
  }
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  CatalogDialogHook(dialog, message, ZET_DIALOG_START);
  switch (message) {
    case WM_INITDIALOG:
      InitStartDialog(dialog);
      return TRUE;
    case WM_DESTROY:
      DropPicture(dialog, ZET_START_PICTURE);
      break;
    case kDpiChanged:
      PostMessageA(dialog, kRedrawPicture, 0, 0);
      break;
    case kRedrawPicture:
      ShowPicture(dialog, ZET_START_PICTURE);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          RunInstallation(dialog);
          return TRUE;
        case IDCANCEL:
          CancelRequested(dialog);
          return TRUE;
        case ZET_START_BROWSE: {
          // The browser opens at the destination the field holds; the folder
          // picked there gets the product's own folder appended, so that
          // picking C:\ or a folder of the user's files never installs (and
          // runs the script's Delete lines) right in it.
          char path[kInstallerPathSize];
          GetDlgItemTextA(dialog, ZET_START_DESTINATION, path, MAX_PATH);
          if (BrowseForFolder(dialog, LoadText(TextSelectDestination), path)) {
            AppendProductFolder(path, sizeof(path), installerOptions.defaultPath);
            SetDlgItemTextA(dialog, ZET_START_DESTINATION, path);
          }
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  CatalogDialogHook(dialog, message, ZET_DIALOG_LICENSE);
  switch (message) {
    case WM_INITDIALOG: {
      ShowPicture(dialog, ZET_LICENSE_PICTURE);
      DialogScriptWindow window(dialog);
      RunScriptPass(&window, installerOptions.scriptText, PassLicense);
      if (installerOptions.licenseText != nullptr) {
        HWND text = GetDlgItem(dialog, ZET_LICENSE_TEXT);
        ShowHtmlText(LicenseView(), installerState.instance, text, installerOptions.licenseText);
        FreeScriptText(installerOptions.licenseText);
        installerOptions.licenseText = nullptr;
        // The box's own style: IsWindowVisible is false for every control
        // while the dialog itself is not shown yet.
        if ((GetWindowLongA(text, GWL_STYLE) & WS_VISIBLE) != 0) {
          // The plain-text view: the dialog manager would give the edit box
          // the focus with all its text selected; the caret goes to the
          // start instead.  The posted selection comes after the dialog's
          // activation, which selects the whole text again on Wine.
          SetFocus(text);
          SendMessageA(text, EM_SETSEL, 0, 0);
          PostMessageA(text, EM_SETSEL, 0, 0);
          return FALSE;
        }
        return TRUE;
      }
      EndDialog(dialog, 1);  // nothing to accept
      return TRUE;
    }
    case WM_DESTROY:
      DropPicture(dialog, ZET_LICENSE_PICTURE);
      break;
    case kDpiChanged:
      PostMessageA(dialog, kRedrawPicture, 0, 0);
      break;
    case kRedrawPicture:
      ShowPicture(dialog, ZET_LICENSE_PICTURE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

void WriteLogLine(const char* text, bool isError) {
  InstallLogLine(text);
  HWND dialog = static_cast<HWND>(installerState.dialogWindow);
  if (dialog == nullptr) return;
  HWND info = GetDlgItem(dialog, ZET_START_INFO);
  if (info == nullptr) return;
  if (!installerState.logStarted) {
    DestroyHtmlWindow(DescriptionView());
    ShowWindow(info, SW_SHOW);
    SendMessageA(info, EM_SETSEL, 0, -1);
    SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    installerState.logStarted = true;
  }
  SendMessageA(info, EM_SETSEL, 100000000, 100000000);
  CHARFORMATA format;
  std::memset(&format, 0, sizeof(format));
  format.cbSize = sizeof(format);  // 60 bytes
  SendMessageA(info, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.dwMask = CFM_BOLD;
  if (isError) {
    format.dwEffects &= ~CFE_AUTOCOLOR;
    format.dwEffects |= CFE_BOLD;
    format.crTextColor = 0x0000A0;
    format.dwMask |= CFM_COLOR;
  }
  SendMessageA(info, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  SendMessageA(info, EM_SETSEL, 100000000, 100000000);
  if (isError) {
    format.dwEffects |= CFE_AUTOCOLOR;
    format.dwEffects &= ~CFE_BOLD;
    SendMessageA(info, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

namespace {

// Selects the starting folder once the browser is up: the given one, or
// the nearest of its parents that exists (a destination is created only on
// Install).
int CALLBACK BrowseStart(HWND browser, UINT message, LPARAM, LPARAM data) {
  if (message != BFFM_INITIALIZED) return 0;
  char folder[MAX_PATH + 1];
  lstrcpynA(folder, reinterpret_cast<const char*>(data), sizeof(folder));
  while (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) {
    char* name = FindNamePart(folder);
    if (name == folder || name[0] == 0) return 0;  // no parent left to try
    // "C:\\a\\b" goes up to "C:\\a", and "C:\\a" to "C:\\".
    if (name - folder >= 2 && name[-2] != ':') --name;
    *name = 0;
  }
  SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder));
  return 0;
}

}  // namespace

// path: in, the folder to start at (may be empty); out, the chosen one
// (MAX_PATH bytes at least).
bool BrowseForFolder(HWND owner, const char* title, char* path) {
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) != S_OK || allocator == nullptr) return false;
  char displayName[MAX_PATH];
  BROWSEINFOA info;
  std::memset(&info, 0, sizeof(info));
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | 0x40 /* BIF_NEWDIALOGSTYLE */;
  char start[MAX_PATH + 1];
  lstrcpynA(start, path, sizeof(start));
  if (start[0] != 0) {
    info.lpfn = BrowseStart;
    info.lParam = reinterpret_cast<LPARAM>(start);
  }
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  bool ok = false;
  if (item != nullptr) {
    ok = SHGetPathFromIDListA(item, path) != 0;
    allocator->Free(item);
  }
  allocator->Release();
  return ok;
}

void EnableAutoComplete(HWND control) {
  static int ntMajor = -1;
  if (ntMajor < 0) {
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExA(&version);
    ntMajor = version.dwPlatformId == VER_PLATFORM_WIN32_NT ? static_cast<int>(version.dwMajorVersion) : 0;
  }
  if (ntMajor < 5) return;
  typedef HRESULT(WINAPI * AutoComplete)(HWND, DWORD);
  static AutoComplete autoComplete;
  if (autoComplete == nullptr) {
    // Only when the library is already in the process: it is never loaded for this.
    HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
    if (shlwapi != nullptr)
      autoComplete = reinterpret_cast<AutoComplete>(reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (autoComplete == nullptr) return;
  HWND edit = control;
  char className[80];
  if (GetClassNameA(control, className, sizeof(className)) == 0 || lstrcmpiA(className, "EDIT") != 0)
    edit = FindWindowExA(control, nullptr, "EDIT", nullptr);
  if (edit != nullptr) autoComplete(edit, 0x10 /* SHACF_FILESYS_ONLY */);
}

void EnableControl(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable); }
