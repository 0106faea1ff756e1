// The spine of the installer: start, Install, Cancel, the fatal-error wait
// and the end of the process.
#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "base/code_page.h"
#include "base/crc32.h"
#include "base/error_state.h"
#include "base/host.h"
#include "base/memory.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_zero.h"
#include "platform/platform.h"
#include "driver/archive_access.h"
#include "driver/installer.h"
#include "resources/resource_ids.h"
#include "script/actions.h"
#include "script/command_line.h"
#include "script/installer_script.h"
#include "script/installer_state.h"
#include "ui/catalog.h"
#include "ui/html_view.h"
#include "ui/load_text.h"
#include "ui/ui_modules.h"

namespace {

// Wine shows a dialog whose template has WS_VISIBLE as soon as WM_INITDIALOG
// returns, even when the dialog already ended there, so a clean silent
// installation flashed its window.  The start dialog is therefore made from
// a copy of its template without WS_VISIBLE: the modal loop shows it at its
// first idle moment (on Windows and on Wine), and a dialog that ended during
// its initialisation is never shown.
void OpenStartDialog(HINSTANCE instance) {
  HRSRC found = FindResourceA(instance, ZET_DIALOG_START, MAKEINTRESOURCEA(5));  // RT_DIALOG
  HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
  const void* original = loaded != nullptr ? LockResource(loaded) : nullptr;
  DWORD size = found != nullptr ? SizeofResource(instance, found) : 0;
  void* copy = original != nullptr && size >= sizeof(DLGTEMPLATE) + 16 ? MemAlloc(size) : nullptr;
  if (copy == nullptr) {
    DialogBoxParamA(instance, ZET_DIALOG_START, nullptr, StartDialogProc, 0);
    return;
  }
  memcpy(copy, original, size);
  // A DIALOGEX template starts with version 1 and 0xFFFF; its style follows
  // the help id and the extended style.  A plain template starts with it.
  const WORD* head = static_cast<const WORD*>(copy);
  size_t styleOffset = head[0] == 1 && head[1] == 0xFFFF ? 12 : 0;
  DWORD style;
  memcpy(&style, static_cast<BYTE*>(copy) + styleOffset, sizeof style);
  style &= ~DWORD(WS_VISIBLE);
  memcpy(static_cast<BYTE*>(copy) + styleOffset, &style, sizeof style);
  DialogBoxIndirectParamA(instance, static_cast<LPCDLGTEMPLATEA>(copy), nullptr, StartDialogProc, 0);
  MemFree(copy);
}

}  // namespace

namespace {

// Creates every missing folder of path, the last one included.
void CreateFolders(const char* path) {
  char partial[kInstallerPathSize];
  size_t length = std::strlen(path);
  if (length >= sizeof(partial)) return;
  std::memcpy(partial, path, length + 1);
  for (size_t i = 1; i <= length; ++i) {
    if (partial[i] != '\\' && partial[i] != '/' && partial[i] != 0) continue;
    // Skip the drive ("C:") and the server part of a network path.
    if (i == 2 && partial[1] == ':') continue;
    char saved = partial[i];
    partial[i] = 0;
    if (GetFileAttributesA(partial) == INVALID_FILE_ATTRIBUTES) CreateDirectoryA(partial, nullptr);
    partial[i] = saved;
  }
}

// The write-error question of an unattended run: no Retry, the run fails.
bool NeverRetry(const char*) { return false; }

// Names given on the command line are taken relative to the folder the
// installer was started in; the run later works in the destination.
void MakeFullPath(char* path) {
  if (path[0] == 0) return;
  char full[kInstallerPathSize];
  DWORD n = GetFullPathNameA(path, sizeof(full), full, nullptr);
  if (n > 0 && n < sizeof(full)) lstrcpynA(path, full, kInstallerPathSize);
}

// The end of every run: the final exit code goes to the log.
[[noreturn]] void EndProcess(int code) {
  FinishInstallLog(code);
  ExitProcess(static_cast<UINT>(code));
}

// The ANSI form of a UTF-16 text when every character has one (no "?" or
// look-alike put in place of a character the code page lacks).
bool ExactAnsi(const WCHAR* wide, char* out, int size) {
  UINT codePage = GetACP();
  if (codePage == CP_UTF8 || codePage == CP_UTF7)
    return WideCharToMultiByte(codePage, 0, wide, -1, out, size, nullptr, nullptr) > 0;
  BOOL lossy = FALSE;
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out, size, nullptr, &lossy) > 0 && !lossy;
}

// The module's path.  GetModuleFileNameA puts "?" for the characters the
// ANSI code page lacks (a download folder named in another script), and
// that name opens nothing: the module and its volumes are then opened by
// the UTF-16 name, and the ANSI name (shown, and published as "sfxname")
// takes the short form of the folders, which names the same file in ASCII
// where the volume keeps short names.
void ReadModulePath() {
  char* path = installerState.modulePath;
  path[0] = 0;
  GetModuleFileNameA(nullptr, path, kInstallerPathSize);
  path[kInstallerPathSize - 1] = 0;
  installerState.wideModulePath[0] = 0;
  if (!OsIsNtFamily()) return;
  WCHAR wide[kInstallerPathSize];
  DWORD n = GetModuleFileNameW(nullptr, wide, kInstallerPathSize);
  char narrow[kInstallerPathSize];
  if (n == 0 || n >= kInstallerPathSize || ExactAnsi(wide, narrow, sizeof(narrow))) return;
  std::memcpy(installerState.wideModulePath, wide, (n + 1) * sizeof(WCHAR));
  if (NarrowPathOf(wide, narrow, sizeof(narrow))) std::memcpy(path, narrow, sizeof(narrow));
}

}  // namespace

bool NarrowPathOf(const WCHAR* wide, char* out, int size) {
  if (ExactAnsi(wide, out, size)) return true;
  WCHAR shortPath[kInstallerPathSize];
  DWORD n = GetShortPathNameW(wide, shortPath, kInstallerPathSize);
  if (n == 0 || n >= kInstallerPathSize) return false;
  // The file's own name stays long where it fits: the names of the volumes
  // after it are made from it.
  const WCHAR* longName = wide;
  for (const WCHAR* p = wide; *p != 0; ++p)
    if (*p == L'\\') longName = p + 1;
  WCHAR* shortName = shortPath;
  for (WCHAR* p = shortPath; *p != 0; ++p)
    if (*p == L'\\') shortName = p + 1;
  char name[kInstallerPathSize];
  if (longName != wide && shortName != shortPath && ExactAnsi(longName, name, sizeof(name))) {
    *shortName = 0;
    if (!ExactAnsi(shortPath, out, size)) return false;
    size_t used = std::strlen(out);
    size_t length = std::strlen(name);
    if (used + length + 1 > static_cast<size_t>(size)) return false;
    std::memcpy(out + used, name, length + 1);
    return true;
  }
  return ExactAnsi(shortPath, out, size);
}

void InstallerMain() {
  InitLeadByteTable();
  InstallGuiHost();
  ParseCommandLine(GetCommandLineA(), &installerOptions);
  MakeFullPath(installerOptions.logPath);
  MakeFullPath(installerOptions.passwordFile);
  MakeFullPath(installerOptions.destinationOverride);
  if (installerOptions.unattended) {
    // No system box for a missing disk or an unopenable file, no Retry.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetWriteRetryHandler(NeverRetry);
  }
  // A log that was asked for and cannot be written: nothing is installed.
  if (installerOptions.logPath[0] != 0 && !OpenInstallLog(installerOptions.logPath)) ExitProcess(ExitCreate);
  ReadModulePath();
  SetEnvironmentVariableA("sfxname", installerState.modulePath);

  HINSTANCE instance = GetModuleHandleA(nullptr);
  installerState.instance = instance;
  installerState.icon = LoadIconA(instance, MAKEINTRESOURCEA(ZET_ICON_MAIN));
  installerState.bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(ZET_BITMAP_PICTURE));
  InitUiModules();
  // From here on every text passes through the message catalog.
  LoadCatalog(&messageCatalog, installerState.modulePath,
              installerState.wideModulePath[0] != 0 ? installerState.wideModulePath : nullptr);
  InstallCoreTextLookup();

  HtmlView descriptionView = {};
  HtmlView licenseView = {};
  installerState.descriptionView = &descriptionView;
  installerState.licenseView = &licenseView;

  OpenStartDialog(instance);

  installerState.dialogWindow = nullptr;
  SetMessageOwner(nullptr);
  installerState.descriptionView = nullptr;
  installerState.licenseView = nullptr;
  if (dialogState == 0 && installerState.errorMessageCount == 0 && installerOptions.scriptLength > 0)
    RunScriptPass(nullptr, installerOptions.scriptText, PassSetup);

  DestroyHtmlView(&descriptionView);
  DestroyHtmlView(&licenseView);
  FreeUiModules();
  if (installerOptions.tempMode) RemoveTempFolder();
  SecureZero(installerState.password, sizeof(installerState.password));
  WipeKeyCache();  // the cache keeps copies of the password
  if (installerOptions.scriptLength > 0) {
    MemFree(installerOptions.scriptText);
    installerOptions.scriptText = nullptr;
  }
  if (installerState.icon != nullptr) DestroyIcon(static_cast<HICON>(installerState.icon));
  if (installerState.bitmap != nullptr) DeleteObject(static_cast<HBITMAP>(installerState.bitmap));
  if (GetErrorCode() == 0 && dialogState != 0) SetErrorCode(ExitUserBreak);
  // Errors were reported: never a success code.
  if (GetErrorCode() == 0 && installerState.errorMessageCount > 0) SetErrorCode(ExitWarning);
  int code = GetErrorCode();
  if (code == ExitSuccess || code == ExitWarning) {
    // A program that could not be started fails the run; unattended, a
    // Setup program's own failure is the run's verdict.
    if (installerState.programNotStarted) code = kExitProgramNotStarted;
    else if (installerOptions.unattended && installerState.setupExitCode != 0) code = installerState.setupExitCode;
  }
  dialogState = 2;
  EndProcess(code);
}

void SetMessageOwner(HWND owner) {
  installerState.messageOwner = owner;
  OsSetMessageOwner(owner);
}

void RunInstallation(HWND dialog) {
  char destination[kInstallerPathSize];
  destination[0] = 0;
  GetDlgItemTextA(dialog, ZET_START_DESTINATION, destination, sizeof(destination));
  if (installerState.finished) {
    if (installerState.fatalStop) dialogState = 2;
    EndDialog(dialog, 1);
    return;
  }
  HWND info = GetDlgItem(dialog, ZET_START_INFO);
  if (installerState.errorMessageCount == 0) {
    SendMessageA(info, EM_SETSEL, 0, -1);
    SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  }
  SetFocus(info);

  CreateFolders(destination);
  if (!SetCurrentDirectoryA(destination)) {
    char text[kInstallerPathSize + 300];
    wsprintfA(text, "\"%s\"\n%s", destination, LoadText(TextFolderNotAccessible));
    InstallLogLine(text);
    if (!installerOptions.unattended) MessageBoxA(dialog, text, LoadText(TextErrorCaption), MB_ICONEXCLAMATION);
    SetErrorCode(ExitWarning);
    installerState.errorMessageCount++;
    EndDialog(dialog, 0);
    return;
  }
  RememberDestination(destination);

  installerState.extracting = true;
  EnableControl(dialog, ZET_START_BROWSE, false);
  EnableControl(dialog, ZET_START_DESTINATION, false);
  EnableControl(dialog, IDOK, false);
  RunScriptPass(nullptr, installerOptions.scriptText, PassPresetup);
  RunScriptPass(nullptr, installerOptions.scriptText, PassDelete);
  bool retry = false;
  bool wrongPassword = false;
  for (;;) {
    StartProgress(dialog);
    ExtractModuleArchive(installerState.modulePath, retry);
    // CRC failures in encrypted entries only: most likely a mistyped
    // password, not a damaged download.  A person at the screen may type
    // it again; the entries that failed are extracted once more.
    wrongPassword = installerState.errorMessageCount > 0 && dialogState == 0 && OnlyEncryptedCrcFailures();
    if (!wrongPassword || installerOptions.silentMode != 0 || installerOptions.unattended) break;
    if (MessageBoxA(dialog, LoadText(ZET_TEXT_WRONG_PASSWORD_RETRY), LoadText(TextErrorCaption),
                    MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
      break;
    SecureZero(installerState.password, sizeof(installerState.password));
    installerState.errorMessageCount = 0;
    SendMessageA(info, EM_SETSEL, 0, -1);
    SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    retry = true;
  }
  RunScriptPass(nullptr, installerOptions.scriptText, PassShortcut);
  EnableControl(dialog, IDOK, true);
  installerState.extracting = false;
  FinishProgress(dialog, installerState.errorMessageCount == 0 && dialogState == 0);

  // Unattended, nobody reads the summary: the run ends with its code.
  if (installerState.errorMessageCount > 0 && !installerOptions.unattended) {
    installerState.finished = true;
    SetDlgItemTextA(dialog, IDOK, LoadText(TextClose));
    int code = GetErrorCode();
    int textId = code == ExitCreate ? TextFilesNotCreated : code == ExitCrc ? TextFilesCorrupt : TextErrorsEncountered;
    // After a wrong password the files are not damaged: say what it was.
    if (wrongPassword) textId = ZET_TEXT_WRONG_PASSWORD_SUMMARY;
    MessageBoxA(dialog, LoadText(textId), LoadText(TextErrorCaption), MB_ICONEXCLAMATION);
    // The dialog manager selects the whole text of the control that gets the
    // focus back when the box closes; the log reads better unselected.
    PostMessageA(info, EM_SETSEL, static_cast<WPARAM>(-1), 0);
    return;
  }
  EndDialog(dialog, 1);
}

void CancelRequested(HWND dialog) {
  if (installerState.extracting) dialogState = 1;
  if (!installerState.extracting || installerState.errorMessageCount == 0) {
    dialogState = 2;
    EndDialog(dialog, 0);
  }
}

void DriverFinishAfterFatalError() {
  HWND dialog = static_cast<HWND>(installerState.dialogWindow);
  installerState.finished = true;
  if (dialog != nullptr) SetDlgItemTextA(dialog, IDOK, LoadText(TextClose));
  installerState.extracting = false;
  installerState.fatalStop = true;
  if (dialog != nullptr) FinishProgress(dialog, false);
  if (dialog != nullptr && !installerOptions.unattended) {
    // Shown also in silent mode, so that the log of the failure can be read.
    ShowWindow(dialog, SW_SHOWNORMAL);
    EnableControl(dialog, IDOK, true);
    if (installerOptions.scriptLength == 0 && !installerState.logStarted)
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    while (dialogState != 2 && IsWindow(dialog)) {
      DriverPumpOneMessage();
      // Nothing is pending: sleep until a message comes instead of spinning.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
  }
  if (installerOptions.tempMode) RemoveTempFolder();
  SecureZero(installerState.password, sizeof(installerState.password));
  WipeKeyCache();  // the cache keeps copies of the password
  FinishInstallLog(FatalExitCode());
}

void RemoveTempFolder() {
  char folder[kInstallerPathSize + 2];
  DWORD n = GetCurrentDirectoryA(kInstallerPathSize, folder);
  if (n == 0 || n >= kInstallerPathSize) return;
  if (installerOptions.tempDeclined) return;
  const char* name = folder + n;
  while (name > folder && name[-1] != '\\' && name[-1] != '/') --name;
  if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, name, 6, "ZetSFX", 6) !=
      CSTR_EQUAL)
    return;
  SetCurrentDirectoryA("..");
  folder[n + 1] = 0;  // the list of names ends with two zero bytes
  SHFILEOPSTRUCTA operation;
  std::memset(&operation, 0, sizeof(operation));
  operation.wFunc = FO_DELETE;
  operation.pFrom = folder;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  if (installerOptions.unattended) operation.fFlags |= FOF_NOERRORUI;
  SHFileOperationA(&operation);
}

void DriverPumpOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (GetMessageA(&message, nullptr, 0, 0) <= 0) return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
