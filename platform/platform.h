// The operating-system seam.  Everything above this folder reaches files,
// folders, times, code pages, the heap, the environment and the process
// through these functions; platform/win32 calls the real API, platform/posix
// gives the same results on Linux (ANSI = Windows-1252, OEM = 437, NT family,
// names reach the file system as UTF-8 with '\' turned into '/').
//
// Names: every function that takes a file name takes a narrow name (ANSI
// code page) and an optional wide name (UTF-16, may be null).  The wide name
// is used when the system is of the NT family and the wide name is not empty;
// otherwise the narrow name is used.
#pragma once
#include <cstddef>
#include <cstdint>

// One UTF-16 code unit.  u"..." literals have this type on every platform.
typedef char16_t WChar;

// ---- Handles and errors --------------------------------------------------

// A file handle; OsInvalidHandle (all bits set) when no file is open.
typedef intptr_t OsHandle;
const OsHandle OsInvalidHandle = -1;

// Win32 error codes (the posix side maps errno onto them).
enum : uint32_t {
  OsErrorNone = 0,
  OsErrorFileNotFound = 2,
  OsErrorPathNotFound = 3,
  OsErrorAccessDenied = 5,
  OsErrorInvalidHandle = 6,
  OsErrorNotEnoughMemory = 8,
  OsErrorWriteFault = 29,
  OsErrorReadFault = 30,
  OsErrorHandleDiskFull = 39,
  OsErrorFileExists = 80,
  OsErrorInvalidParameter = 87,
  OsErrorDiskFull = 112,
  OsErrorDirNotEmpty = 145,
  OsErrorAlreadyExists = 183,
  OsErrorFilenameTooLong = 206,
};

uint32_t OsGetLastError();
void OsSetLastError(uint32_t error);

// True on NT-family systems (asked once, kept for the run).  Always true on posix.
bool OsIsNtFamily();
// True when the wide name should be used: NT family and wide is non-empty.
bool OsUseWide(const WChar* wide);

// ---- Files ---------------------------------------------------------------

// Opens an existing file: read access (plus write when forUpdate), sharing
// read (plus write when shareWrite), sequential-scan hint.
OsHandle OsOpenFile(const char* name, const WChar* wide, bool forUpdate, bool shareWrite);
// Creates or truncates a file with read and write access, sharing read.
OsHandle OsCreateFile(const char* name, const WChar* wide);
// Creates a file that does not exist yet (read and write access, sharing
// read); fails with OsErrorFileExists or OsErrorAlreadyExists when the name
// is taken, by a file, a folder or a link.
OsHandle OsCreateNewFile(const char* name, const WChar* wide);
// Opens a folder for setting its times.
OsHandle OsOpenFolderForTimes(const char* name, const WChar* wide);
bool OsCloseFile(OsHandle handle);
// *done receives the bytes read/written (0 at end of file for a read).
bool OsReadFile(OsHandle handle, void* buffer, uint32_t count, uint32_t* done);
bool OsWriteFile(OsHandle handle, const void* data, uint32_t count, uint32_t* done);
// Reads at an offset, for a second thread reading a file that another one
// uses: on POSIX the position of the handle stays; on Windows it moves to
// the end of what was read.  *done as for OsReadFile.
bool OsReadFileAt(OsHandle handle, int64_t offset, void* buffer, uint32_t count, uint32_t* done);
enum { OsSeekBegin = 0, OsSeekCurrent = 1, OsSeekEnd = 2 };
// Moves the position; *newPosition (may be null) receives the result.
bool OsSeekFile(OsHandle handle, int64_t offset, int origin, int64_t* newPosition);
bool OsSetEndOfFile(OsHandle handle);
enum { OsFileTypeUnknown = 0, OsFileTypeDisk = 1, OsFileTypeChar = 2, OsFileTypePipe = 3 };
int OsGetFileType(OsHandle handle);
// FILETIME values (100 ns since 1601-01-01 UTC); a null pointer leaves that time.
bool OsSetFileTime(OsHandle handle, const uint64_t* created, const uint64_t* accessed,
                   const uint64_t* modified);
bool OsGetFileTime(OsHandle handle, uint64_t* created, uint64_t* accessed, uint64_t* modified);
bool OsFlushFile(OsHandle handle);

// ---- By-name operations --------------------------------------------------

const uint32_t OsInvalidAttributes = 0xFFFFFFFFu;
enum : uint32_t {
  OsAttrReadOnly = 0x01,
  OsAttrHidden = 0x02,
  OsAttrSystem = 0x04,
  OsAttrDirectory = 0x10,
  OsAttrArchive = 0x20,
  OsAttrNormal = 0x80,
};
// OsInvalidAttributes when the object does not exist.
uint32_t OsGetFileAttributes(const char* name, const WChar* wide);
bool OsSetFileAttributes(const char* name, const WChar* wide, uint32_t attributes);
// Deletes a file, or a link itself (never what it leads to).
bool OsDeleteFile(const char* name, const WChar* wide);
bool OsCreateDirectory(const char* name, const WChar* wide);
bool OsRemoveDirectory(const char* name, const WChar* wide);
// Renames a file or folder; fails when the new name exists.
bool OsMoveFile(const char* oldName, const WChar* oldWide, const char* newName, const WChar* newWide);
// Renames a file over newName in the same folder, replacing a file there in
// one step (a reader sees the old file or the new one, never neither).
// Fails when newName is a folder.  On Windows the replaced file's
// attributes, security, creation time and short name pass to the new one
// (the system's replace call).
bool OsReplaceFile(const char* oldName, const WChar* oldWide, const char* newName, const WChar* newWide);
// The bytes free for this user on the volume that holds folder (an empty
// name: the current folder).  False when the system cannot tell.
bool OsGetFreeSpace(const char* folder, const WChar* wide, uint64_t* bytes);
// Gives file `to` the access permissions of file `from` (the mode bits on
// posix; on Windows a file takes its folder's permissions and nothing is
// done).  False when they could not be copied.
bool OsCopyPermissions(const char* from, const WChar* fromWide, const char* to, const WChar* toWide);
// True when both names reach one and the same file (through links, other
// spellings or other names of it); false when either does not exist.
bool OsSameFile(const char* a, const WChar* aWide, const char* b, const WChar* bWide);
// Full path of name into out (size bytes); the length, 0 on failure.
uint32_t OsGetFullPathName(const char* name, char* out, uint32_t size);
uint32_t OsGetCurrentDirectory(char* out, uint32_t size);
bool OsSetCurrentDirectory(const char* name, const WChar* wide);
// The temporary folder with a trailing separator; the length, 0 on failure.
uint32_t OsGetTempPath(char* out, uint32_t size);
// The full path of the running program's file, in the form the command
// line has (UTF-8 bytes on posix, the ANSI code page on Windows); the
// length, 0 on failure or when it does not fit.
uint32_t OsGetProgramPath(char* out, uint32_t size);

// Tests only: a hook that sees every change to the file system before it
// is made, with the name as the system gets it (UTF-8 on posix; the UTF-8
// form of the name given to the A or W function on Windows).  A hook that
// returns false refuses the change: the operation fails with "access
// denied".  Null (the default) removes the hook.
enum OsFileChange {
  OsChangeCreate,         // OsCreateFile
  OsChangeOpenForUpdate,  // OsOpenFile with forUpdate
  OsChangeFolderTimes,    // OsOpenFolderForTimes
  OsChangeAttributes,     // OsSetFileAttributes, OsSetUnixMode, OsCopyPermissions (its target)
  OsChangeDelete,         // OsDeleteFile
  OsChangeMakeFolder,     // OsCreateDirectory
  OsChangeRemoveFolder,   // OsRemoveDirectory
  OsChangeRenameFrom,     // OsMoveFile, OsReplaceFile: the old name,
  OsChangeRenameTo,       // then the new one
  OsChangeCreateInPlace,  // OsCreateNewFile, OsCreateFileReplacing: the name itself, a link never followed
  OsChangeMakeLink,       // OsCreateLink: the link's own name
};
typedef bool (*OsFileChangeHook)(OsFileChange change, const char* path);
void OsSetFileChangeHook(OsFileChangeHook hook);

// Folder enumeration.  pattern is a folder followed by "\\*" (or a mask).
// attributes, size and times are those of what a link leads to (when it
// leads anywhere); kind and mode are those of the entry itself.
struct OsFindData {
  uint32_t attributes;
  uint64_t size;
  uint64_t created, accessed, modified;  // FILETIME values (UTC)
  char name[1024];                        // ANSI form of the name
  WChar wideName[1024];                   // UTF-16 form (empty when unknown)
  int kind;                               // OsObjectKind of the entry, a link not followed
  uint32_t mode;                          // Unix type and permission bits; 0 on Windows
};
typedef intptr_t OsFindHandle;
const OsFindHandle OsInvalidFind = -1;
OsFindHandle OsFindFirst(const char* pattern, const WChar* widePattern, OsFindData* data);
bool OsFindNext(OsFindHandle find, OsFindData* data);
void OsFindClose(OsFindHandle find);

// ---- Links, special files and Unix modes ---------------------------------

// What a name holds.
enum OsObjectKind {
  OsObjectNone = 0,     // nothing by that name
  OsObjectFile = 1,
  OsObjectFolder = 2,
  OsObjectLink = 3,     // a symbolic link; on Windows a symbolic link or junction
  OsObjectSpecial = 4,  // FIFO, socket or device: never opened for its data
};
struct OsObjectInfo {
  int kind;           // OsObjectKind
  uint32_t mode;      // Unix type and permission bits; 0 on Windows
  uint64_t modified;  // FILETIME (UTC) of the object; 0 on Windows
};
// Fills info for the object at name; a link there is followed only with
// followLink (Windows never follows).  False, with kind OsObjectNone, when
// nothing is there.
bool OsQueryObject(const char* name, const WChar* wide, bool followLink, OsObjectInfo* info);
// The target of the symbolic link at name as the system holds it (bytes,
// not converted), terminated; its length, or -1 when name is no link or the
// target needs more than room - 1 bytes.  Always -1 on Windows.
int OsReadLink(const char* name, const WChar* wide, char* target, int room);
// Makes a symbolic link at name, which must not exist yet, holding target
// (bytes as the system takes them).  Always false on Windows.
bool OsCreateLink(const char* target, const char* name, const WChar* wide);
// Sets the permission bits (mode & 0777) of the file or folder at name; a
// link there is never followed (false).  Always false on Windows.
bool OsSetUnixMode(const char* name, const WChar* wide, uint32_t mode);
// The same through an open file's handle.  Always false on Windows.
bool OsSetUnixModeOfHandle(OsHandle handle, uint32_t mode);
// True where files carry Unix modes and symbolic links can be made (posix).
// On Windows entries from Unix hosts get plain attributes and their links
// are skipped.
bool OsHasUnixModes();
// True where file names may hold control characters (posix).  Windows
// refuses such names, and extraction then repairs them by its own rules.
bool OsNamesTakeControlCharacters();
// Creates a file (read and write access, sharing read) in place of the
// file or link that has the name, never writing through a link: a link is
// removed first and the file made new.  On posix any existing file is
// removed too (so a hard link is never written through) and the file is
// created exclusively; on Windows an existing plain file is truncated.
OsHandle OsCreateFileReplacing(const char* name, const WChar* wide);
// True when the link at name, every link on the way followed, leads to the
// folder root (resolved the same way) or to an object inside it.  False when it
// leads outside, dangles or loops; always false on Windows.
bool OsLinkLeadsInside(const char* name, const WChar* wide, const char* root, const WChar* rootWide);

// ---- Times ---------------------------------------------------------------

struct OsSystemTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
bool OsSystemTimeToFileTime(const OsSystemTime& time, uint64_t* fileTime);
bool OsFileTimeToSystemTime(uint64_t fileTime, OsSystemTime* time);
bool OsLocalFileTimeToFileTime(uint64_t local, uint64_t* utc);
bool OsFileTimeToLocalFileTime(uint64_t utc, uint64_t* local);
uint64_t OsCurrentFileTime();  // now, UTC
uint32_t OsTickCount();        // milliseconds, wraps

// ---- Code pages ----------------------------------------------------------

enum { OsCodePageAnsi = 0, OsCodePageOem = 1 };
// The largest character of the ANSI code page in bytes (1 or 2).
int OsAnsiMaxCharSize();
bool OsIsAnsiLeadByte(uint8_t byte);
// MultiByteToWideChar / WideCharToMultiByte rules: sourceLength -1 means the
// terminated string (the terminator is converted too); the result is the
// number of units/bytes written, 0 on failure (also when the room is short).
int OsMultiByteToWide(int codePage, const char* source, int sourceLength, WChar* destination, int room);
int OsWideToMultiByte(int codePage, const WChar* source, int sourceLength, char* destination, int room);
// OemToCharA / CharToOemA (source and destination may be the same buffer),
// and the counted forms.
void OsOemToAnsi(const char* source, char* destination);
void OsAnsiToOem(const char* source, char* destination);
void OsOemToAnsiBuff(const char* source, char* destination, uint32_t length);
void OsAnsiToOemBuff(const char* source, char* destination, uint32_t length);
// CharUpperA / CharLowerA of one ANSI character.
uint8_t OsCharUpper(uint8_t c);
uint8_t OsCharLower(uint8_t c);
// The upper case of one UTF-16 unit as the system folds names (CharUpperW).
WChar OsWideUpper(WChar c);
// CompareStringA(user default locale, ignore case | string sort) minus 2:
// 0 when equal, negative/positive by the locale's order.  Lengths -1 for
// terminated strings.
int OsCompareNoCase(const char* a, int lengthA, const char* b, int lengthB);

// ---- Heap ----------------------------------------------------------------

void* OsHeapAlloc(size_t size);
void OsHeapFree(void* pointer);
void* OsHeapRealloc(void* pointer, size_t size);

// ---- Environment and process ---------------------------------------------

// Copies the variable's value into out; the length, 0 when it is not set
// (or when size is too small, the needed size including the terminator).
uint32_t OsGetEnvironmentVariable(const char* name, char* out, uint32_t size);
bool OsSetEnvironmentVariable(const char* name, const char* value);

// True when ZET_NO_HW is set to anything but "0": the processor-specific
// AES, SHA-1 and CRC-32 paths then stay off and the portable code runs, so
// that tests can run a program both ways.
inline bool OsHardwarePathsOff() {
  char value[4];
  const uint32_t length = OsGetEnvironmentVariable("ZET_NO_HW", value, sizeof value);
  return length != 0 && !(length == 1 && value[0] == '0');
}

// Whether the processor-specific AES, SHA-1 and CRC-32 paths may run here
// once the processor has shown their instructions: not with ZET_NO_HW, nor
// on a system that does not keep the SSE registers of its threads.  Asked
// once, when a path is chosen.
bool OsProcessorPathsAllowed();
[[noreturn]] void OsExitProcess(int code);

// ---- Threads -------------------------------------------------------------

// The archive writer's compression workers.  A thread runs body(argument)
// and ends when body returns; OsJoinThread waits for that and releases the
// thread.  OsStartThread returns null when no thread could be started.
struct OsThreadData;
typedef OsThreadData* OsThread;
OsThread OsStartThread(void (*body)(void*), void* argument);
void OsJoinThread(OsThread thread);
// A lock (not recursive).  Create returns null on failure.
struct OsLockData;
typedef OsLockData* OsLock;
OsLock OsCreateLock();
void OsDestroyLock(OsLock lock);
void OsAcquire(OsLock lock);
void OsRelease(OsLock lock);
// A counting semaphore starting at 0: Wait takes one count, sleeping until
// there is one; Post adds count.
struct OsSemaphoreData;
typedef OsSemaphoreData* OsSemaphore;
OsSemaphore OsCreateSemaphore();
void OsDestroySemaphore(OsSemaphore semaphore);
void OsSemaphoreWait(OsSemaphore semaphore);
void OsSemaphorePost(OsSemaphore semaphore, int count);
// Processors this process may run on (at least 1).
int OsProcessorCount();

// ---- Security descriptors, streams and short names ----------------------

// True where files carry security descriptors and alternate data streams
// (Windows of the NT family).  False on posix: the archive's security and
// stream records are skipped there.
bool OsHasSecurityAndStreams();
// Applies a self-relative security descriptor to a file or folder: owner,
// group and DACL, and the SACL too when the security privilege could be
// enabled.  The security and restore privileges are requested once per run.
bool OsSetFileSecurity(const char* name, const WChar* wide, const void* descriptor);
// The self-relative security descriptor of a file or folder (owner, group
// and DACL: what OsSetFileSecurity puts back without privileges) into
// buffer of size bytes.  Returns its length, which may exceed size (call
// again with that much room); 0 when it cannot be read (always on posix).
int OsGetFileSecurity(const char* name, const WChar* wide, void* buffer, int size);
// Calls visit for every alternate data stream of a file, with the stream's
// name as it is appended to the file name (":name", without the ":$DATA"
// type) and its size.  visit returns false to stop.  False when the streams
// cannot be listed (always on posix).
// Test aid: on posix, files act as if they kept security data and streams
// (a stream is then a file named "file:name", and the last descriptor set is
// kept for OsTestLastSecurity, which returns its length).  No effect on
// Windows.
void OsTestPretendNtfs(bool on);
int OsTestLastSecurity(const uint8_t** descriptor);
typedef bool (*OsStreamVisitor)(void* context, const WChar* streamName, int64_t size);
bool OsListStreams(const char* name, const WChar* wide, OsStreamVisitor visit, void* context);
// The long name and the short (8.3) alias of an existing object, in the
// ANSI code page; longName holds OsLongNameRoom bytes, shortName
// OsShortNameRoom.  False when nothing is found; always false on posix,
// whose file systems have no aliases.
enum { OsLongNameRoom = 260, OsShortNameRoom = 14 };
bool OsFindShortAlias(const char* name, const WChar* wide, char* longName, char* shortName);

// ---- Console ---------------------------------------------------------------

enum { OsStdInput = 0, OsStdOutput = 1, OsStdError = 2 };
// True when the standard stream is a terminal (a console on Windows).
bool OsIsTerminal(int stream);
// Turns off the echo of what is typed on standard input.  True when it was
// turned off; OsRestoreInputEcho then puts the earlier mode back.  False
// (nothing changed) when the input is not a terminal.
bool OsHideInputEcho();
void OsRestoreInputEcho();
// The break key (Ctrl+C or Ctrl+Break; on posix SIGINT and SIGTERM) calls
// handler once, in the signal's context (it should only set flags); a later
// break, or one without a handler, ends the process with code 255.
void OsSetBreakHandler(void (*handler)());
// Waits until standard input (a terminal) has a line to read.  False when
// the break key came first, also when it came just before the wait began:
// a read started after it would wait for a line that never comes.
bool OsWaitForInput();
// The system's own description of an error code from OsGetLastError, such
// as "No such file or directory", without a final period or line end (the
// code as a number when the system has no text for it).
void OsErrorText(uint32_t error, char* out, uint32_t size);

// ---- Message box ---------------------------------------------------------

enum : uint32_t {
  OsMbOk = 0x00,
  OsMbOkCancel = 0x01,
  OsMbYesNo = 0x04,
  OsMbRetryCancel = 0x05,
  OsMbIconQuestion = 0x20,
  OsMbIconExclamation = 0x30,
};
enum { OsIdOk = 1, OsIdCancel = 2, OsIdRetry = 4, OsIdYes = 6, OsIdNo = 7 };
// The owner window of message boxes (an HWND on Windows; null for none).
void OsSetMessageOwner(void* owner);
// A modal message box; on posix there is no window system and the answer
// is OsIdCancel (or OsIdNo / OsIdOk for boxes without Cancel).
int OsMessageBox(const char* text, const char* caption, uint32_t style);
