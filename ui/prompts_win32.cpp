/*
 * Runs the modal prompts shown while reading or extracting, each owned by the installer's dialog
 * window. Each public function opens a dialog and passes its data through lParam. The dialog
 * procedure keeps a static pointer to that data or takes it from file-scope variables set just
 * before the call, and writes the answer back on OK. Every dialog procedure first hands each
 * message to the catalog hook under its own dialog id. PromptReplace maps the replace dialog's
 * result codes to letters, and it can open the rename dialog and ask again.
 */
#include <windows.h>
#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstring>

#include "resources/resource_ids.h"
#include "base/error_state.h"
#include "base/host.h"
#include "script/installer_state.h"
#include "ui/catalog.h"
#include "ui/load_text.h"
#include "ui/prompts.h"

namespace {

HWND Owner() { return static_cast<HWND>(installerState.dialogWindow); }
HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// Copies as much as fits and always terminates. outSize must be at least 1. For example, "abcdef"
// into 4 bytes gives "abc".
void CopyCut(char* out, size_t outSize, const char* text) {
  size_t n = std::strlen(text);
  if (n >= outSize) n = outSize - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// The title stays empty until SetPromptProductTitle is called, and AddProductTitle then changes
// nothing.
char productTitle[256];

// The prompts name the product they belong to: the installer's title, once
// the script gave one, follows the prompt's own caption.
void AddProductTitle(HWND dialog) {
  if (productTitle[0] == 0) return;
  char caption[512];
  // At most 255 characters of the caption are read, and the title is appended after them.
  int n = GetWindowTextA(dialog, caption, 256);
  if (n < 0) n = 0;
  wsprintfA(caption + n, " - %s", productTitle);
  SetWindowTextA(dialog, caption);
}

// --- password -------------------------------------------------------------

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  CatalogDialogHook(dialog, message, ZET_DIALOG_PASSWORD);
  switch (message) {
    case WM_INITDIALOG: {
      // An entry is shown by its path in the archive; the archive itself
      // (encrypted headers) by its file name, not the folder it was run from.
      const char* shown = reinterpret_cast<const char*>(lParam);
      // A name that starts with a drive ("D:") or a UNC prefix is reduced to its last component.
      // For example, "D:\setup\app.exe" is shown as "app.exe". Paths inside the archive are shown
      // whole.
      if ((shown[0] != 0 && shown[1] == ':') || (shown[0] == '\\' && shown[1] == '\\')) {
        const char* name = std::strrchr(shown, '\\');
        if (name != nullptr) shown = name + 1;
      }
      SetDlgItemTextA(dialog, ZET_PASSWORD_NAME, shown);
      AddProductTitle(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // The typed text goes straight into the kept password; the edit
        // control is emptied so no copy of it stays in the window.
        GetDlgItemTextA(dialog, ZET_PASSWORD_EDIT, installerState.password,
                        sizeof(installerState.password));
        SetDlgItemTextA(dialog, ZET_PASSWORD_EDIT, "");
        // Ending with 1 lets PromptPassword tell OK apart from a cancel, which ends with 0.
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        SetDlgItemTextA(dialog, ZET_PASSWORD_EDIT, "");
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// --- next volume ----------------------------------------------------------

INT_PTR CALLBACK NextVolumeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The caller's buffer from WM_INITDIALOG is kept for the later messages of the same dialog. OK
  // and Browse both write into it directly.
  static char* volumeName;
  CatalogDialogHook(dialog, message, ZET_DIALOG_NEXTVOL);
  switch (message) {
    case WM_INITDIALOG:
      volumeName = reinterpret_cast<char*>(lParam);
      SetDlgItemTextA(dialog, ZET_NEXTVOL_NAME, volumeName);
      AddProductTitle(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          GetDlgItemTextA(dialog, ZET_NEXTVOL_NAME, volumeName, kInstallerPathSize);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case ZET_NEXTVOL_BROWSE: {
          const char* slash = std::strrchr(volumeName, '\\');
          char pattern[kInstallerPathSize];
          // The mask is the file-name part of the current volume name. For example,
          // "C:\dl\set.part2.exe" gives "set.part2.exe".
          CopyCut(pattern, sizeof(pattern), slash != nullptr ? slash + 1 : volumeName);
          // ChooseFile writes the choice straight into volumeName, and the edit box is refreshed
          // only when a file was chosen.
          if (ChooseFile(dialog, LoadText(TextNextVolume), volumeName, pattern))
            SetDlgItemTextA(dialog, ZET_NEXTVOL_NAME, volumeName);
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}

// --- replace and rename -----------------------------------------------------

uint32_t replaceNewSize;
// Set by PromptReplace just before the dialog opens, because the dialog's lParam carries only the
// name.
uint32_t replaceNewDosTime;

void FormatTime(const SYSTEMTIME& time, char* out, size_t outSize) {
  char date[50], clock[50];
  // A date or time part that cannot be formatted is left empty, and the rest is still shown.
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof(date)) == 0) date[0] = 0;
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof(clock)) == 0)
    clock[0] = 0;
  char text[256];
  wsprintfA(text, "%s %s %s", LoadText(TextModifiedOn), date, clock);
  CopyCut(out, outSize, text);
}

void ShowSize(HWND dialog, int control, uint32_t size) {
  char number[20], text[128];
  FormatFileSize(size, number);
  wsprintfA(text, "%s %s", number, LoadText(TextBytes));
  SetDlgItemTextA(dialog, control, text);
}

void InitReplaceDialog(HWND dialog, const char* fileName) {
  char name[kInstallerPathSize];
  CopyCut(name, sizeof(name), fileName);
  // Forward slashes are turned into backslashes before the name is passed to the path, icon and
  // search calls.
  for (char* p = name; *p != 0; ++p)
    if (*p == '/') *p = '\\';
  // The whole path, destination folder included: a name alone does not say
  // which of several files of that name would be replaced.
  char full[kInstallerPathSize];
  // The name is resolved against the current directory. If the result is empty or does not fit,
  // the name itself is shown.
  DWORD n = GetFullPathNameA(name, sizeof(full), full, nullptr);
  SetDlgItemTextA(dialog, ZET_REPLACE_NAME, n > 0 && n < sizeof(full) ? full : name);
  AddProductTitle(dialog);
  SHFILEINFOA info;
  std::memset(&info, 0, sizeof(info));
  // The icon of the existing file is also used for the new file. ReplaceProc destroys it when the
  // dialog ends.
  SHGetFileInfoA(name, 0, &info, sizeof(info), SHGFI_ICON);
  SendDlgItemMessageA(dialog, ZET_REPLACE_OLD_ICON, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  // If the existing file is not found, the old time and size and all of the new file's fields stay
  // blank.
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  FILETIME local;
  SYSTEMTIME time;
  char text[256];
  FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &time);
  FormatTime(time, text, sizeof(text));
  SetDlgItemTextA(dialog, ZET_REPLACE_OLD_TIME, text);
  bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Folders show no size, and a file's size is the low 32 bits only.
  if (!isFolder) ShowSize(dialog, ZET_REPLACE_OLD_SIZE, found.nFileSizeLow);
  SendDlgItemMessageA(dialog, ZET_REPLACE_NEW_ICON, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
  // The new file's time is a DOS time: shown as stored, no zone conversion.
  FILETIME newTime;
  // The high word is the DOS date and the low word is the DOS time.
  if (DosDateTimeToFileTime(HIWORD(replaceNewDosTime), LOWORD(replaceNewDosTime), &newTime) &&
      FileTimeToSystemTime(&newTime, &time)) {
    FormatTime(time, text, sizeof(text));
    SetDlgItemTextA(dialog, ZET_REPLACE_NEW_TIME, text);
  }
  // The new size is hidden only when the existing entry is a folder and the new size is 0.
  if (!(isFolder && replaceNewSize == 0)) ShowSize(dialog, ZET_REPLACE_NEW_SIZE, replaceNewSize);
}

INT_PTR CALLBACK ReplaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  CatalogDialogHook(dialog, message, ZET_DIALOG_REPLACE);
  if (message == WM_INITDIALOG) {
    InitReplaceDialog(dialog, reinterpret_cast<const char*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int result = 0;
  // These result codes are the ones PromptReplace switches on: 1 yes, 2 no, 3 yes to all, 4
  // rename, 5 cancel, 6 no to all.
  switch (LOWORD(wParam)) {
    case ZET_REPLACE_YES: result = 1; break;
    case ZET_REPLACE_NO: result = 2; break;
    case ZET_REPLACE_YES_ALL: result = 3; break;
    case ZET_REPLACE_RENAME: result = 4; break;
    case ZET_REPLACE_CANCEL:
    case IDCANCEL: result = 5; break;
    case ZET_REPLACE_NO_ALL: result = 6; break;
    // Any other command leaves the dialog open.
    default: return FALSE;
  }
  HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, ZET_REPLACE_OLD_ICON, STM_GETICON, 0, 0));
  if (icon != nullptr) DestroyIcon(icon);
  EndDialog(dialog, result);
  return TRUE;
}

INT_PTR CALLBACK RenameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static char* name;
  CatalogDialogHook(dialog, message, ZET_DIALOG_RENAME);
  switch (message) {
    case WM_INITDIALOG:
      name = reinterpret_cast<char*>(lParam);
      SetDlgItemTextA(dialog, ZET_RENAME_OLD_NAME, name);
      SetDlgItemTextA(dialog, ZET_RENAME_NEW_NAME, name);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // WM_GETTEXT copies at most 79 characters plus the terminator back into the caller's
        // buffer.
        SendDlgItemMessageA(dialog, ZET_RENAME_NEW_NAME, WM_GETTEXT, 80, reinterpret_cast<LPARAM>(name));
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

}  // namespace

void SetPromptProductTitle(const char* title) { CopyCut(productTitle, sizeof(productTitle), title); }

bool PromptPassword(const char* shownName, char* password) {
  // The dialog appears only while no password is kept, so one typed password serves the whole run.
  // A dialog that could not be shown returns -1, which is not treated as a cancel; the still-empty
  // kept password then makes the result false.
  if (installerState.password[0] == 0) {
    INT_PTR result = DialogBoxParamA(Instance(), ZET_DIALOG_PASSWORD, Owner(), PasswordProc,
                                     reinterpret_cast<LPARAM>(shownName));
    if (result == 0) {
      // A user break: stored now, so that the warning of the entries the
      // cancel left unextracted (stored only into an empty record) does
      // not take its place.
      password[0] = 0;
      dialogState = 1;
      SetErrorCode(ExitUserBreak);
      return false;
    }
  }
  CopyCut(password, kInstallerPasswordSize, installerState.password);
  return password[0] != 0;
}

bool PromptNextVolume(char* volumeName) {
  // Both a cancel (0) and a failure to show the dialog (-1) give false.
  return DialogBoxParamA(Instance(), ZET_DIALOG_NEXTVOL, Owner(), NextVolumeProc,
                         reinterpret_cast<LPARAM>(volumeName)) > 0;
}

void PromptReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) {
  replaceNewSize = newSize;
  replaceNewDosTime = newDosTime;
  for (;;) {
    INT_PTR result;
    // overwriteAll is checked before skipAll, and either one answers without showing a dialog.
    if (installerOptions.overwriteAll) result = 1;
    else if (installerOptions.skipAll) result = 2;
    else
      result = DialogBoxParamA(Instance(), ZET_DIALOG_REPLACE, Owner(), ReplaceProc,
                               reinterpret_cast<LPARAM>(name));
    switch (result) {
      // The attributes of the file stay as they are: extraction makes a
      // read-only file writable only for the moment its replacement is
      // renamed over it, so a failed replacement leaves it unchanged.
      case 3:
        installerOptions.overwriteAll = true;
        *answer = 'a';
        return;
      case 1:
        *answer = 'y';
        return;
      case 2:
        *answer = 'n';
        return;
      case 4:
        if (DialogBoxParamA(Instance(), ZET_DIALOG_RENAME, Owner(), RenameProc,
                            reinterpret_cast<LPARAM>(name)) > 0) {
          *answer = 'r';
          return;
        }
        continue;  // the rename was cancelled: ask again
      case 5:
        dialogState = 1;
        *answer = 'q';
        return;
      case 6:
        installerOptions.skipAll = true;
        *answer = 'e';
        return;
      default:
        // A dialog failure (-1) or any unexpected code leaves *answer unchanged.
        return;
    }
  }
}

bool ChooseFile(void* owner, const char* title, char* path, const char* pattern) {
  // Filter list: the pattern itself (description and mask), then all files.
  char filter[2 * kInstallerPathSize + 300];
  size_t n = 0;
  // Each piece is stored with its own terminator. A piece is cut short if it would leave no room
  // for the final terminator.
  auto add = [&](const char* text) {
    size_t len = std::strlen(text);
    if (n + len + 2 >= sizeof(filter)) len = sizeof(filter) - n - 2;
    std::memcpy(filter + n, text, len);
    n += len;
    filter[n++] = 0;
  };
  if (pattern != nullptr) {
    add(pattern);
    add(pattern);
  }
  add(LoadText(TextAllFiles));
  add("*");
  // The list ends with a double terminator. For example, pattern "a.exe" gives "a.exe\0a.exe\0All
  // files\0*\0\0", using the loaded text for "All files".
  filter[n] = 0;

  char folder[kInstallerPathSize];
  folder[0] = 0;
  OPENFILENAMEA ofn;
  std::memset(&ofn, 0, sizeof(ofn));
  ofn.lStructSize = 76;  // the form every system version accepts
  ofn.hwndOwner = static_cast<HWND>(owner);
  ofn.hInstance = Instance();
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = kInstallerPathSize;
  ofn.lpstrTitle = title;
  ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  // The starting folder is the current directory only when the path has no folder part.
  if (std::strchr(path, '\\') == nullptr && std::strchr(path, '/') == nullptr) {
    GetCurrentDirectoryA(sizeof(folder), folder);
    ofn.lpstrInitialDir = folder;
  }
  if (GetOpenFileNameA(&ofn)) return true;
  // When the given name is rejected as invalid, the dialog is opened once more with an empty name.
  if (CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    path[0] = 0;
    return GetOpenFileNameA(&ofn) != 0;
  }
  return false;
}

void FormatFileSize(uint32_t value, char* out) {
  // The separator is looked up on the first call only. If the locale gives none, ',' is used.
  static char separator[2];
  if (separator[0] == 0) {
    char buffer[8];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buffer, sizeof(buffer)) > 0 && buffer[0] != 0)
      separator[0] = buffer[0];
    else
      separator[0] = ',';
  }
  char digits[16];
  wsprintfA(digits, "%u", value);
  NUMBERFMTA format;
  format.NumDigits = 0;
  format.LeadingZero = 0;
  // Digits are grouped in threes. For example, 1234567 becomes "1,234,567" with a ',' separator.
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  format.NegativeOrder = 0;
  // If formatting fails, the plain digits are copied into the 20-byte output instead.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, out, 20) == 0) CopyCut(out, 20, digits);
}
