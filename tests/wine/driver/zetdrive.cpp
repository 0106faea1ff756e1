// zetdrive: drives the windows of a program under test from the command line.
//
//   zetdrive [--exe NAME] [--hidden] [--age] COMMAND ARGS...
//
// Windows are top-level windows found by their exact title (compared in
// UTF-16, so titles outside the ANSI code page match too).  --exe keeps
// only windows whose process runs that image: a whole path (so tests that
// run side by side on one display do not see each other's dialogs), or a
// bare file name;
// --hidden also accepts invisible windows.  Controls are named by their
// dialog id; "caption" names the window itself.  Timeouts are milliseconds.
// --age: wait-text first prints "waiting" when it starts to look, and when
// wait-window or wait-text succeeds, "age MS": how long the window's process
// had existed by then (a program started after "waiting" is timed from its
// own start, without the time this driver needed to start).
//
// Commands (exit 0 on success, 1 on a failed wait or check, 2 on misuse):
//   wait-window TITLE [TIMEOUT]        wait until the window exists
//   wait-gone TITLE [TIMEOUT]          wait until no such window exists
//   list-windows                       hwnd, pid, visibility, class, title, image
//   list-controls TITLE                id, class, flags, rectangle, text
//   get-text TITLE ID                  print the control's text
//   wait-text TITLE ID TEXT [TIMEOUT]  wait until the control's text contains TEXT
//                                      (and for the window, within the same time)
//   set-text TITLE ID TEXT             replace the control's text
//   click TITLE ID                     press a button (fails when it is disabled)
//   close TITLE                        the close box (WM_CLOSE)
//   get-owner TITLE                    the title of the window's owner, "none"
//                                      when it has none (a message box owned
//                                      by a dialog keeps that dialog disabled)
//   get-state TITLE ID                 "enabled|disabled visible|hidden"
//   get-pos TITLE ID                   position of a progress bar
//   scroll-end TITLE ID                scroll a text box to its end
//   get-scroll TITLE ID                "vscroll=0|1 border=0|1 lines=N first=N":
//                                      a text box's scroll bar and border
//                                      styles, its line count and first
//                                      visible line
//   get-rect TITLE ID                  "X Y W H": the control's outer rectangle
//                                      in physical pixels, from the top-left
//                                      corner of the window's frame (where a
//                                      screenshot of the window starts);
//                                      "caption" gives the whole window
//   get-sel TITLE ID                   an edit box's selection, "START END", and
//                                      "focus" or "no-focus": whether it has the
//                                      keyboard focus of its thread
//   x11-window TITLE                   brings the window to the top and prints
//                                      the id of its X window (0x...), for a
//                                      screenshot of that window alone
//   resize-child TITLE CLASS W H       gives the window's child of that class a new size
//   set-security FILE SDDL             sets the owner, group and DACL of FILE
//   get-security FILE                  "HEX SDDL": FILE's owner, group and DACL as
//                                      self-relative descriptor bytes and as text
//   write-file FILE TEXT               creates FILE (a stream too: "f:name") with
//                                      TEXT; prints the system's error code when not
//   read-link FILE.lnk                 a shortcut's path=, arguments=,
//                                      description=, workdir=, icon= lines
//   run-watch TIMEOUT COMMAND_LINE     starts COMMAND_LINE (one argument: the
//                                      whole line, quotes included), and until
//                                      it ends prints "window TITLE" once for
//                                      each of its top-level windows that
//                                      becomes visible, then "exit CODE MS"
//                                      (its exit code, how long it ran); after
//                                      TIMEOUT it is ended and "timeout MS"
//                                      printed (exit 1)
//   hold-file FILE MS                  opens FILE without sharing and keeps it
//                                      open for MS milliseconds (a file held
//                                      by another program)
//   file-info FILE                     "attributes=0x... modified=... created=...
//                                      accessed=...": times as local times
//                                      (YYYY-MM-DD hh:mm:ss.fffffff, the
//                                      current bias, as the module converts)
//   code-pages                         "ansi=N oem=N" of this process
//   get-charformat TITLE ID TEXT       the character format of the first TEXT
//                                      in a rich edit control: "color=0xBBGGRR
//                                      bold=0|1 auto=0|1" (selects it)
//   get-exstyle TITLE                  the window's extended style, 0x...
//   hardware                           "aes=0|1 sha1=0|1 crc32=0|1": which
//                                      processor-specific paths the core's
//                                      checks choose here (ZET_NO_HW=1: none)
//
// There is no command to wait for a process: the tests take a program's exit
// code from the Wine process they started (tests/wine/lib/common.sh), since
// a Windows process that has already ended can no longer be opened by id.
//
// Texts and titles are printed in UTF-8, one line each; line breaks inside a text
// are printed as "\n" and "\r" so that every result stays one line.
// The process image query needs the Vista-level declarations.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <sddl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/crc32.h"
#include "crypt/aes.h"
#include "crypt/sha1.h"

namespace {

struct Filter {
  const char* title;
  const wchar_t* wideTitle;  // the same argument as Wine passed it, unconverted
  const char* exe;  // file name of the owning process' image, or null
  bool hidden;
};

bool imageNameOf(DWORD pid, char* out, DWORD size) {
  out[0] = 0;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  DWORD length = size;
  BOOL ok = QueryFullProcessImageNameA(process, 0, out, &length);
  CloseHandle(process);
  return ok != 0;
}

const char* baseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

bool matchesExe(HWND window, const char* exe) {
  if (!exe) return true;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char image[MAX_PATH * 2];
  if (!imageNameOf(pid, image, sizeof(image))) return false;
  // A whole path (tests side by side may each run a "setup.exe") is
  // compared whole, a bare name with the image's name.
  if (exe != baseName(exe)) return lstrcmpiA(image, exe) == 0;
  return lstrcmpiA(baseName(image), exe) == 0;
}

struct Search {
  const Filter* filter;
  HWND found;
};

BOOL CALLBACK FindProc(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  if (!search->filter->hidden && !IsWindowVisible(window)) return TRUE;
  // Titles are compared in UTF-16: a title outside the ANSI code page (or
  // one the argument's conversion to it lost) still matches.
  if (search->filter->wideTitle != nullptr) {
    wchar_t title[1024];
    GetWindowTextW(window, title, 1024);
    if (wcscmp(title, search->filter->wideTitle) != 0) return TRUE;
  } else {
    char title[1024];
    GetWindowTextA(window, title, sizeof(title));
    if (strcmp(title, search->filter->title) != 0) return TRUE;
  }
  if (!matchesExe(window, search->filter->exe)) return TRUE;
  search->found = window;
  return FALSE;
}

HWND findWindow(const Filter& filter) {
  Search search = {&filter, nullptr};
  EnumWindows(FindProc, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND waitWindow(const Filter& filter, DWORD timeout) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND window = findWindow(filter);
    if (window) return window;
    if (GetTickCount() - start >= timeout) return nullptr;
    Sleep(50);
  }
}

void printEscaped(const char* text) {
  for (const char* p = text; *p; p++) {
    if (*p == '\n') fputs("\\n", stdout);
    else if (*p == '\r') fputs("\\r", stdout);
    else if (*p == '\\') fputs("\\\\", stdout);
    else fputc(*p, stdout);
  }
}

// A window's text in UTF-8 (the shell's encoding), through WM_GETTEXT with
// a timeout.
bool readTextUtf8(HWND window, char* out, int size) {
  static wchar_t wide[65536];
  out[0] = 0;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 65536, reinterpret_cast<LPARAM>(wide), SMTO_ABORTIFHUNG, 5000,
                           &result))
    return false;
  wide[65535] = 0;
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, size, nullptr, nullptr) == 0) out[size - 1] = 0;
  return true;
}

// Reads a window's text through WM_GETTEXT with a timeout, so that a busy
// or hung program under test cannot hang the driver.
bool readText(HWND window, char* out, int size) {
  out[0] = 0;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, size, reinterpret_cast<LPARAM>(out),
                           SMTO_ABORTIFHUNG, 5000, &result))
    return false;
  out[size - 1] = 0;
  return true;
}

bool parseId(const char* text, int* id) {
  if (strcmp(text, "caption") == 0) {
    *id = 0;
    return true;
  }
  char* end = nullptr;
  long value = strtol(text, &end, 0);
  if (!*text || *end) return false;
  *id = static_cast<int>(value);
  return true;
}

HWND control(HWND window, int id) {
  if (id == 0) return window;
  return GetDlgItem(window, id);
}

struct ChildList {
  HWND parent;
};

BOOL CALLBACK ListChildProc(HWND child, LPARAM param) {
  HWND parent = reinterpret_cast<ChildList*>(param)->parent;
  if (GetParent(child) != parent) return TRUE;  // only direct children
  char cls[256];
  char text[4096];
  GetClassNameA(child, cls, sizeof(cls));
  readText(child, text, sizeof(text));
  RECT rect;
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  int id = GetDlgCtrlID(child);
  printf("%d\t%s\t%s,%s\t%ld,%ld,%ld,%ld\t", id, cls, IsWindowEnabled(child) ? "enabled" : "disabled",
         IsWindowVisible(child) ? "visible" : "hidden", rect.left, rect.top,
         rect.right - rect.left, rect.bottom - rect.top);
  printEscaped(text);
  putchar('\n');
  return TRUE;
}

BOOL CALLBACK ListWindowProc(HWND window, LPARAM param) {
  const Filter* filter = reinterpret_cast<const Filter*>(param);
  if (!filter->hidden && !IsWindowVisible(window)) return TRUE;
  if (!matchesExe(window, filter->exe)) return TRUE;
  char cls[256], title[4096], image[MAX_PATH * 2];
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  GetClassNameA(window, cls, sizeof(cls));
  readTextUtf8(window, title, sizeof(title));
  imageNameOf(pid, image, sizeof(image));
  printf("%p\t%lu\t%s\t%s\t", static_cast<void*>(window), static_cast<unsigned long>(pid),
         IsWindowVisible(window) ? "visible" : "hidden", cls);
  printEscaped(title);
  printf("\t%s\n", baseName(image));
  return TRUE;
}

// Prints what a shortcut file holds, read through the shell link object.
int readLink(const char* file) {
  if (FAILED(CoInitialize(nullptr))) return 1;
  int status = 1;
  IShellLinkA* link = nullptr;
  IPersistFile* persist = nullptr;
  wchar_t wide[MAX_PATH * 2];
  MultiByteToWideChar(CP_ACP, 0, file, -1, wide, MAX_PATH * 2);
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
      SUCCEEDED(persist->Load(wide, STGM_READ))) {
    char text[4096];
    int icon = 0;
    text[0] = 0;
    link->GetPath(text, sizeof(text), nullptr, SLGP_RAWPATH);
    printf("path=%s\n", text);
    text[0] = 0;
    link->GetArguments(text, sizeof(text));
    printf("arguments=%s\n", text);
    text[0] = 0;
    link->GetDescription(text, sizeof(text));
    printf("description=%s\n", text);
    text[0] = 0;
    link->GetWorkingDirectory(text, sizeof(text));
    printf("workdir=%s\n", text);
    text[0] = 0;
    link->GetIconLocation(text, sizeof(text), &icon);
    printf("icon=%s,%d\n", text, icon);
    status = 0;
  } else {
    fprintf(stderr, "zetdrive: cannot read the shortcut %s\n", file);
  }
  if (persist) persist->Release();
  if (link) link->Release();
  CoUninitialize();
  return status;
}

// A file's attributes and times, read without opening the file (which would
// change its access time).
void printLocalTime(const char* label, const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME parts;
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &parts);
  ULARGE_INTEGER ticks;
  ticks.LowPart = local.dwLowDateTime;
  ticks.HighPart = local.dwHighDateTime;
  printf(" %s=%04u-%02u-%02u %02u:%02u:%02u.%07lu", label, parts.wYear, parts.wMonth, parts.wDay, parts.wHour,
         parts.wMinute, parts.wSecond, static_cast<unsigned long>(ticks.QuadPart % 10000000));
}

int fileInfo(const char* file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(file, GetFileExInfoStandard, &data)) {
    fprintf(stderr, "zetdrive: no file %s\n", file);
    return 1;
  }
  printf("attributes=0x%lx", static_cast<unsigned long>(data.dwFileAttributes));
  printLocalTime("modified", data.ftLastWriteTime);
  printLocalTime("created", data.ftCreationTime);
  printLocalTime("accessed", data.ftLastAccessTime);
  putchar('\n');
  return 0;
}

// A rich edit's messages carry pointers, so the search and the format
// record live in a block of the control's own process.
int getCharFormat(HWND item, const char* text) {
  DWORD pid = 0;
  GetWindowThreadProcessId(item, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return 1;
  char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
  int status = 1;
  if (remote != nullptr) {
    FINDTEXTA find;
    find.chrg.cpMin = 0;
    find.chrg.cpMax = -1;
    find.lpstrText = remote + 64;
    size_t length = strlen(text);
    if (length > 900) length = 900;
    WriteProcessMemory(process, remote, &find, sizeof(find), nullptr);
    WriteProcessMemory(process, remote + 64, text, length + 1, nullptr);
    LRESULT at = SendMessageA(item, EM_FINDTEXT, 1 /* FR_DOWN */, reinterpret_cast<LPARAM>(remote));
    if (at >= 0) {
      SendMessageA(item, EM_SETSEL, at, at + static_cast<LPARAM>(length));
      CHARFORMATA format;
      memset(&format, 0, sizeof(format));
      format.cbSize = sizeof(format);
      WriteProcessMemory(process, remote + 1024, &format, sizeof(format), nullptr);
      SendMessageA(item, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(remote + 1024));
      ReadProcessMemory(process, remote + 1024, &format, sizeof(format), nullptr);
      printf("color=0x%06lx bold=%d auto=%d\n", static_cast<unsigned long>(format.crTextColor),
             (format.dwEffects & CFE_BOLD) ? 1 : 0, (format.dwEffects & CFE_AUTOCOLOR) ? 1 : 0);
      status = 0;
    } else {
      fprintf(stderr, "zetdrive: text not found\n");
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return status;
}

// Milliseconds since the process that owns window was created, or -1.
long long processAge(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return -1;
  FILETIME created, exited, kernel, user, now;
  BOOL ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  if (!ok) return -1;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER a, b;
  a.LowPart = created.dwLowDateTime;
  a.HighPart = created.dwHighDateTime;
  b.LowPart = now.dwLowDateTime;
  b.HighPart = now.dwHighDateTime;
  return static_cast<long long>((b.QuadPart - a.QuadPart) / 10000);
}

bool printAge = false;

// The arguments as UTF-16, in the order of argv.
wchar_t** wideArgv;
int wideArgc;

const wchar_t* wideArg(int index) { return wideArgv != nullptr && index < wideArgc ? wideArgv[index] : nullptr; }

void reportAge(HWND window) {
  if (printAge) printf("age %lld\n", processAge(window));
}

// The visible top-level windows of one process, each reported once.
struct Watch {
  DWORD pid;
  HWND seen[64];
  int seenCount;
};

BOOL CALLBACK WatchProc(HWND window, LPARAM param) {
  Watch* watch = reinterpret_cast<Watch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != watch->pid || !IsWindowVisible(window)) return TRUE;
  for (int k = 0; k < watch->seenCount; k++)
    if (watch->seen[k] == window) return TRUE;
  if (watch->seenCount < 64) watch->seen[watch->seenCount++] = window;
  char title[1024];
  GetWindowTextA(window, title, sizeof(title));
  fputs("window ", stdout);
  printEscaped(title);
  fputc('\n', stdout);
  return TRUE;
}

int runWatch(DWORD timeout, const char* commandLine) {
  char line[4096];
  lstrcpynA(line, commandLine, sizeof(line));
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  DWORD start = GetTickCount();
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    fprintf(stderr, "zetdrive: cannot start %s (%lu)\n", commandLine, GetLastError());
    return 2;
  }
  Watch watch = {process.dwProcessId, {}, 0};
  for (;;) {
    EnumWindows(WatchProc, reinterpret_cast<LPARAM>(&watch));
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
    if (GetTickCount() - start >= timeout) {
      TerminateProcess(process.hProcess, 1);
      printf("timeout %lu\n", GetTickCount() - start);
      return 1;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  printf("exit %lu %lu\n", code, GetTickCount() - start);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return 0;
}

int usage() {
  fputs("usage: zetdrive [--exe NAME] [--hidden] [--age] COMMAND ARGS... (see the source for commands)\n", stderr);
  return 2;
}

DWORD timeoutArg(int argc, char** argv, int index) {
  if (index < argc) return static_cast<DWORD>(strtoul(argv[index], nullptr, 0));
  return 20000;
}

// Looks up the window named by argv[index] within the default timeout, so
// that a command issued right after a dialog opens does not race it.
HWND windowArg(Filter& filter, char** argv, int index, DWORD timeout = 10000) {
  filter.title = argv[index];
  filter.wideTitle = wideArg(index);
  HWND window = waitWindow(filter, timeout);
  if (!window) fprintf(stderr, "zetdrive: no window \"%s\"\n", filter.title);
  return window;
}

// Rectangles are read in physical pixels: a driver that is not DPI aware
// would be given them scaled down to 96 DPI.
void becomeDpiAware() {
  typedef void*(WINAPI * SetContext)(void*);
  HMODULE user = GetModuleHandleA("user32.dll");
  SetContext setContext =
      reinterpret_cast<SetContext>(reinterpret_cast<void*>(GetProcAddress(user, "SetThreadDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then _PER_MONITOR_AWARE.
  if (setContext != nullptr &&
      (setContext(reinterpret_cast<void*>(-4)) != nullptr || setContext(reinterpret_cast<void*>(-3)) != nullptr))
    return;
  SetProcessDPIAware();
}

HWND controlArg(HWND window, const char* idText) {
  int id = 0;
  if (!parseId(idText, &id)) {
    fprintf(stderr, "zetdrive: bad control id \"%s\"\n", idText);
    return nullptr;
  }
  HWND item = control(window, id);
  if (!item) fprintf(stderr, "zetdrive: no control %d\n", id);
  return item;
}

}  // namespace

const SECURITY_INFORMATION kSecurityParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

int setSecurity(const char* file, const char* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr)) {
    fprintf(stderr, "zetdrive: bad SDDL (error %lu)\n", GetLastError());
    return 1;
  }
  BOOL ok = SetFileSecurityA(file, kSecurityParts, sd);
  LocalFree(sd);
  if (!ok) fprintf(stderr, "zetdrive: SetFileSecurity failed (error %lu)\n", GetLastError());
  return ok ? 0 : 1;
}

int getSecurity(const char* file) {
  static unsigned char buffer[65536];
  DWORD needed = 0;
  if (!GetFileSecurityA(file, kSecurityParts, buffer, sizeof buffer, &needed)) {
    fprintf(stderr, "zetdrive: GetFileSecurity failed (error %lu)\n", GetLastError());
    return 1;
  }
  DWORD length = GetSecurityDescriptorLength(buffer);
  for (DWORD k = 0; k < length; k++) printf("%02x", buffer[k]);
  char* text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(buffer, SDDL_REVISION_1, kSecurityParts, &text,
                                                           nullptr)) {
    printf(" %s", text);
    LocalFree(text);
  }
  putchar('\n');
  return 0;
}

int main(int argc, char** argv) {
  Filter filter = {nullptr, nullptr, nullptr, false};
  wideArgv = CommandLineToArgvW(GetCommandLineW(), &wideArgc);
  if (wideArgc != argc) wideArgv = nullptr;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
    if (strcmp(argv[i], "--exe") == 0 && i + 1 < argc) filter.exe = argv[++i];
    else if (strcmp(argv[i], "--hidden") == 0) filter.hidden = true;
    else if (strcmp(argv[i], "--age") == 0) printAge = true;
    else return usage();
  }
  if (i >= argc) return usage();
  const char* command = argv[i++];
  int rest = argc - i;
  setvbuf(stdout, nullptr, _IONBF, 0);

  if (strcmp(command, "list-windows") == 0) {
    EnumWindows(ListWindowProc, reinterpret_cast<LPARAM>(&filter));
    return 0;
  }
  if (strcmp(command, "wait-window") == 0 && rest >= 1) {
    filter.title = argv[i];
    filter.wideTitle = wideArg(i);
    HWND window = waitWindow(filter, timeoutArg(argc, argv, i + 1));
    if (!window) {
      fprintf(stderr, "zetdrive: no window \"%s\" appeared\n", filter.title);
      return 1;
    }
    printf("%p\n", static_cast<void*>(window));
    reportAge(window);
    return 0;
  }
  if (strcmp(command, "wait-gone") == 0 && rest >= 1) {
    filter.title = argv[i];
    filter.wideTitle = wideArg(i);
    DWORD timeout = timeoutArg(argc, argv, i + 1);
    DWORD start = GetTickCount();
    while (findWindow(filter)) {
      if (GetTickCount() - start >= timeout) {
        fprintf(stderr, "zetdrive: window \"%s\" is still there\n", filter.title);
        return 1;
      }
      Sleep(50);
    }
    return 0;
  }
  if (strcmp(command, "list-controls") == 0 && rest >= 1) {
    HWND window = windowArg(filter, argv, i);
    if (!window) return 1;
    ChildList list = {window};
    EnumChildWindows(window, ListChildProc, reinterpret_cast<LPARAM>(&list));
    return 0;
  }
  if (strcmp(command, "close") == 0 && rest >= 1) {
    HWND window = windowArg(filter, argv, i);
    if (!window) return 1;
    PostMessageA(window, WM_CLOSE, 0, 0);
    return 0;
  }
  if (strcmp(command, "get-owner") == 0 && rest >= 1) {
    HWND window = windowArg(filter, argv, i);
    if (!window) return 1;
    HWND owner = GetWindow(window, GW_OWNER);
    char title[1024] = "none";
    if (owner != nullptr) GetWindowTextA(owner, title, sizeof(title));
    printEscaped(title);
    putchar('\n');
    return 0;
  }
  if (strcmp(command, "x11-window") == 0 && rest >= 1) {
    HWND window = windowArg(filter, argv, i);
    if (!window) return 1;
    // Wine's X11 driver keeps the X window of a top-level window in this
    // property; without a virtual desktop every top-level window has one.
    HANDLE x11 = GetPropA(window, "__wine_x11_whole_window");
    if (x11 == nullptr) {
      fprintf(stderr, "zetdrive: the window has no X window of its own\n");
      return 1;
    }
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    printf("0x%lx\n", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(x11)));
    return 0;
  }
  if (strcmp(command, "resize-child") == 0 && rest >= 4) {
    HWND window = windowArg(filter, argv, i);
    if (!window) return 1;
    HWND child = FindWindowExA(window, nullptr, argv[i + 1], nullptr);
    if (!child) {
      fprintf(stderr, "zetdrive: no child window of class %s\n", argv[i + 1]);
      return 1;
    }
    SetWindowPos(child, nullptr, 0, 0, atoi(argv[i + 2]), atoi(argv[i + 3]),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  if (strcmp(command, "set-security") == 0 && rest >= 2) return setSecurity(argv[i], argv[i + 1]);
  if (strcmp(command, "get-security") == 0 && rest >= 1) return getSecurity(argv[i]);
  if (strcmp(command, "write-file") == 0 && rest >= 2) {
    HANDLE file = CreateFileA(argv[i], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      printf("error %lu\n", GetLastError());
      return 1;
    }
    DWORD written = 0;
    WriteFile(file, argv[i + 1], static_cast<DWORD>(strlen(argv[i + 1])), &written, nullptr);
    CloseHandle(file);
    return 0;
  }
  if (strcmp(command, "read-link") == 0 && rest >= 1) return readLink(argv[i]);
  if (strcmp(command, "hold-file") == 0 && rest >= 2) {
    HANDLE held = CreateFileA(argv[i], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    puts("held");
    Sleep(timeoutArg(argc, argv, i + 1));
    CloseHandle(held);
    return 0;
  }
  if (strcmp(command, "run-watch") == 0 && rest >= 2) return runWatch(timeoutArg(argc, argv, i), argv[i + 1]);
  if (strcmp(command, "file-info") == 0 && rest >= 1) return fileInfo(argv[i]);
  if (strcmp(command, "get-exstyle") == 0 && rest >= 1) {
    HWND window = windowArg(filter, argv, i);
    if (!window) return 1;
    printf("0x%lx\n", static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)));
    return 0;
  }

  if (strcmp(command, "code-pages") == 0) {
    printf("ansi=%u oem=%u\n", GetACP(), GetOEMCP());
    return 0;
  }
  if (strcmp(command, "hardware") == 0) {
    printf("aes=%d sha1=%d crc32=%d\n", AesHardwareAvailable() ? 1 : 0, Sha1HardwareAvailable() ? 1 : 0,
           Crc32FoldingAvailable() ? 1 : 0);
    return 0;
  }
  if (rest < 2) return usage();
  if (strcmp(command, "get-rect") == 0) becomeDpiAware();
  // wait-text started before the program waits for its window too.
  const bool waitText = strcmp(command, "wait-text") == 0 && rest >= 3;
  if (waitText && printAge) printf("waiting\n");
  HWND window = windowArg(filter, argv, i, waitText ? timeoutArg(argc, argv, i + 3) : 10000);
  if (!window) return 1;
  HWND item = controlArg(window, argv[i + 1]);
  if (!item) return 1;

  if (strcmp(command, "get-text") == 0) {
    static char text[65536 * 3];
    if (!readTextUtf8(item, text, sizeof(text))) return 1;
    printEscaped(text);
    putchar('\n');
    return 0;
  }
  if (waitText) {
    DWORD timeout = timeoutArg(argc, argv, i + 3);
    DWORD start = GetTickCount();
    static char text[65536];
    for (;;) {
      if (readText(item, text, sizeof(text)) && strstr(text, argv[i + 2])) {
        reportAge(window);
        return 0;
      }
      if (GetTickCount() - start >= timeout) {
        fprintf(stderr, "zetdrive: text of control %s is \"%s\"\n", argv[i + 1], text);
        return 1;
      }
      Sleep(50);
    }
  }
  if (strcmp(command, "set-text") == 0 && rest >= 3) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[i + 2]),
                             SMTO_ABORTIFHUNG, 5000, &result))
      return 1;
    return 0;
  }
  if (strcmp(command, "click") == 0) {
    if (!IsWindowEnabled(item)) {
      fprintf(stderr, "zetdrive: control %s is disabled\n", argv[i + 1]);
      return 1;
    }
    // Posted, not sent: the button may start long work or a nested modal
    // dialog, and the driver must not wait for that.
    int id = GetDlgCtrlID(item);
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(item));
    return 0;
  }
  if (strcmp(command, "get-state") == 0) {
    printf("%s %s\n", IsWindowEnabled(item) ? "enabled" : "disabled",
           IsWindowVisible(item) ? "visible" : "hidden");
    return 0;
  }
  if (strcmp(command, "get-charformat") == 0 && rest >= 3) return getCharFormat(item, argv[i + 2]);
  if (strcmp(command, "get-sel") == 0) {
    DWORD_PTR selection = 0;
    if (!SendMessageTimeoutA(item, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &selection)) return 1;
    GUITHREADINFO info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    bool focus = GetGUIThreadInfo(GetWindowThreadProcessId(item, nullptr), &info) && info.hwndFocus == item;
    printf("%u %u %s\n", static_cast<unsigned>(LOWORD(selection)), static_cast<unsigned>(HIWORD(selection)),
           focus ? "focus" : "no-focus");
    return 0;
  }
  if (strcmp(command, "get-rect") == 0) {
    RECT frame, rect;
    GetWindowRect(window, &frame);
    GetWindowRect(item, &rect);
    printf("%ld %ld %ld %ld\n", rect.left - frame.left, rect.top - frame.top, rect.right - rect.left,
           rect.bottom - rect.top);
    return 0;
  }
  if (strcmp(command, "scroll-end") == 0) {
    SendMessageTimeoutA(item, WM_VSCROLL, SB_BOTTOM, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    return 0;
  }
  if (strcmp(command, "get-scroll") == 0) {
    LONG style = GetWindowLongA(item, GWL_STYLE);
    // An edit box in a dialog draws WS_BORDER as a sunken client edge.
    bool border = (style & WS_BORDER) != 0 || (GetWindowLongA(item, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0;
    DWORD_PTR lines = 0, first = 0;
    SendMessageTimeoutA(item, EM_GETLINECOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &lines);
    SendMessageTimeoutA(item, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_ABORTIFHUNG, 5000, &first);
    printf("vscroll=%d border=%d lines=%lu first=%lu\n", (style & WS_VSCROLL) != 0 ? 1 : 0,
           border ? 1 : 0, static_cast<unsigned long>(lines), static_cast<unsigned long>(first));
    return 0;
  }
  if (strcmp(command, "get-pos") == 0) {
    DWORD_PTR pos = 0;
    if (!SendMessageTimeoutA(item, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &pos)) return 1;
    printf("%lu\n", static_cast<unsigned long>(pos));
    return 0;
  }
  return usage();
}
