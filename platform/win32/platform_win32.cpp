// The operating-system seam on Windows: thin wrappers over the real API.
// File functions use the W variant when the system is of the NT family and
// a wide name is given, the A variant otherwise.
#include <windows.h>
#include "platform/platform.h"

namespace {

inline HANDLE H(OsHandle h) { return reinterpret_cast<HANDLE>(h); }
inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }

inline uint64_t FromFileTime(const FILETIME& ft) {
  return uint64_t(ft.dwLowDateTime) | uint64_t(ft.dwHighDateTime) << 32;
}
inline FILETIME ToFileTime(uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(value);
  ft.dwHighDateTime = DWORD(value >> 32);
  return ft;
}

UINT CodePage(int codePage) { return codePage == OsCodePageOem ? CP_OEMCP : CP_ACP; }

HWND messageOwner = nullptr;

OsFileChangeHook fileChangeHook = nullptr;

// The test hook's verdict on a change; it gets the UTF-8 form of the name
// the A or W function is given.
bool AskFileChangeHook(OsFileChange change, const char* name, const WChar* wide) {
  wchar_t units[4096];
  char utf8[3 * 4096];
  const wchar_t* w = W(wide);
  if (!OsUseWide(wide)) {
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, units, 4096) == 0) units[0] = 0;
    w = units;
  }
  if (WideCharToMultiByte(CP_UTF8, 0, w, -1, utf8, sizeof(utf8), nullptr, nullptr) == 0) utf8[0] = 0;
  if (fileChangeHook(change, utf8)) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

inline bool ChangeAllowed(OsFileChange change, const char* name, const WChar* wide) {
  return fileChangeHook == nullptr || AskFileChangeHook(change, name, wide);
}

}  // namespace

void OsSetFileChangeHook(OsFileChangeHook hook) { fileChangeHook = hook; }

uint32_t OsGetLastError() { return GetLastError(); }
void OsSetLastError(uint32_t error) { SetLastError(error); }

bool OsIsNtFamily() {
  static int nt = -1;
  if (nt < 0) {
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    nt = GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0;
  }
  return nt == 1;
}

bool OsUseWide(const WChar* wide) { return wide != nullptr && wide[0] != 0 && OsIsNtFamily(); }

OsHandle OsOpenFile(const char* name, const WChar* wide, bool forUpdate, bool shareWrite) {
  DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  if (forUpdate && !ChangeAllowed(OsChangeOpenForUpdate, name, wide)) return OsInvalidHandle;
  HANDLE h = OsUseWide(wide)
                 ? CreateFileW(W(wide), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                 : CreateFileA(name, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return reinterpret_cast<OsHandle>(h);
}

OsHandle OsCreateFile(const char* name, const WChar* wide) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  if (!ChangeAllowed(OsChangeCreate, name, wide)) return OsInvalidHandle;
  HANDLE h = OsUseWide(wide) ? CreateFileW(W(wide), access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr)
                             : CreateFileA(name, access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  return reinterpret_cast<OsHandle>(h);
}

OsHandle OsCreateNewFile(const char* name, const WChar* wide) {
  if (!ChangeAllowed(OsChangeCreateInPlace, name, wide)) return OsInvalidHandle;
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  HANDLE h = OsUseWide(wide) ? CreateFileW(W(wide), access, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr)
                             : CreateFileA(name, access, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
  return reinterpret_cast<OsHandle>(h);
}

OsHandle OsOpenFolderForTimes(const char* name, const WChar* wide) {
  if (!ChangeAllowed(OsChangeFolderTimes, name, wide)) return OsInvalidHandle;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = OsUseWide(wide)
                 ? CreateFileW(W(wide), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                 : CreateFileA(name, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return reinterpret_cast<OsHandle>(h);
}

bool OsCloseFile(OsHandle handle) { return CloseHandle(H(handle)) != 0; }

bool OsReadFile(OsHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  BOOL ok = ReadFile(H(handle), buffer, count, &n, nullptr);
  *done = n;
  return ok != 0;
}

bool OsWriteFile(OsHandle handle, const void* data, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  BOOL ok = WriteFile(H(handle), data, count, &n, nullptr);
  *done = n;
  return ok != 0;
}

bool OsReadFileAt(OsHandle handle, int64_t offset, void* buffer, uint32_t count, uint32_t* done) {
  OVERLAPPED at = {};
  at.Offset = DWORD(uint64_t(offset));
  at.OffsetHigh = DWORD(uint64_t(offset) >> 32);
  DWORD n = 0;
  BOOL ok = ReadFile(H(handle), buffer, count, &n, &at);
  *done = n;
  // At the end of the file a read with an offset fails with this code
  // where a plain read gives 0 bytes.
  return ok != 0 || GetLastError() == ERROR_HANDLE_EOF;
}

// SetFilePointer with a high part: failure is 0xFFFFFFFF with a last error.
bool OsSeekFile(OsHandle handle, int64_t offset, int origin, int64_t* newPosition) {
  LONG high = LONG(offset >> 32);
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(H(handle), LONG(uint32_t(offset)), &high, DWORD(origin));
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  if (newPosition) *newPosition = int64_t(uint64_t(uint32_t(high)) << 32 | low);
  return true;
}

bool OsSetEndOfFile(OsHandle handle) { return SetEndOfFile(H(handle)) != 0; }

int OsGetFileType(OsHandle handle) {
  switch (GetFileType(H(handle))) {
    case FILE_TYPE_DISK: return OsFileTypeDisk;
    case FILE_TYPE_CHAR: return OsFileTypeChar;
    case FILE_TYPE_PIPE: return OsFileTypePipe;
  }
  return OsFileTypeUnknown;
}

bool OsSetFileTime(OsHandle handle, const uint64_t* created, const uint64_t* accessed, const uint64_t* modified) {
  FILETIME c, a, m;
  if (created) c = ToFileTime(*created);
  if (accessed) a = ToFileTime(*accessed);
  if (modified) m = ToFileTime(*modified);
  return SetFileTime(H(handle), created ? &c : nullptr, accessed ? &a : nullptr, modified ? &m : nullptr) != 0;
}

bool OsGetFileTime(OsHandle handle, uint64_t* created, uint64_t* accessed, uint64_t* modified) {
  FILETIME c, a, m;
  if (!GetFileTime(H(handle), &c, &a, &m)) return false;
  if (created) *created = FromFileTime(c);
  if (accessed) *accessed = FromFileTime(a);
  if (modified) *modified = FromFileTime(m);
  return true;
}

bool OsFlushFile(OsHandle handle) { return FlushFileBuffers(H(handle)) != 0; }

uint32_t OsGetFileAttributes(const char* name, const WChar* wide) {
  return OsUseWide(wide) ? GetFileAttributesW(W(wide)) : GetFileAttributesA(name);
}

bool OsSetFileAttributes(const char* name, const WChar* wide, uint32_t attributes) {
  if (!ChangeAllowed(OsChangeAttributes, name, wide)) return false;
  return (OsUseWide(wide) ? SetFileAttributesW(W(wide), attributes) : SetFileAttributesA(name, attributes)) != 0;
}

bool OsDeleteFile(const char* name, const WChar* wide) {
  if (!ChangeAllowed(OsChangeDelete, name, wide)) return false;
  if ((OsUseWide(wide) ? DeleteFileW(W(wide)) : DeleteFileA(name)) != 0) return true;
  // A link to a folder (or a junction) is removed as a folder; that removes
  // the link, never what it leads to.
  DWORD error = GetLastError();
  DWORD attributes = OsGetFileAttributes(name, wide);
  const DWORD folderLink = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & folderLink) == folderLink)
    return OsRemoveDirectory(name, wide);
  SetLastError(error);
  return false;
}

bool OsCreateDirectory(const char* name, const WChar* wide) {
  if (!ChangeAllowed(OsChangeMakeFolder, name, wide)) return false;
  return (OsUseWide(wide) ? CreateDirectoryW(W(wide), nullptr) : CreateDirectoryA(name, nullptr)) != 0;
}

bool OsRemoveDirectory(const char* name, const WChar* wide) {
  if (!ChangeAllowed(OsChangeRemoveFolder, name, wide)) return false;
  return (OsUseWide(wide) ? RemoveDirectoryW(W(wide)) : RemoveDirectoryA(name)) != 0;
}

bool OsMoveFile(const char* oldName, const WChar* oldWide, const char* newName, const WChar* newWide) {
  bool wide = OsUseWide(oldWide) && OsUseWide(newWide);
  if (!ChangeAllowed(OsChangeRenameFrom, oldName, wide ? oldWide : nullptr) ||
      !ChangeAllowed(OsChangeRenameTo, newName, wide ? newWide : nullptr))
    return false;
  if (wide) return MoveFileW(W(oldWide), W(newWide)) != 0;
  return MoveFileA(oldName, newName) != 0;
}

bool OsReplaceFile(const char* oldName, const WChar* oldWide, const char* newName, const WChar* newWide) {
  bool wide = OsUseWide(oldWide) && OsUseWide(newWide);
  if (!ChangeAllowed(OsChangeRenameFrom, oldName, wide ? oldWide : nullptr) ||
      !ChangeAllowed(OsChangeRenameTo, newName, wide ? newWide : nullptr))
    return false;
  // The system's replace call keeps what identifies the replaced file (its
  // attributes, security, creation time, short name).  Windows 95, 98 and
  // NT 4.0 lack it; it fails when there is nothing to replace, and on any
  // failure both files are still under their names: the rename follows.
  typedef BOOL(WINAPI * ReplaceW)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);
  typedef BOOL(WINAPI * ReplaceA)(LPCSTR, LPCSTR, LPCSTR, DWORD, LPVOID, LPVOID);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const DWORD ignoreMergeErrors = 0x2;  // REPLACEFILE_IGNORE_MERGE_ERRORS
  // A link is never replaced through (Wine's replace call deletes what a
  // Unix link leads to): the rename replaces the link itself.
  OsObjectInfo replaced;
  bool link = OsQueryObject(newName, wide ? newWide : nullptr, false, &replaced) && replaced.kind == OsObjectLink;
  if (!link && wide) {
    ReplaceW replace = reinterpret_cast<ReplaceW>(reinterpret_cast<void*>(GetProcAddress(kernel, "ReplaceFileW")));
    if (replace != nullptr && replace(W(newWide), W(oldWide), nullptr, ignoreMergeErrors, nullptr, nullptr)) return true;
  } else if (!link) {
    ReplaceA replace = reinterpret_cast<ReplaceA>(reinterpret_cast<void*>(GetProcAddress(kernel, "ReplaceFileA")));
    if (replace != nullptr && replace(newName, oldName, nullptr, ignoreMergeErrors, nullptr, nullptr)) return true;
  }
  BOOL ok = wide ? MoveFileExW(W(oldWide), W(newWide), MOVEFILE_REPLACE_EXISTING)
                 : MoveFileExA(oldName, newName, MOVEFILE_REPLACE_EXISTING);
  if (ok) return true;
  // Windows 95, 98 and Me have no MoveFileEx (ERROR_CALL_NOT_IMPLEMENTED):
  // the old file is deleted first, so only a failing rename can lose it.
  if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;
  if (GetFileAttributesA(newName) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(newName)) return false;
  return MoveFileA(oldName, newName) != 0;
}

bool OsGetFreeSpace(const char* folder, const WChar* wide, uint64_t* bytes) {
  // GetDiskFreeSpaceExA came with Windows 95 OSR2; the older call counts
  // clusters and tops out at 2 GB, which is enough to tell "not enough".
  typedef BOOL(WINAPI * FreeEx)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  typedef BOOL(WINAPI * FreeExW)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  char root[MAX_PATH];
  // No name would ask about the root of the current drive, which may be
  // another volume than the current folder.
  const char* name = folder != nullptr && folder[0] != 0 ? folder : ".\\";
  FreeExW freeExW =
      reinterpret_cast<FreeExW>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExW")));
  if (OsUseWide(wide) && freeExW != nullptr) {
    ULARGE_INTEGER available, total, free;
    if (!freeExW(W(wide), &available, &total, &free)) return false;
    *bytes = available.QuadPart;
    return true;
  }
  FreeEx freeEx = reinterpret_cast<FreeEx>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExA")));
  if (freeEx != nullptr) {
    ULARGE_INTEGER available, total, free;
    if (!freeEx(name, &available, &total, &free)) return false;
    *bytes = available.QuadPart;
    return true;
  }
  // The old call wants the root of the drive.
  if (lstrlenA(name) >= 3 && name[1] == ':') {
    lstrcpynA(root, name, 4);
    name = root;
  } else {
    name = nullptr;
  }
  DWORD sectors, sectorBytes, freeClusters, clusters;
  if (!GetDiskFreeSpaceA(name, &sectors, &sectorBytes, &freeClusters, &clusters)) return false;
  *bytes = uint64_t(sectors) * sectorBytes * freeClusters;
  return true;
}

uint32_t OsGetFullPathName(const char* name, char* out, uint32_t size) {
  char* filePart = nullptr;
  return GetFullPathNameA(name, size, out, &filePart);
}

uint32_t OsGetCurrentDirectory(char* out, uint32_t size) { return GetCurrentDirectoryA(size, out); }

bool OsSetCurrentDirectory(const char* name, const WChar* wide) {
  return (OsUseWide(wide) ? SetCurrentDirectoryW(W(wide)) : SetCurrentDirectoryA(name)) != 0;
}

uint32_t OsGetTempPath(char* out, uint32_t size) { return GetTempPathA(size, out); }

uint32_t OsGetProgramPath(char* out, uint32_t size) {
  DWORD n = GetModuleFileNameA(nullptr, out, size);
  return n == 0 || n >= size ? 0 : n;  // size itself: cut short
}

namespace {

// Symbolic links and junctions count as links; other reparse points (cloud
// placeholders, deduplicated files) hold their data like plain objects.
// Wine shows a Unix symbolic link with the reparse attribute and tag 0,
// which Windows never gives: it is a link too.
int KindOfFound(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT || reparseTag == 0))
    return OsObjectLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? OsObjectFolder : OsObjectFile;
}

void FillFromA(const WIN32_FIND_DATAA& f, OsFindData* data) {
  data->kind = KindOfFound(f.dwFileAttributes, f.dwReserved0);
  data->mode = 0;
  data->attributes = f.dwFileAttributes;
  data->size = uint64_t(f.nFileSizeHigh) << 32 | f.nFileSizeLow;
  data->created = FromFileTime(f.ftCreationTime);
  data->accessed = FromFileTime(f.ftLastAccessTime);
  data->modified = FromFileTime(f.ftLastWriteTime);
  lstrcpynA(data->name, f.cFileName, sizeof(data->name));
  if (!MultiByteToWideChar(CP_ACP, 0, data->name, -1, W(data->wideName), 1024)) data->wideName[0] = 0;
}

void FillFromW(const WIN32_FIND_DATAW& f, OsFindData* data) {
  data->kind = KindOfFound(f.dwFileAttributes, f.dwReserved0);
  data->mode = 0;
  data->attributes = f.dwFileAttributes;
  data->size = uint64_t(f.nFileSizeHigh) << 32 | f.nFileSizeLow;
  data->created = FromFileTime(f.ftCreationTime);
  data->accessed = FromFileTime(f.ftLastAccessTime);
  data->modified = FromFileTime(f.ftLastWriteTime);
  lstrcpynW(W(data->wideName), f.cFileName, 1024);
  if (!WideCharToMultiByte(CP_ACP, 0, f.cFileName, -1, data->name, sizeof(data->name), nullptr, nullptr))
    data->name[0] = 0;
}

// A find handle is a small heap record: the system handle and whether it
// came from the wide variant.
struct Win32Find {
  HANDLE handle;
  bool wide;
};

OsFindHandle NewFind(HANDLE h, bool wide) {
  Win32Find* find = static_cast<Win32Find*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Win32Find)));
  if (find == nullptr) {
    FindClose(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return OsInvalidFind;
  }
  find->handle = h;
  find->wide = wide;
  return reinterpret_cast<OsFindHandle>(find);
}

}  // namespace

OsFindHandle OsFindFirst(const char* pattern, const WChar* widePattern, OsFindData* data) {
  if (OsUseWide(widePattern)) {
    WIN32_FIND_DATAW f;
    HANDLE h = FindFirstFileW(W(widePattern), &f);
    if (h == INVALID_HANDLE_VALUE) return OsInvalidFind;
    FillFromW(f, data);
    return NewFind(h, true);
  }
  WIN32_FIND_DATAA f;
  HANDLE h = FindFirstFileA(pattern, &f);
  if (h == INVALID_HANDLE_VALUE) return OsInvalidFind;
  FillFromA(f, data);
  return NewFind(h, false);
}

bool OsFindNext(OsFindHandle handle, OsFindData* data) {
  if (handle == OsInvalidFind) return false;
  Win32Find* find = reinterpret_cast<Win32Find*>(handle);
  if (find->wide) {
    WIN32_FIND_DATAW f;
    if (!FindNextFileW(find->handle, &f)) return false;
    FillFromW(f, data);
  } else {
    WIN32_FIND_DATAA f;
    if (!FindNextFileA(find->handle, &f)) return false;
    FillFromA(f, data);
  }
  return true;
}

void OsFindClose(OsFindHandle handle) {
  if (handle == OsInvalidFind) return;
  Win32Find* find = reinterpret_cast<Win32Find*>(handle);
  FindClose(find->handle);
  HeapFree(GetProcessHeap(), 0, find);
}

// ---- Links, special files and Unix modes ----
// Windows keeps no Unix modes and zetpack stores no links here; what
// matters is that a symbolic link or junction in a destination is seen as a
// link, so that extraction neither descends into it nor writes through it.

namespace {

// The final path of an object (links followed), without the "\\?\"
// prefix; false where the system cannot tell (before Vista).
bool FinalPath(const wchar_t* path, wchar_t* out, DWORD room) {
  typedef DWORD(WINAPI * Final)(HANDLE, LPWSTR, DWORD, DWORD);
  Final final = reinterpret_cast<Final>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW")));
  if (final == nullptr) return false;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(path, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = final(h, out, room, 0);
  CloseHandle(h);
  if (n == 0 || n >= room) return false;
  // The copy overlaps: moved, not copied.
  if (n >= 4 && out[0] == '\\' && out[1] == '\\' && out[2] == '?' && out[3] == '\\')
    MoveMemory(out, out + 4, (n - 4 + 1) * sizeof(wchar_t));
  return true;
}

// Whether this process runs under Wine (its ntdll has wine_get_version);
// asked once.
bool RunsUnderWine() {
  static int wine = -1;
  if (wine < 0)
    wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr ? 1 : 0;
  return wine == 1;
}

// Wine shows a Unix symbolic link to a file as a plain file, without the
// reparse attribute, and writing or replacing it reaches the file it leads
// to.  Such a file is told by where it really lies: the folder of its final
// path is not the final path of the folder it was named in.  Windows marks
// every link with the reparse attribute: there the four extra opens of
// this check are spared.
bool FileLiesElsewhere(const char* name, const WChar* wide) {
  if (!RunsUnderWine()) return false;
  const DWORD room = 4 * MAX_PATH;
  wchar_t given[room], file[room], folder[room];
  if (OsUseWide(wide))
    lstrcpynW(given, W(wide), room);
  else if (!MultiByteToWideChar(CP_ACP, 0, name, -1, given, room))
    return false;
  if (!FinalPath(given, file, room)) return false;
  wchar_t* cut = nullptr;
  for (wchar_t* p = file; *p != 0; p++)
    if (*p == '\\') cut = p;
  if (cut == nullptr) return false;
  *cut = 0;
  // The folder the name was given in (the current folder for a bare name).
  wchar_t* part = nullptr;
  for (wchar_t* p = given; *p != 0; p++)
    if (*p == '\\' || *p == '/') part = p;
  if (part != nullptr)
    part[1] = 0;
  else
    lstrcpyW(given, L".\\");
  if (!FinalPath(given, folder, room)) return false;
  size_t n = lstrlenW(folder);
  if (n > 0 && folder[n - 1] == '\\') folder[n - 1] = 0;  // a root keeps its separator
  return lstrcmpiW(file, folder) != 0;
}

}  // namespace

bool OsQueryObject(const char* name, const WChar* wide, bool followLink, OsObjectInfo* info) {
  (void)followLink;
  info->kind = OsObjectNone;
  info->mode = 0;
  info->modified = 0;
  DWORD attributes = OsGetFileAttributes(name, wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  DWORD tag = 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // The reparse tag comes with the find data.
    OsFindData data;
    OsFindHandle find = OsFindFirst(name, wide, &data);
    if (find != OsInvalidFind) {
      info->kind = data.kind;
      OsFindClose(find);
      return true;
    }
    tag = IO_REPARSE_TAG_SYMLINK;  // unreadable: take it for a link
  }
  info->kind = KindOfFound(attributes, tag);
  if (info->kind == OsObjectFile && FileLiesElsewhere(name, wide)) info->kind = OsObjectLink;
  return true;
}

int OsReadLink(const char*, const WChar*, char*, int) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return -1;
}

bool OsCreateLink(const char*, const char*, const WChar*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

bool OsSetUnixMode(const char*, const WChar*, uint32_t) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

bool OsSetUnixModeOfHandle(OsHandle, uint32_t) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

bool OsHasUnixModes() { return false; }
bool OsNamesTakeControlCharacters() { return false; }

OsHandle OsCreateFileReplacing(const char* name, const WChar* wide) {
  if (!ChangeAllowed(OsChangeCreateInPlace, name, wide)) return OsInvalidHandle;
  OsObjectInfo info;
  if (!OsQueryObject(name, wide, false, &info) || info.kind != OsObjectLink) return OsCreateFile(name, wide);
  if (!OsDeleteFile(name, wide)) return OsInvalidHandle;
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  HANDLE h = OsUseWide(wide) ? CreateFileW(W(wide), access, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr)
                             : CreateFileA(name, access, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
  return reinterpret_cast<OsHandle>(h);
}

bool OsLinkLeadsInside(const char*, const WChar*, const char*, const WChar*) { return false; }

bool OsSystemTimeToFileTime(const OsSystemTime& time, uint64_t* fileTime) {
  SYSTEMTIME st;
  st.wYear = time.year;
  st.wMonth = time.month;
  st.wDayOfWeek = time.dayOfWeek;
  st.wDay = time.day;
  st.wHour = time.hour;
  st.wMinute = time.minute;
  st.wSecond = time.second;
  st.wMilliseconds = time.milliseconds;
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  *fileTime = FromFileTime(ft);
  return true;
}

bool OsFileTimeToSystemTime(uint64_t fileTime, OsSystemTime* time) {
  FILETIME ft = ToFileTime(fileTime);
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st)) return false;
  time->year = st.wYear;
  time->month = st.wMonth;
  time->dayOfWeek = st.wDayOfWeek;
  time->day = st.wDay;
  time->hour = st.wHour;
  time->minute = st.wMinute;
  time->second = st.wSecond;
  time->milliseconds = st.wMilliseconds;
  return true;
}

bool OsLocalFileTimeToFileTime(uint64_t local, uint64_t* utc) {
  FILETIME in = ToFileTime(local), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  *utc = FromFileTime(out);
  return true;
}

bool OsFileTimeToLocalFileTime(uint64_t utc, uint64_t* local) {
  FILETIME in = ToFileTime(utc), out;
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  *local = FromFileTime(out);
  return true;
}

uint64_t OsCurrentFileTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return FromFileTime(ft);
}

uint32_t OsTickCount() { return GetTickCount(); }

int OsAnsiMaxCharSize() {
  CPINFO info;
  return GetCPInfo(CP_ACP, &info) ? int(info.MaxCharSize) : 1;
}

bool OsIsAnsiLeadByte(uint8_t byte) { return IsDBCSLeadByte(byte) != 0; }

int OsMultiByteToWide(int codePage, const char* source, int sourceLength, WChar* destination, int room) {
  return MultiByteToWideChar(CodePage(codePage), 0, source, sourceLength, W(destination), room);
}

int OsWideToMultiByte(int codePage, const WChar* source, int sourceLength, char* destination, int room) {
  return WideCharToMultiByte(CodePage(codePage), 0, W(source), sourceLength, destination, room, nullptr, nullptr);
}

void OsOemToAnsi(const char* source, char* destination) { OemToCharA(source, destination); }
void OsAnsiToOem(const char* source, char* destination) { CharToOemA(source, destination); }
void OsOemToAnsiBuff(const char* source, char* destination, uint32_t length) {
  OemToCharBuffA(source, destination, length);
}
void OsAnsiToOemBuff(const char* source, char* destination, uint32_t length) {
  CharToOemBuffA(source, destination, length);
}

// CharUpperA/CharLowerA take a single character in the low word of the
// pointer argument and return it the same way.
uint8_t OsCharUpper(uint8_t c) {
  return uint8_t(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(uintptr_t(c)))));
}
uint8_t OsCharLower(uint8_t c) {
  return uint8_t(reinterpret_cast<uintptr_t>(CharLowerA(reinterpret_cast<LPSTR>(uintptr_t(c)))));
}

WChar OsWideUpper(WChar c) {
  return WChar(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(uintptr_t(c)))));
}

int OsCompareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, lengthA, b, lengthB) - 2;
}

void* OsHeapAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
void OsHeapFree(void* pointer) { HeapFree(GetProcessHeap(), 0, pointer); }
void* OsHeapRealloc(void* pointer, size_t size) { return HeapReAlloc(GetProcessHeap(), 0, pointer, size); }

uint32_t OsGetEnvironmentVariable(const char* name, char* out, uint32_t size) {
  return GetEnvironmentVariableA(name, out, size);
}

bool OsSetEnvironmentVariable(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0;
}

void OsExitProcess(int code) { ExitProcess(UINT(code)); }

void OsSetMessageOwner(void* owner) { messageOwner = static_cast<HWND>(owner); }

int OsMessageBox(const char* text, const char* caption, uint32_t style) {
  return MessageBoxA(messageOwner, text, caption, style);
}

// Windows 95 and NT 4.0 predate SSE: run on a newer processor (a virtual
// machine, say) they leave the SSE registers disabled, and the first SSE
// instruction faults although cpuid lists it.  The systems that keep them
// say so through IsProcessorFeaturePresent, which Windows 95 lacks.  64-bit
// Windows always keeps them.
bool OsProcessorPathsAllowed() {
  if (OsHardwarePathsOff()) return false;
#if defined(__i386__) || defined(_M_IX86)
  typedef BOOL(WINAPI * FeatureTest)(DWORD);
  FeatureTest present = reinterpret_cast<FeatureTest>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsProcessorFeaturePresent")));
  return present != nullptr &&
         (present(PF_XMMI_INSTRUCTIONS_AVAILABLE) || present(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
#else
  return true;
#endif
}
