// The installer actions on Windows: started programs, deletion, shortcuts,
// the temporary folder and the remembered destination.  None of them
// reports an error: a failing action is skipped.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "base/code_page.h"
#include "base/file_finder.h"
#include "base/host.h"
#include "base/messages.h"
#include "base/paths.h"
#include "base/strings.h"
#include "script/actions.h"
#include "script/installer_state.h"

namespace {

const char kRegistryKey[] = "Software\\Orvex SFX";

// Texts of the started programs' lines (string table).
enum {
  TextRunning = 620,           // "Running %s"
  TextProgramExit = 621,       // "The program ended with exit code %s"
  TextCannotStart = 622,       // "Cannot start %s"
  TextNotFoundSkipped = 626,   // "%s is not found and is skipped"
};

// Any attribute result counts, so a folder also exists here; only a failed query, a missing name
// or a bad path, reads as absent.
bool FileExists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

// The probe handed to SplitSetupCommand, so that "app.exe/q" or "tools/setup.bat" can be split by
// what is really on disk.
int NameKind(const char* name) {
  DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return kSetupNameNone;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kSetupNameFolder : kSetupNameFile;
}

// Platform and major version, asked once.
void QueryVersion(DWORD* platform, DWORD* major, DWORD* build) {
  // The first call fills info and sets asked, and later calls reuse it; when GetVersionExA fails
  // the fields read as zero, so IsNt and IsNt4 then answer false.
  static OSVERSIONINFOA info;
  static bool asked;
  if (!asked) {
    asked = true;
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info)) std::memset(&info, 0, sizeof(info));
  }
  *platform = info.dwPlatformId;
  *major = info.dwMajorVersion;
  if (build != nullptr) *build = info.dwBuildNumber;
}

bool IsNt() {
  DWORD platform, major;
  QueryVersion(&platform, &major, nullptr);
  return platform == VER_PLATFORM_WIN32_NT;
}

bool IsNt4() {
  DWORD platform, major;
  QueryVersion(&platform, &major, nullptr);
  return platform == VER_PLATFORM_WIN32_NT && major == 4;
}

// Waits for a started program while the start dialog is hidden; the
// installer's own messages are removed and dropped meanwhile.
void WaitForProgram(HANDLE process) {
  HWND dialog = static_cast<HWND>(installerState.dialogWindow);
  bool hidden = false;
  // Only a dialog that was visible is hidden, and only that one is shown again afterwards, so a
  // dialog already hidden before the call stays hidden.
  if (dialog != nullptr && IsWindowVisible(dialog)) {
    ShowWindow(dialog, SW_HIDE);
    hidden = true;
  }
  // Up to two seconds for the program to be ready for input, then the loop polls the process every
  // 100 ms until it ends.
  WaitForInputIdle(process, 2000);
  while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
    MSG message;
    // Each poll removes at most one message and never dispatches it.
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
  if (hidden) ShowWindow(dialog, SW_SHOWNORMAL);
}

// Creates the missing folders of a file's path, not the file itself.
void CreateParentFolders(const char* path) {
  char partial[MaxNameSize];
  StrCopyBounded(partial, path, sizeof(partial));
  // The scan starts after the first character, so a leading separator is never cut down to an
  // empty name; "C:\A\B\x.lnk" creates "C:\A" and "C:\A\B", never the last part.
  for (char* p = partial + 1; *p != 0; ++p) {
    if (*p != '\\' && *p != '/') continue;
    // The separator after a drive letter is skipped, so "C:" itself is not created.
    if (p == partial + 2 && partial[1] == ':') continue;
    char saved = *p;
    *p = 0;
    // A folder that cannot be created is not reported; the folders below it then fail as well.
    if (!FileExists(partial)) CreateDirectoryA(partial, nullptr);
    *p = saved;
  }
}

// A line of a text that takes one name, for the log and the information window.
void LogNamed(int id, const char* name, bool isError) {
  char text[FormatBufferSize];
  FormatText(text, sizeof(text), CoreText(id), name);
  if (isError) ReportError("%s", text);
  else LogLine("%s", text);
}

void DeleteTree(const char* name) {
  char from[MaxNameSize + 2];
  StrCopyBounded(from, name, MaxNameSize);
  // The list SHFileOperationA reads ends with two zero bytes; the copy is cut to MaxNameSize, so
  // the extra zero still fits in the two spare bytes.
  from[std::strlen(from) + 1] = 0;  // the list of names ends with two zero bytes
  SHFILEOPSTRUCTA operation;
  std::memset(&operation, 0, sizeof(operation));
  operation.wFunc = FO_DELETE;
  operation.pFrom = from;
  // No progress window and no question; an unattended run also hides the error window.
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  if (installerOptions.unattended) operation.fFlags |= FOF_NOERRORUI;
  SHFileOperationA(&operation);
}

}  // namespace

void RunSetupProgram(char* command, bool presetup) {
  // The tail is appended before logging and splitting, so the logged line shows the whole command
  // and the program receives the tail among its parameters.
  AppendCommandTail(command, kScriptTextSize, installerOptions.commandLineTail);
  LogNamed(TextRunning, command, false);
  SetupCommand split;
  SplitSetupCommand(command, &split, NameKind);

  char file[MaxNameSize];
  // A copy, so that it can be replaced by its full path.
  StrCopyBounded(file, split.file, sizeof(file));
  const char* extension = FindExtension(file);
  // StrEqualNoCase gives 0 on a match, so only an ".inf" file gets the "Install" verb; every other
  // name uses the default verb (null).
  const char* verb = extension != nullptr && StrEqualNoCase(extension, ".inf") == 0 ? "Install" : nullptr;
  // A relative name is made full only when it exists; a failed or too long result keeps the name
  // as written.
  if (FileExists(file)) {
    char full[MaxNameSize];
    DWORD n = GetFullPathNameA(file, sizeof(full), full, nullptr);
    if (n > 0 && n < sizeof(full)) StrCopyBounded(file, full, sizeof(file));
  }
  // Only a missing Presetup program is skipped: it is checked as written and with ".exe" added. A
  // missing Setup program still goes to the shell, which may find it or fail and be reported
  // below.
  if (presetup && !FileExists(file)) {
    char withExe[MaxNameSize + 4];
    StrCopyBounded(withExe, file, sizeof(withExe));
    StrAppendBounded(withExe, ".exe", sizeof(withExe));
    if (!FileExists(withExe)) {
      LogNamed(TextNotFoundSkipped, file, false);
      return;
    }
  }

  SHELLEXECUTEINFOA info;
  std::memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  // NOCLOSEPROCESS asks for the process handle; NO_UI keeps the shell's error window away on this
  // first attempt.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.nShow = SW_SHOWNORMAL;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = split.parameters[0] != 0 ? split.parameters : nullptr;
  if (!ShellExecuteExA(&info)) {
    // The second attempt lets the shell show its own message, unless no
    // person is there to read it.
    if (!installerOptions.unattended) info.fMask &= ~static_cast<ULONG>(SEE_MASK_FLAG_NO_UI);
    // The second attempt hands the command buffer itself to the shell as the file, with the same
    // parameters.
    info.lpFile = command;
    if (!ShellExecuteExA(&info)) {
      LogNamed(TextCannotStart, file, true);
      installerState.programNotStarted = true;
      return;
    }
  }
  // The handle is null when the shell started no new process; nothing is waited for then, but the
  // pause below still applies.
  if (info.hProcess != nullptr) {
    // An unattended run waits for a program's verdict, not for a viewer.
    bool verdict = presetup || (installerOptions.unattended && GivesExitCode(file));
    if (installerOptions.tempMode || verdict) {
      WaitForProgram(info.hProcess);
      DWORD exitCode = 0;
      if (GetExitCodeProcess(info.hProcess, &exitCode)) {
        char number[16];
        FormatStringN(number, sizeof(number), "%d", static_cast<int>(exitCode));
        LogNamed(TextProgramExit, number, false);
        // Presetup exit codes are only logged; each nonzero Setup exit code replaces the one kept
        // before, and a zero leaves it.
        if (!presetup && exitCode != 0) installerState.setupExitCode = static_cast<int>(exitCode);
      }
    }
    CloseHandle(info.hProcess);
  }
  int pause = SetupPauseMilliseconds(file, installerOptions.tempMode, presetup);
  if (pause > 0) Sleep(static_cast<DWORD>(pause));
}

void DeleteMatching(const char* value) {
  char folder[MaxNameSize];
  // The mask is relative to the current folder; a failed or too long query deletes nothing.
  DWORD n = GetCurrentDirectoryA(sizeof(folder), folder);
  if (n == 0 || n >= sizeof(folder)) return;
  char mask[MaxNameSize];
  StrCopyBounded(mask, folder, sizeof(mask));
  AddTrailingBackslash(mask, sizeof(mask));
  StrAppendBounded(mask, value, sizeof(mask));

  // A folder that is a drive root must not lose whole trees to a wildcard.
  char root[MaxNameSize];
  ExtractRoot(folder, root);
  if (root[0] != 0) AddTrailingBackslash(root, sizeof(root));
  // "C:\" (3 characters) is a root; for "C:\Temp" the root "C:\" is shorter, so it is not. A root
  // as long as the folder counts too.
  bool isRoot = std::strlen(folder) < 4 || std::strlen(root) >= std::strlen(folder);
  bool wild = ContainsWildcards(value, nullptr);

  FileFinder finder;
  finder.SetMask(mask);
  FoundFile found;
  while (finder.Next(&found)) {
    SetFileAttributesA(found.name, 0);
    if (found.isDirectory && !IsNt4()) {
      // In a root folder a wildcard ends the whole run at the first folder found, so the names
      // after it stay as well.
      if (isRoot && wild) break;
      DeleteTree(found.name);
    }
    // A name that is gone (its tree deleted) or deleted now is done; anything else is renamed.
    if (!FileExists(found.name) || DeleteFileA(found.name)) continue;
    // In use: moved out of the way and, on NT, deleted at the next restart.
    char moved[MaxNameSize + 16];
    // The first free number wins: "a.dll.0.tmp", else "a.dll.1.tmp", and so on.
    for (int i = 0;; ++i) {
      MovedFileName(found.name, i, moved, sizeof(moved));
      if (!FileExists(moved)) break;
    }
    // A null target marks the moved file for deletion at restart; on other platforms it stays.
    if (MoveFileA(found.name, moved) && IsNt()) MoveFileExA(moved, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  finder.Close();
}

void GetSpecialFolder(char* out, int folderId) {
  out[0] = 0;
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) != S_OK) allocator = nullptr;
  LPITEMIDLIST items = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, folderId, &items) == S_OK && items != nullptr) {
    // SHGetPathFromIDListA writes up to MAX_PATH bytes, hence out's minimum size.
    if (!SHGetPathFromIDListA(items, out)) out[0] = 0;
    // The item list belongs to the shell's allocator and is given back through it.
    if (allocator != nullptr) allocator->Free(items);
  }
  if (allocator != nullptr) allocator->Release();
}

bool CreateShellLink(const char* target, const char* linkPath, const char* description,
                     const char* arguments, const char* iconFile) {
  // OLE is started here and stopped on both return paths, so each call stands alone.
  OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                       reinterpret_cast<void**>(&link)) != S_OK ||
      link == nullptr) {
    OleUninitialize();
    return false;
  }
  link->SetPath(target);
  if (description != nullptr) link->SetDescription(description);
  if (iconFile != nullptr) link->SetIconLocation(iconFile, 0);
  if (arguments != nullptr) link->SetArguments(arguments);
  char workFolder[MaxNameSize];
  // The working folder is the target's folder part; a bare name has none, and the link then gets
  // no working folder.
  StrCopyBounded(workFolder, target, sizeof(workFolder));
  CutNamePart(workFolder);
  if (workFolder[0] != 0) link->SetWorkingDirectory(workFolder);
  bool saved = false;
  IPersistFile* file = nullptr;
  if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK && file != nullptr) {
    WCHAR wide[MAX_PATH];
    // The link path is converted with the ANSI code page; a path that does not fit MAX_PATH wide
    // characters leaves saved false.
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) > 0)
      saved = SUCCEEDED(file->Save(wide, TRUE));
    file->Release();
  }
  link->Release();
  OleUninitialize();
  return saved;
}

void CreateShortcutFromScript(char fields[kScriptFieldCount][kScriptTextSize]) {
  // ShortcutFolderId expects an upper-cased letter; OEM upper-casing covers the script's letters
  // as well.
  int folderId = ShortcutFolderId(static_cast<char>(OemUpperChar(static_cast<uint8_t>(fields[0][0]))));
  // Static for their size (8 KB together).
  static char target[kScriptTextSize];
  static char arguments[kScriptTextSize];
  SplitShortcutTarget(fields[1], target, arguments, FileExists);
  char full[MaxNameSize];
  // The target is made full against the current folder whether or not it exists; a failed or too
  // long result keeps it as split.
  DWORD n = GetFullPathNameA(target, sizeof(full), full, nullptr);
  if (n > 0 && n < sizeof(full)) StrCopyBounded(target, full, sizeof(target));

  char linkFolder[MaxNameSize];
  GetSpecialFolder(linkFolder, folderId);
  AddTrailingBackslash(linkFolder, sizeof(linkFolder));
  // Field 2 names a subfolder below the special folder; its missing folders are created below from
  // the link path.
  if (fields[2][0] != 0) {
    StrAppendBounded(linkFolder, fields[2], sizeof(linkFolder));
    AddTrailingBackslash(linkFolder, sizeof(linkFolder));
  }
  char linkPath[MaxNameSize];
  StrCopyBounded(linkPath, linkFolder, sizeof(linkPath));
  AppendLinkName(linkPath, fields[4], fields[1]);
  CreateParentFolders(linkPath);
  // An icon file of the installed files is named by its full path: the link
  // lives elsewhere, where a relative name would find nothing.  Other names
  // (a system file found along the search path) stay as written.
  char icon[MaxNameSize];
  StrCopyBounded(icon, fields[5], sizeof(icon));
  if (icon[0] != 0 && FileExists(icon)) {
    n = GetFullPathNameA(fields[5], sizeof(icon), icon, nullptr);
    if (n == 0 || n >= sizeof(icon)) StrCopyBounded(icon, fields[5], sizeof(icon));
  }
  CreateShellLink(target, linkPath, fields[3][0] != 0 ? fields[3] : nullptr,
                  arguments[0] != 0 ? arguments : nullptr, icon[0] != 0 ? icon : nullptr);
  // Tells the shell that the folder changed, so an open view of it shows the new link.
  if (linkFolder[0] != 0) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, linkFolder, nullptr);
}

bool PickTempFolder(char* folder) {
  char tempPath[MaxNameSize];
  DWORD n = GetTempPathA(sizeof(tempPath), tempPath);
  // Without a temporary path, names are relative to the current folder.
  if (n == 0 || n >= sizeof(tempPath)) tempPath[0] = 0;
  const char* prefix = installerOptions.tempFolderPrefix != nullptr ? installerOptions.tempFolderPrefix : "ZetSFX";
  // Only a name is picked, the first number whose name does not exist; the folder is not created
  // here.
  for (int i = 0; i >= 0; ++i) {
    TempFolderName(tempPath, prefix, i, folder, MaxNameSize);
    if (!FileExists(folder)) return true;
  }
  folder[0] = 0;
  return false;
}

void RememberDestination(const char* destination) {
  // Nothing is remembered without SavePath or a script destination; the value name comes from the
  // script's default, so "C:\Apps\Demo" is stored under "C%%Apps%Demo".
  if (!installerOptions.savePath || installerOptions.defaultPath[0] == 0) return;
  char valueName[MaxNameSize];
  DestinationValueName(installerOptions.defaultPath, valueName);
  HKEY key;
  DWORD disposition;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                      &key, &disposition) != ERROR_SUCCESS)
    return;
  // The length includes the closing zero byte.
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(destination),
                 static_cast<DWORD>(std::strlen(destination) + 1));
  RegCloseKey(key);
}

void RecallDestination(char* path) {
  if (!installerOptions.savePath) return;
  char valueName[MaxNameSize];
  // The name is formed from the path passed in; SetPath passes the script's default, so it matches
  // what RememberDestination wrote.
  DestinationValueName(path, valueName);
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  char value[MaxNameSize];
  // One byte is held back so that a stored value without a closing zero is still ended below; a
  // value that is not REG_SZ leaves path unchanged.
  DWORD type = 0, size = sizeof(value) - 1;
  if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    value[size < sizeof(value) ? size : sizeof(value) - 1] = 0;
    StrCopyBounded(path, value, MaxNameSize);
  }
  RegCloseKey(key);
}
