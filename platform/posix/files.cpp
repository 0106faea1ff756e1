// Files, folders and times on Linux.  Names reach the file system as UTF-8
// with '\\' turned into '/'; errors are mapped onto the Win32 codes the core
// expects.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

// Win32-style code of the last failure, read by OsGetLastError and set by failing calls here,
// either directly or through PosixSetErrno.
uint32_t lastError = 0;
// The errno behind lastError, for the text of the error.
int lastErrno = 0;
// Test hook consulted by ChangeAllowed before changes to the file system; null lets every change
// go ahead.
OsFileChangeHook fileChangeHook = nullptr;

// The test hook's verdict on a change to path (always yes without a hook).
bool ChangeAllowed(OsFileChange change, const char* path) {
  // A refusal by the hook becomes an access-denied error, so callers see it like a failed system
  // call, and nothing reaches the file system.
  if (fileChangeHook == nullptr || fileChangeHook(change, path)) return true;
  lastError = OsErrorAccessDenied;
  return false;
}

// 100 ns intervals between 1601-01-01 and 1970-01-01.
const uint64_t unixEpoch = 116444736000000000ull;

// Appends the UTF-8 form of code point cp at out[n] and advances n by one to four bytes, so the
// caller must leave room for four. Example: U+00E9 gives 0xC3 then 0xA9.
void AppendUtf8(uint32_t cp, char* out, size_t& n) {
  if (cp < 0x80) {
    out[n++] = char(cp);
  } else if (cp < 0x800) {
    out[n++] = char(0xC0 | (cp >> 6));
    out[n++] = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out[n++] = char(0xE0 | (cp >> 12));
    out[n++] = char(0x80 | ((cp >> 6) & 0x3F));
    out[n++] = char(0x80 | (cp & 0x3F));
  } else {
    out[n++] = char(0xF0 | (cp >> 18));
    out[n++] = char(0x80 | ((cp >> 12) & 0x3F));
    out[n++] = char(0x80 | ((cp >> 6) & 0x3F));
    out[n++] = char(0x80 | (cp & 0x3F));
  }
}

// Turns 100 ns ticks since 1601 into a Unix timespec. Example: unixEpoch - 5 gives t = -5, then
// seconds -1 and tv_nsec 999999500.
void FromFileTime(uint64_t fileTime, timespec* ts) {
  int64_t t = int64_t(fileTime - unixEpoch);
  int64_t seconds = t / 10000000, rest = t % 10000000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder; borrowing
  // one second keeps tv_nsec within 0..999999999 as timespec needs.
  if (rest < 0) {
    rest += 10000000;
    seconds--;
  }
  ts->tv_sec = time_t(seconds);
  ts->tv_nsec = long(rest * 100);
}

// Inverse of FromFileTime, dropping nanoseconds below 100: tv_sec 1 with tv_nsec 250 gives
// unixEpoch + 10000002.
uint64_t ToFileTime(const timespec& ts) {
  return unixEpoch + uint64_t(int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100);
}

// Used right after open so that folders can be turned away the way Windows refuses to open them as
// files.
bool IsDirectory(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

uint32_t OsGetLastError() { return lastError; }
// Clears lastErrno so OsErrorText describes the code itself and not an older errno.
void OsSetLastError(uint32_t error) {
  lastError = error;
  lastErrno = 0;
}

// Maps an errno onto the nearest Win32 code and keeps the errno for the text; an errno not listed
// becomes invalid-parameter. Example: EROFS becomes access denied.
void PosixSetErrno(int error) {
  uint32_t code;
  switch (error) {
    case 0: code = OsErrorNone; break;
    case ENOENT: code = OsErrorFileNotFound; break;
    case ENOTDIR: code = OsErrorPathNotFound; break;
    case EACCES: case EPERM: case EISDIR: case EROFS: case EBUSY: case ETXTBSY: code = OsErrorAccessDenied; break;
    case EBADF: code = OsErrorInvalidHandle; break;
    case ENOMEM: code = OsErrorNotEnoughMemory; break;
    case ENOSPC: case EDQUOT: case EFBIG: code = OsErrorDiskFull; break;
    case EEXIST: code = OsErrorAlreadyExists; break;
    case ENOTEMPTY: code = OsErrorDirNotEmpty; break;
    case ENAMETOOLONG: code = OsErrorFilenameTooLong; break;
    case EIO: code = OsErrorWriteFault; break;
    default: code = OsErrorInvalidParameter; break;
  }
  lastError = code;
  lastErrno = error;
}

// Writes a description of error into out, cut to size by snprintf. A code last set from an errno
// uses that errno's strerror text, other codes use a representative errno, and codes without one
// give "error N".
void OsErrorText(uint32_t error, char* out, uint32_t size) {
  if (size == 0) return;
  int number = 0;
  // One Win32 code stands for several errno values (EACCES, EROFS, EBUSY ...), so the stored errno
  // gives the more precise text whenever it belongs to this code.
  if (error == lastError && lastErrno != 0) {
    number = lastErrno;
  } else {
    switch (error) {
      case OsErrorFileNotFound: number = ENOENT; break;
      case OsErrorPathNotFound: number = ENOTDIR; break;
      case OsErrorAccessDenied: number = EACCES; break;
      case OsErrorInvalidHandle: number = EBADF; break;
      case OsErrorNotEnoughMemory: number = ENOMEM; break;
      case OsErrorWriteFault: case OsErrorReadFault: number = EIO; break;
      case OsErrorHandleDiskFull: case OsErrorDiskFull: number = ENOSPC; break;
      case OsErrorFileExists: case OsErrorAlreadyExists: number = EEXIST; break;
      case OsErrorInvalidParameter: number = EINVAL; break;
      case OsErrorDirNotEmpty: number = ENOTEMPTY; break;
      case OsErrorFilenameTooLong: number = ENAMETOOLONG; break;
      default: break;
    }
  }
  if (number != 0)
    snprintf(out, size, "%s", strerror(number));
  else
    snprintf(out, size, "error %u", static_cast<unsigned>(error));
}

// Decodes UTF-8 into UTF-16 WChar units, writing at most room-1 units plus a terminator; code
// points above 0xFFFF become surrogate pairs.
void PosixUtf8ToWide(const char* source, WChar* destination, size_t room) {
  size_t out = 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  while (*s != 0 && out + 1 < room) {
    uint32_t cp = *s;
    // The lead byte picks the number of continuation bytes: F0..F4 three, E0..EF two, C2..DF one;
    // C0, C1 and F5 and above get zero and so count as invalid.
    int extra = cp >= 0xF0 && cp < 0xF5 ? 3 : cp >= 0xE0 && cp < 0xF0 ? 2 : cp >= 0xC2 && cp < 0xE0 ? 1 : 0;
    bool valid = cp < 0x80 || extra > 0;
    // Each following byte must look like 10xxxxxx; the terminating zero fails that test, so
    // reading never goes past the end of the string.
    for (int i = 1; valid && i <= extra; i++) valid = (s[i] & 0xC0) == 0x80;
    if (!valid || cp < 0x80) {
      // A byte that is not UTF-8 is read as Windows-1252.
      destination[out++] = cp < 0x80 ? WChar(cp) : WChar(PosixByteToUnicode(OsCodePageAnsi, uint8_t(cp)));
      s++;
      continue;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F for one continuation byte, 0x0F
    // for two, 0x07 for three.
    cp &= 0x3F >> extra;
    for (int i = 1; i <= extra; i++) cp = (cp << 6) | (s[i] & 0x3F);
    s += extra + 1;
    // Example: U+1F600 leaves 0xF600 after the subtraction, giving 0xD83D and then 0xDE00.
    if (cp >= 0x10000) {
      // Both halves need room besides the terminator; a pair is never split, the output just ends
      // there.
      if (out + 2 >= room) break;
      cp -= 0x10000;
      destination[out++] = WChar(0xD800 + (cp >> 10));
      destination[out++] = WChar(0xDC00 + (cp & 0x3FF));
    } else {
      destination[out++] = WChar(cp);
    }
  }
  // With room 0 nothing at all is written.
  if (room > 0) destination[out] = 0;
}

// Builds the UTF-8 system path from either name form, preferring wide when it is non-empty; bytes
// of name from 0x80 up are read through the ANSI code page, and backslashes become slashes. Fails
// with filename-too-long or, for an empty result, path-not-found.
bool PosixPath(const char* name, const WChar* wide, char* out, size_t size) {
  size_t n = 0;
  if (wide != nullptr && wide[0] != 0) {
    for (size_t i = 0; wide[i] != 0; i++) {
      // Checked before each character: four bytes for the longest UTF-8 sequence plus the
      // terminator, so out is never overrun even when the name would have just fitted.
      if (n + 5 > size) {
        lastError = OsErrorFilenameTooLong;
        return false;
      }
      uint32_t cp = wide[i];
      if (cp < 0x80) {
        out[n++] = cp == '\\' ? '/' : char(cp);
        continue;
      }
      // A high surrogate followed by a low one joins into one code point; a lone surrogate is
      // encoded as it stands. Example: 0xD83D 0xDE00 gives U+1F600.
      if (cp >= 0xD800 && cp < 0xDC00 && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
        i++;
      }
      AppendUtf8(cp == '\\' ? '/' : cp, out, n);
    }
  } else if (name != nullptr) {
    for (size_t i = 0; name[i] != 0; i++) {
      if (n + 5 > size) {
        lastError = OsErrorFilenameTooLong;
        return false;
      }
      uint8_t b = uint8_t(name[i]);
      if (b < 0x80) {
        out[n++] = b == '\\' ? '/' : char(b);
        continue;
      }
      AppendUtf8(PosixByteToUnicode(OsCodePageAnsi, b), out, n);
    }
  }
  out[n] = 0;
  // An empty name, or null in both forms, never reaches the system as an empty path.
  if (n == 0) {
    lastError = OsErrorPathNotFound;
    return false;
  }
  return true;
}

void OsSetFileChangeHook(OsFileChangeHook hook) { fileChangeHook = hook; }

bool OsIsNtFamily() { return true; }
// Matches the preference in PosixPath: the wide form wins whenever it is given and non-empty.
bool OsUseWide(const WChar* wide) { return wide != nullptr && wide[0] != 0; }

// Opens an existing file read-only, or for reading and writing when forUpdate; only update opens
// consult the change hook.
OsHandle OsOpenFile(const char* name, const WChar* wide, bool forUpdate, bool shareWrite) {
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path))) return OsInvalidHandle;
  if (forUpdate && !ChangeAllowed(OsChangeOpenForUpdate, path)) return OsInvalidHandle;
  // O_CLOEXEC keeps the descriptor out of programs the process starts.
  int fd = open(path, (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    PosixSetErrno(errno);
    return OsInvalidHandle;
  }
  if (IsDirectory(fd)) {  // a folder is not a file here, as on Windows
    close(fd);
    PosixSetErrno(EISDIR);
    return OsInvalidHandle;
  }
  return OsHandle(fd);
}

// Creates the file or truncates an existing one to zero length, for reading and writing; 0666 is
// narrowed by the process umask, and an existing link is followed.
OsHandle OsCreateFile(const char* name, const WChar* wide) {
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path)) || !ChangeAllowed(OsChangeCreate, path)) return OsInvalidHandle;
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    PosixSetErrno(errno);
    return OsInvalidHandle;
  }
  return OsHandle(fd);
}

// Unlike OsCreateFile, fails with already-exists when anything at all has that name.
OsHandle OsCreateNewFile(const char* name, const WChar* wide) {
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path)) || !ChangeAllowed(OsChangeCreateInPlace, path))
    return OsInvalidHandle;
  // O_EXCL also refuses a link of that name, dangling or not.
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    PosixSetErrno(errno);
    return OsInvalidHandle;
  }
  return OsHandle(fd);
}

// Returns a read-only descriptor of the folder itself; a name that is no folder fails through
// ENOTDIR, mapped to path-not-found.
OsHandle OsOpenFolderForTimes(const char* name, const WChar* wide) {
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path)) || !ChangeAllowed(OsChangeFolderTimes, path))
    return OsInvalidHandle;
  // The folder itself: a link by that name is never followed.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    PosixSetErrno(errno);
    return OsInvalidHandle;
  }
  return OsHandle(fd);
}

// The invalid handle is reported as an invalid-handle error without calling close.
bool OsCloseFile(OsHandle handle) {
  if (handle == OsInvalidHandle || close(int(handle)) != 0) {
    PosixSetErrno(handle == OsInvalidHandle ? EBADF : errno);
    return false;
  }
  return true;
}

namespace {

// Repeats one system call (step, given the bytes done so far) until count
// bytes are done, the end (0) or an error other than an interruption.
// With shortStops a short read of anything but a regular file ends it:
// pipes and terminals give what they have, as on Windows; regular files
// read on to the count or the end.
template <typename Step>
bool Repeat(int fd, uint32_t count, uint32_t* done, bool shortStops, Step step) {
  // total counts the bytes done; each step gets it so it can carry on after a partial transfer.
  uint32_t total = 0;
  *done = 0;
  while (total < count) {
    ssize_t n = step(total);
    if (n < 0) {
      // An interrupted call moved nothing, so it is simply repeated.
      if (errno == EINTR) continue;
      PosixSetErrno(errno);
      *done = total;
      return false;
    }
    // Zero means end of file, which is success with fewer bytes than asked.
    if (n == 0) break;
    total += uint32_t(n);
    struct stat st;
    // Example: a terminal read of 100 bytes that returns 6 stops with done = 6, while a regular
    // file is read again until 100 or the end.
    if (shortStops && total < count && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) break;
  }
  *done = total;
  return true;
}

}  // namespace

// Reads at the current position; a short read of a pipe or terminal may end the call early.
bool OsReadFile(OsHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  return Repeat(int(handle), count, done, true, [&](uint32_t at) {
    // count - at is the part still missing, placed after the bytes already read.
    return read(int(handle), static_cast<char*>(buffer) + at, count - at);
  });
}

// Writes until all count bytes are out, continuing a short write where it stopped; on failure done
// holds the bytes that did get out.
bool OsWriteFile(OsHandle handle, const void* data, uint32_t count, uint32_t* done) {
  uint32_t total = 0;
  *done = 0;
  while (total < count) {
    ssize_t n = write(int(handle), static_cast<const char*>(data) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      PosixSetErrno(errno);
      *done = total;
      return false;
    }
    total += uint32_t(n);
  }
  *done = total;
  return true;
}

// Positional read that leaves the file position unchanged; with shortStops off it reads on to
// count or the end whatever the file type, each retry moving the offset by the bytes already done.
bool OsReadFileAt(OsHandle handle, int64_t offset, void* buffer, uint32_t count, uint32_t* done) {
  return Repeat(int(handle), count, done, false, [&](uint32_t at) {
    return pread(int(handle), static_cast<char*>(buffer) + at, count - at, off_t(offset + at));
  });
}

// Any origin other than current and end counts from the start.
bool OsSeekFile(OsHandle handle, int64_t offset, int origin, int64_t* newPosition) {
  int whence = origin == OsSeekCurrent ? SEEK_CUR : origin == OsSeekEnd ? SEEK_END : SEEK_SET;
  off_t r = lseek(int(handle), off_t(offset), whence);
  if (r < 0) {
    PosixSetErrno(errno);
    return false;
  }
  // newPosition may be null when only the move matters.
  if (newPosition) *newPosition = int64_t(r);
  return true;
}

// Cuts or extends the file to the current position, so callers seek first. Example: after a seek
// to 10 a 100-byte file is left 10 bytes long.
bool OsSetEndOfFile(OsHandle handle) {
  off_t position = lseek(int(handle), 0, SEEK_CUR);
  if (position < 0 || ftruncate(int(handle), position) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  return true;
}

// Character devices such as terminals are char, FIFOs and sockets pipe, and everything else,
// folders included, disk.
int OsGetFileType(OsHandle handle) {
  struct stat st;
  if (handle == OsInvalidHandle || fstat(int(handle), &st) != 0) return OsFileTypeUnknown;
  if (S_ISCHR(st.st_mode)) return OsFileTypeChar;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return OsFileTypePipe;
  return OsFileTypeDisk;
}

bool OsSetFileTime(OsHandle handle, const uint64_t* created, const uint64_t* accessed, const uint64_t* modified) {
  // Linux keeps no creation time that can be set; it is ignored.
  timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  // tv_sec does not matter while tv_nsec is UTIME_OMIT; each time given replaces both fields, and
  // a null pointer leaves that time unchanged.
  times[0].tv_sec = times[1].tv_sec = 0;
  if (accessed) FromFileTime(*accessed, &times[0]);
  if (modified) FromFileTime(*modified, &times[1]);
  if (futimens(int(handle), times) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  return true;
}

// st_ctim is the status change time, and it is what created receives; any of the three pointers
// may be null.
bool OsGetFileTime(OsHandle handle, uint64_t* created, uint64_t* accessed, uint64_t* modified) {
  struct stat st;
  if (fstat(int(handle), &st) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  if (created) *created = ToFileTime(st.st_ctim);
  if (accessed) *accessed = ToFileTime(st.st_atim);
  if (modified) *modified = ToFileTime(st.st_mtim);
  return true;
}

// Waits until fsync has handed the file's data to storage.
bool OsFlushFile(OsHandle handle) {
  if (fsync(int(handle)) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  return true;
}

namespace {

// Anything not a regular file, folder or link, such as devices, FIFOs and sockets, is special.
int KindOf(mode_t mode) {
  if (S_ISREG(mode)) return OsObjectFile;
  if (S_ISDIR(mode)) return OsObjectFolder;
  if (S_ISLNK(mode)) return OsObjectLink;
  return OsObjectSpecial;
}

// Every non-folder is marked for archiving; read-only means no write bit for owner, group or
// others. Example: mode 0444 gives archive plus read-only, 0644 archive only.
uint32_t AttributesOf(const struct stat& st) {
  uint32_t attributes = S_ISDIR(st.st_mode) ? OsAttrDirectory : OsAttrArchive;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= OsAttrReadOnly;
  return attributes;
}

}  // namespace

// stat follows links, so a link reports the attributes of what it leads to.
uint32_t OsGetFileAttributes(const char* name, const WChar* wide) {
  char path[PosixPathSize];
  struct stat st;
  if (!PosixPath(name, wide, path, sizeof(path))) return OsInvalidAttributes;
  if (stat(path, &st) != 0) {
    PosixSetErrno(errno);
    return OsInvalidAttributes;
  }
  return AttributesOf(st);
}

// Only the read-only attribute has a counterpart: it clears every write
// permission; without it the owner may write.  A link keeps no attributes
// of its own here, and what it leads to is left alone.
bool OsSetFileAttributes(const char* name, const WChar* wide, uint32_t attributes) {
  char path[PosixPathSize];
  struct stat st;
  if (!PosixPath(name, wide, path, sizeof(path)) || !ChangeAllowed(OsChangeAttributes, path)) return false;
  if (lstat(path, &st) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) return true;
  // Keeps permission, set-id and sticky bits; the type bits are not part of what chmod sets.
  mode_t mode = st.st_mode & 07777;
  // Example: 0444 without read-only becomes 0644; 0664 with read-only becomes 0444.
  if (attributes & OsAttrReadOnly)
    mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  // chmod is skipped when nothing changes, so an unchanged mode never needs permission to change
  // it.
  if (mode != (st.st_mode & 07777) && chmod(path, mode) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  return true;
}

// A real folder is refused with access denied before unlink is tried; lstat lets a link to a
// folder be removed as a link.
bool OsDeleteFile(const char* name, const WChar* wide) {
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path)) || !ChangeAllowed(OsChangeDelete, path)) return false;
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    lastError = OsErrorAccessDenied;
    return false;
  }
  if (unlink(path) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  return true;
}

// 0777 is narrowed by the umask.
bool OsCreateDirectory(const char* name, const WChar* wide) {
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path)) || !ChangeAllowed(OsChangeMakeFolder, path)) return false;
  if (mkdir(path, 0777) != 0) {
    // A missing parent is "path not found", as on Windows.
    PosixSetErrno(errno == ENOENT ? ENOTDIR : errno);
    return false;
  }
  return true;
}

// rmdir removes only empty folders; a non-empty one gives dir-not-empty through ENOTEMPTY.
bool OsRemoveDirectory(const char* name, const WChar* wide) {
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path)) || !ChangeAllowed(OsChangeRemoveFolder, path)) return false;
  if (rmdir(path) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  return true;
}

// Both names pass the hook before anything changes; then any entry by the target name, even a
// dangling link, is refused, since rename would replace it.
bool OsMoveFile(const char* oldName, const WChar* oldWide, const char* newName, const WChar* newWide) {
  char from[PosixPathSize], to[PosixPathSize];
  if (!PosixPath(oldName, oldWide, from, sizeof(from)) || !PosixPath(newName, newWide, to, sizeof(to)))
    return false;
  if (!ChangeAllowed(OsChangeRenameFrom, from) || !ChangeAllowed(OsChangeRenameTo, to)) return false;
  struct stat st;
  if (lstat(to, &st) == 0) {
    lastError = OsErrorAlreadyExists;
    return false;
  }
  if (rename(from, to) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  return true;
}

// An empty folder name means the current folder. Free space is blocks available to unprivileged
// users times the fragment size: 1000 blocks of 4096 bytes give 4096000.
bool OsGetFreeSpace(const char* folder, const WChar* wide, uint64_t* bytes) {
  char path[PosixPathSize];
  bool empty = (wide == nullptr || wide[0] == 0) && (folder == nullptr || folder[0] == 0);
  if (empty) {
    std::strcpy(path, ".");
  } else if (!PosixPath(folder, wide, path, sizeof(path))) {
    return false;
  }
  struct statvfs vfs;
  if (statvfs(path, &vfs) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  *bytes = uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
  return true;
}

// Unlike OsMoveFile, an existing target file or link is replaced by rename in one step; only a
// folder as target is refused.
bool OsReplaceFile(const char* oldName, const WChar* oldWide, const char* newName, const WChar* newWide) {
  char from[PosixPathSize], to[PosixPathSize];
  if (!PosixPath(oldName, oldWide, from, sizeof(from)) || !PosixPath(newName, newWide, to, sizeof(to)))
    return false;
  if (!ChangeAllowed(OsChangeRenameFrom, from) || !ChangeAllowed(OsChangeRenameTo, to)) return false;
  struct stat st;
  if (lstat(to, &st) == 0 && S_ISDIR(st.st_mode)) {
    lastError = OsErrorAccessDenied;
    return false;
  }
  if (rename(from, to) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  return true;
}

namespace {

// The ANSI form of a UTF-8 system string.
void SystemToAnsi(const char* utf8, char* out, uint32_t size) {
  // The name passes through UTF-16 to reach the ANSI code page, so characters it lacks are handled
  // by OsWideToMultiByte's own rules.
  WChar wide[PosixPathSize];
  PosixUtf8ToWide(utf8, wide, PosixPathSize);
  OsWideToMultiByte(OsCodePageAnsi, wide, -1, out, int(size));
}

}  // namespace

// Copies permission, set-id and sticky bits from source to target; stat and chmod both follow
// links.
bool OsCopyPermissions(const char* from, const WChar* fromWide, const char* to, const WChar* toWide) {
  char source[PosixPathSize], target[PosixPathSize];
  if (!PosixPath(from, fromWide, source, sizeof(source)) || !PosixPath(to, toWide, target, sizeof(target)) ||
      !ChangeAllowed(OsChangeAttributes, target))
    return false;
  struct stat st;
  if (stat(source, &st) != 0 || chmod(target, st.st_mode & 07777) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  return true;
}

// Names are the same file when device and inode match, so hard links and different spellings
// compare equal; any failure, a missing file included, gives false.
bool OsSameFile(const char* a, const WChar* aWide, const char* b, const WChar* bWide) {
  char first[PosixPathSize], second[PosixPathSize];
  if (!PosixPath(a, aWide, first, sizeof(first)) || !PosixPath(b, bWide, second, sizeof(second))) return false;
  struct stat one, two;
  if (stat(first, &one) != 0 || stat(second, &two) != 0) return false;
  return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

// Returns the length without terminator when it fits, otherwise the size needed with the
// terminator, and 0 on error. Example: "/home" with size 5 returns 6; with size 6 it is copied and
// 5 returned.
uint32_t OsGetCurrentDirectory(char* out, uint32_t size) {
  char cwd[PosixPathSize];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) {
    PosixSetErrno(errno);
    return 0;
  }
  char ansi[PosixPathSize];
  SystemToAnsi(cwd, ansi, sizeof(ansi));
  uint32_t length = uint32_t(strlen(ansi));
  if (length + 1 > size) return length + 1;
  memcpy(out, ansi, length + 1);
  return length;
}

bool OsSetCurrentDirectory(const char* name, const WChar* wide) {
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path))) return false;
  if (chdir(path) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  return true;
}

// An absolute path with '.' and '..' components resolved and '/' as the
// separator (names are not looked up, as on Windows).
uint32_t OsGetFullPathName(const char* name, char* out, uint32_t size) {
  if (name == nullptr || name[0] == 0) {
    lastError = OsErrorInvalidParameter;
    return 0;
  }
  // Twice the path size, so the current folder and a long relative name fit together.
  char joined[PosixPathSize * 2];
  size_t n = 0;
  if (name[0] != '/' && name[0] != '\\') {
    // A relative name is joined to the current folder in its ANSI form.
    if (OsGetCurrentDirectory(joined, PosixPathSize) == 0) return 0;
    n = strlen(joined);
    joined[n++] = '/';
  }
  size_t nameLength = strlen(name);
  if (n + nameLength + 1 > sizeof(joined)) {
    lastError = OsErrorFilenameTooLong;
    return 0;
  }
  memcpy(joined + n, name, nameLength + 1);
  // Rebuild component by component.
  char result[PosixPathSize * 2];
  size_t r = 0;
  const char* p = joined;
  while (*p) {
    while (*p == '/' || *p == '\\') p++;
    const char* start = p;
    while (*p && *p != '/' && *p != '\\') p++;
    size_t length = size_t(p - start);
    // Empty components from doubled separators, and '.', are dropped.
    if (length == 0 || (length == 1 && start[0] == '.')) continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      while (r > 0 && result[r - 1] != '/') r--;
      if (r > 0) r--;
      continue;
    }
    result[r++] = '/';
    memcpy(result + r, start, length);
    r += length;
  }
  // A name made only of separators, dots and '..' ends as "/".
  if (r == 0) result[r++] = '/';
  // A trailing separator of the name stays, as on Windows.
  if (nameLength > 0 && (name[nameLength - 1] == '/' || name[nameLength - 1] == '\\') && result[r - 1] != '/')
    result[r++] = '/';
  result[r] = 0;
  // Same return convention as OsGetCurrentDirectory.
  if (r + 1 > size) return uint32_t(r + 1);
  memcpy(out, result, r + 1);
  return uint32_t(r);
}

// TMPDIR when set and non-empty, else /tmp, returned with a trailing slash and with the same
// return convention as OsGetCurrentDirectory.
uint32_t OsGetTempPath(char* out, uint32_t size) {
  const char* folder = getenv("TMPDIR");
  if (folder == nullptr || folder[0] == 0) folder = "/tmp";
  char ansi[PosixPathSize];
  // One byte is held back for the slash that may be appended.
  SystemToAnsi(folder, ansi, sizeof(ansi) - 1);
  size_t length = strlen(ansi);
  if (ansi[length - 1] != '/') {
    ansi[length++] = '/';
    ansi[length] = 0;
  }
  if (length + 1 > size) return uint32_t(length + 1);
  memcpy(out, ansi, length + 1);
  return uint32_t(length);
}

// ---- Folder enumeration ----

namespace {

// State of one enumeration: the open folder stream, the folder put before each entry name, and the
// mask the names must match.
struct PosixFind {
  DIR* dir;
  char folder[PosixPathSize];
  char mask[PosixPathSize];
};

// '*' and '?' over UTF-8 bytes; "*.*" matches every name as on Windows.
bool MatchSimple(const char* mask, const char* name) {
  if (strcmp(mask, "*") == 0 || strcmp(mask, "*.*") == 0) return true;
  while (*mask) {
    if (*mask == '*') {
      mask++;
      // A trailing '*' matches any rest of the name.
      if (*mask == 0) return true;
      // Tries the rest of the mask at each position of the name. Example: "*.txt" against "a.txt"
      // fails from 'a', then matches from ".txt".
      for (const char* s = name; *s; s++)
        if (MatchSimple(mask, s)) return true;
      return false;
    }
    if (*name == 0 || (*mask != '?' && *mask != *name)) return false;
    mask++;
    name++;
  }
  // The whole name must be used up: "a?" matches "ab" but not "abc".
  return *name == 0;
}

// Returns the next entry matching the mask, skipping the others and any that vanished between
// readdir and lstat; reaching the end gives false with code 18.
bool FillNext(PosixFind* find, OsFindData* data) {
  for (;;) {
    errno = 0;
    dirent* entry = readdir(find->dir);
    if (entry == nullptr) {
      lastError = 18;  // no more files
      return false;
    }
    if (!MatchSimple(find->mask, entry->d_name)) continue;
    char full[PosixPathSize * 2];
    snprintf(full, sizeof(full), "%s/%s", find->folder, entry->d_name);
    // The entry itself gives kind and mode; what a link leads to gives
    // the rest (the link itself when it dangles).
    struct stat own, st;
    if (lstat(full, &own) != 0) continue;
    // A dangling link keeps its own stat, so its size and times are the link's.
    if (!S_ISLNK(own.st_mode) || stat(full, &st) != 0) st = own;
    data->kind = KindOf(own.st_mode);
    data->mode = uint32_t(own.st_mode);
    data->attributes = AttributesOf(st);
    // Folders report size 0.
    data->size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    data->created = ToFileTime(st.st_ctim);
    data->accessed = ToFileTime(st.st_atim);
    data->modified = ToFileTime(st.st_mtim);
    // Both names are limited to 1024 units; the ANSI copy is terminated explicitly in case the
    // conversion fills the buffer.
    PosixUtf8ToWide(entry->d_name, data->wideName, 1024);
    OsWideToMultiByte(OsCodePageAnsi, data->wideName, -1, data->name, 1024);
    data->name[1023] = 0;
    return true;
  }
}

}  // namespace

// Splits the pattern at its last slash into folder and mask, using "." without a slash and "/"
// directly under the root; only the last component is matched as a mask. On success data holds the
// first match and the handle must go to OsFindClose.
OsFindHandle OsFindFirst(const char* pattern, const WChar* widePattern, OsFindData* data) {
  char path[PosixPathSize];
  if (!PosixPath(pattern, widePattern, path, sizeof(path))) return OsInvalidFind;
  PosixFind* find = static_cast<PosixFind*>(calloc(1, sizeof(PosixFind)));
  if (find == nullptr) {
    lastError = OsErrorNotEnoughMemory;
    return OsInvalidFind;
  }
  char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    strcpy(find->folder, ".");
    strcpy(find->mask, path);
  } else {
    strcpy(find->mask, slash + 1);
    *slash = 0;
    strcpy(find->folder, slash == path ? "/" : path);
  }
  find->dir = opendir(find->folder);
  if (find->dir == nullptr) {
    // A missing folder becomes path-not-found, as in OsCreateDirectory.
    PosixSetErrno(errno == ENOENT ? ENOTDIR : errno);
    free(find);
    return OsInvalidFind;
  }
  if (!FillNext(find, data)) {
    closedir(find->dir);
    free(find);
    // An empty or fully filtered folder reports file-not-found, overriding the end-of-list code
    // from FillNext.
    lastError = OsErrorFileNotFound;
    return OsInvalidFind;
  }
  return OsFindHandle(find);
}

// After the last match this returns false with code 18 in lastError.
bool OsFindNext(OsFindHandle handle, OsFindData* data) {
  if (handle == OsInvalidFind) return false;
  return FillNext(reinterpret_cast<PosixFind*>(handle), data);
}

void OsFindClose(OsFindHandle handle) {
  if (handle == OsInvalidFind) return;
  PosixFind* find = reinterpret_cast<PosixFind*>(handle);
  closedir(find->dir);
  free(find);
}

// ---- Times ----

namespace {

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1..12, which the order of tests in OsSystemTimeToFileTime ensures before this is
  // reached.
  return days[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
}

// The offset of local time from UTC now, in 100 ns units.  Like the system,
// the conversions apply the current offset to every date.
int64_t LocalBias() {
  // Example: at UTC+2 the bias is 72000000000.
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  return int64_t(local.tm_gmtoff) * 10000000;
}

}  // namespace

// Checks every field, the day against its month and year, then counts days from 1601-01-01.
bool OsSystemTimeToFileTime(const OsSystemTime& t, uint64_t* fileTime) {
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
      t.milliseconds > 999) {
    lastError = OsErrorInvalidParameter;
    return false;
  }
  int64_t days = 0;
  int y = t.year - 1601;
  // Leap days of the whole years before t.year. Example: year 2000 gives y = 399 and 99 - 3 + 0 =
  // 96 leap days.
  days = int64_t(y) * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < t.month; m++) days += DaysInMonth(t.year, m);
  days += t.day - 1;
  int64_t seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  *fileTime = uint64_t(seconds) * 10000000 + uint64_t(t.milliseconds) * 10000;
  return true;
}

bool OsFileTimeToSystemTime(uint64_t fileTime, OsSystemTime* t) {
  // Values with the top bit set are refused.
  if (fileTime >= 0x8000000000000000ull) {
    lastError = OsErrorInvalidParameter;
    return false;
  }
  uint64_t seconds = fileTime / 10000000;
  t->milliseconds = uint16_t((fileTime % 10000000) / 10000);
  uint64_t days = seconds / 86400, rest = seconds % 86400;
  t->hour = uint16_t(rest / 3600);
  t->minute = uint16_t(rest / 60 % 60);
  t->second = uint16_t(rest % 60);
  t->dayOfWeek = uint16_t((days + 1) % 7);  // 1601-01-01 was a Monday
  // 400-year cycles of 146097 days, then centuries, 4-year groups, years.
  uint64_t cycles = days / 146097;
  days %= 146097;
  uint64_t centuries = days / 36524;
  // The last day of a 400-year cycle lies in a fourth century of 36525 days, so 4 is held at 3.
  if (centuries == 4) centuries = 3;
  days -= centuries * 36524;
  uint64_t groups = days / 1461;
  days %= 1461;
  uint64_t years = days / 365;
  // Likewise day 1460 of a four-year group is the last day of its leap year, so 4 becomes 3.
  if (years == 4) years = 3;
  days -= years * 365;
  int year = int(1601 + cycles * 400 + centuries * 100 + groups * 4 + years);
  int month = 1;
  while (int(days) >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
  t->year = uint16_t(year);
  t->month = uint16_t(month);
  t->day = uint16_t(days + 1);
  return true;
}

// Example: local 12:00 at UTC+2 becomes 10:00 UTC.
bool OsLocalFileTimeToFileTime(uint64_t local, uint64_t* utc) {
  *utc = uint64_t(int64_t(local) - LocalBias());
  return true;
}

bool OsFileTimeToLocalFileTime(uint64_t utc, uint64_t* local) {
  *local = uint64_t(int64_t(utc) + LocalBias());
  return true;
}

uint64_t OsCurrentFileTime() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return ToFileTime(now);
}

// Milliseconds of a monotonic clock, wrapping modulo 2^32, so only differences between readings
// carry meaning.
uint32_t OsTickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

// ---- Links, special files and Unix modes ----

bool OsQueryObject(const char* name, const WChar* wide, bool followLink, OsObjectInfo* info) {
  // Cleared first so a failure leaves kind none and no stale values.
  info->kind = OsObjectNone;
  info->mode = 0;
  info->modified = 0;
  char path[PosixPathSize];
  struct stat st;
  if (!PosixPath(name, wide, path, sizeof(path))) return false;
  // followLink chooses between what a link leads to and the link itself.
  if ((followLink ? stat(path, &st) : lstat(path, &st)) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  info->kind = KindOf(st.st_mode);
  info->mode = uint32_t(st.st_mode);
  info->modified = ToFileTime(st.st_mtim);
  return true;
}

// Writes the link text with a terminator and returns its length, or -1 on failure; room must be at
// least 2.
int OsReadLink(const char* name, const WChar* wide, char* target, int room) {
  char path[PosixPathSize];
  if (room < 2 || !PosixPath(name, wide, path, sizeof(path))) return -1;
  ssize_t n = readlink(path, target, size_t(room - 1));
  if (n < 0) {
    PosixSetErrno(errno);
    return -1;
  }
  // A target that fills the room may have been cut.
  if (n >= room - 1) {
    lastError = OsErrorFilenameTooLong;
    return -1;
  }
  target[n] = 0;
  return int(n);
}

// target is stored as given, without the conversion the name gets, and need not exist.
bool OsCreateLink(const char* target, const char* name, const WChar* wide) {
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path)) || !ChangeAllowed(OsChangeMakeLink, path)) return false;
  if (symlink(target, path) != 0) {
    PosixSetErrno(errno);
    return false;
  }
  return true;
}

// Only the permission bits 0777 are applied, so set-id and sticky bits are cleared; a link itself
// is never followed.
bool OsSetUnixMode(const char* name, const WChar* wide, uint32_t mode) {
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path)) || !ChangeAllowed(OsChangeAttributes, path)) return false;
  mode_t bits = mode_t(mode & 0777);
  if (fchmodat(AT_FDCWD, path, bits, AT_SYMLINK_NOFOLLOW) == 0) return true;
  int error = errno;
  // Some C libraries cannot change a mode without following; then a name
  // that is no link is changed the plain way.
  struct stat st;
  // A link stays unchanged on this path and the original error is reported.
  if ((error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS) && lstat(path, &st) == 0 &&
      !S_ISLNK(st.st_mode)) {
    if (chmod(path, bits) == 0) return true;
    error = errno;
  }
  PosixSetErrno(error);
  return false;
}

// Same 0777 mask as OsSetUnixMode, through an open descriptor.
bool OsSetUnixModeOfHandle(OsHandle handle, uint32_t mode) {
  if (fchmod(int(handle), mode_t(mode & 0777)) == 0) return true;
  PosixSetErrno(errno);
  return false;
}

bool OsHasUnixModes() { return true; }
bool OsNamesTakeControlCharacters() { return true; }

// Removes any non-folder by that name, a link without touching what it leads to, then creates a
// fresh file; ENOENT from unlink is accepted because the entry may vanish after lstat.
OsHandle OsCreateFileReplacing(const char* name, const WChar* wide) {
  char path[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path)) || !ChangeAllowed(OsChangeCreateInPlace, path))
    return OsInvalidHandle;
  struct stat st;
  if (lstat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      lastError = OsErrorAccessDenied;
      return OsInvalidHandle;
    }
    if (unlink(path) != 0 && errno != ENOENT) {
      PosixSetErrno(errno);
      return OsInvalidHandle;
    }
  }
  // Exclusive: should anything appear by the name meanwhile, a link
  // included, the creation fails instead of following it.
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    PosixSetErrno(errno);
    return OsInvalidHandle;
  }
  return OsHandle(fd);
}

// Resolves both names fully, following every link, and tells whether the result lies at or below
// the root; a name that cannot be resolved, such as a dangling link, counts as outside. Example:
// root /data holds /data/x but not /database.
bool OsLinkLeadsInside(const char* name, const WChar* wide, const char* root, const WChar* rootWide) {
  char path[PosixPathSize], rootPath[PosixPathSize];
  if (!PosixPath(name, wide, path, sizeof(path)) || !PosixPath(root, rootWide, rootPath, sizeof(rootPath)))
    return false;
  char* resolved = realpath(path, nullptr);
  char* resolvedRoot = realpath(rootPath, nullptr);
  bool inside = false;
  if (resolved != nullptr && resolvedRoot != nullptr) {
    size_t n = strlen(resolvedRoot);
    // The root itself counts as inside; "/" holds everything.
    inside = strncmp(resolved, resolvedRoot, n) == 0 && (resolved[n] == 0 || resolved[n] == '/' || n == 1);
  }
  // realpath with a null buffer allocates its result, so both are freed here.
  free(resolved);
  free(resolvedRoot);
  return inside;
}
