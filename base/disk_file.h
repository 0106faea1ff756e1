// DiskFile: one operating-system file handle with narrow and wide names,
// the failure policies (read, write, seek and close failures end in the
// error procedures unless reportErrors is cleared; a write failure first
// offers Retry/Cancel) and the process-wide open-file table through which a
// fatal exit closes every file and deletes the ones created here.
#pragma once
#include <cstdint>
#include "base/archive_time.h"
#include "base/paths.h"
#include "platform/platform.h"

class DiskFile {
 public:
  enum { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };
  static constexpr int OpenFileTableSize = 256;

  DiskFile();
  // A file still open is closed; one created here is closed and deleted.
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens an existing file.  Nothing is reported on failure.
  bool Open(const char* name, const WChar* wideName, bool forUpdate = false, bool shareWrite = false);
  // Open for reading; on failure message 109 (the exit code is the caller's).
  bool OpenOrReport(const char* name, const WChar* wideName);
  // Creates or truncates.  Nothing is reported on failure.
  bool Create(const char* name, const WChar* wideName);
  // Creates for output in place of the file or link of that name, never
  // writing through a link (OsCreateFileReplacing).  Nothing is reported.
  bool CreateReplacing(const char* name, const WChar* wideName);
  // Creates a file of a name not taken yet (never truncates or follows an
  // existing object).  Nothing is reported on failure.
  bool CreateNew(const char* name, const WChar* wideName);
  // Create; on failure exit code 9 and message 110.
  bool CreateOrReport(const char* name, const WChar* wideName);
  // True when nothing was open.  A failed close with reportErrors ends the
  // process (message 118, exit code 2).
  bool Close();
  // False at once when allowDelete is false; else closes and deletes the
  // file by its stored names.
  bool CloseAndDelete();
  // Bytes read (0 at the end), -1 on failure without reportErrors; with it
  // a failure ends the process (message 117, exit code 2).
  int32_t Read(void* buffer, int32_t count);
  // Writes the whole block; on failure asks Retry/Cancel (unless
  // reportErrors is cleared: then silent).  Retry rewrites the whole block
  // from where it started; Cancel ends the process (message 116, code 5).
  void Write(const void* data, uint32_t count);
  // Moves to position after reads at an offset that this object did not
  // see (another thread's, which on Windows move the system's position):
  // the buffered bytes are dropped, not trusted.
  bool Reposition(int64_t position);
  bool Seek(int64_t offset, int origin);
  int64_t Tell();
  int64_t Length();
  void SetSizeAndRewind(int64_t size);
  bool Truncate();
  uint8_t ReadByte();
  // Each time counts only when present and its year is not 0.
  bool SetTimes(const ArchiveTime* modified, const ArchiveTime* created, const ArchiveTime* accessed);
  bool SetAttributes(uint32_t attributes);
  bool IsDevice();
  bool IsOpen() const { return handle != OsInvalidHandle; }
  // From now on reads of this file go through a buffer of size bytes (no
  // effect when it cannot be had): positions are kept here, and reading
  // many small pieces that lie close together (the headers of an archive
  // of small files) costs few system calls.  For files that are read:
  // writing, truncating or resizing give the buffered bytes up first.
  void SetReadAhead(uint32_t size);

  // Closes every file of the open-file table (deleting those created here,
  // subject to allowDelete) without reporting; true when all closes worked.
  static bool CloseAll();

  OsHandle handle;
  bool createdHere;
  bool allowDelete;
  bool reportErrors;
  char name[MaxNameSize];
  WChar wideName[MaxNameSize];
  uint32_t closeCount;
  // The name error messages show when it is not name (a temporary file
  // standing in for the file it will become); null for name.  The caller
  // keeps the text alive while the object is in use.
  const char* shownName = nullptr;

 private:
  bool CreateWith(OsHandle (*create)(const char*, const WChar*), const char* newName, const WChar* newWideName);
  const char* ShownName() const { return shownName != nullptr ? shownName : name; }
  void StoreNames(const char* newName, const WChar* newWideName);
  void EnterTable();
  void LeaveTable();
  // This object's slot in the open-file table, -1 when it has none.
  int tableSlot = -1;

  // The read-ahead: ahead holds aheadCount bytes of the file from
  // aheadStart; aheadPos is the position callers see, osPos the system's.
  // Valid while the handle and the close count are those recorded (another
  // file opened since starts over from the system's position).
  bool Buffered();
  bool SyncPosition();
  void DropAhead();
  int32_t ReadAhead(uint8_t* out, int32_t count);
  uint8_t* ahead = nullptr;
  uint32_t aheadSize = 0;
  uint32_t aheadCount = 0;
  int64_t aheadStart = 0;
  int64_t aheadPos = 0;
  int64_t osPos = 0;
  OsHandle aheadHandle = OsInvalidHandle;
  uint32_t aheadCloseCount = 0;
};

// Remembers a file's position and seeks back to it when it goes out of
// scope, unless the file was closed in between.
class SavedPosition {
 public:
  explicit SavedPosition(DiskFile* file);
  ~SavedPosition();
  SavedPosition(const SavedPosition&) = delete;
  SavedPosition& operator=(const SavedPosition&) = delete;

 private:
  DiskFile* file;
  int64_t position;
  uint32_t closeCount;
};

// By-name operations; the wide name is used under the platform's rule.
bool FileExists(const char* name, const WChar* wideName);
// The OsObjectKind of what the name holds, a link there not followed
// (OsObjectNone when nothing is there).
int ObjectKindByName(const char* name, const WChar* wideName);
uint32_t GetAttributesByName(const char* name, const WChar* wideName);
bool IsFolderAttribute(uint32_t attributes);
bool SetAttributesByName(const char* name, const WChar* wideName, uint32_t attributes);
bool ClearAttributes(const char* name, const WChar* wideName);
bool DeleteByName(const char* name, const WChar* wideName);
// Renames a file or folder (fails when the new name exists).
bool RenameByName(const char* oldName, const WChar* oldWide, const char* newName, const WChar* newWide);
// Renames a file over an existing one of the new name, replacing it in one
// step (a missing new name is fine too).
bool ReplaceByName(const char* oldName, const WChar* oldWide, const char* newName, const WChar* newWide);
// 0 created (then the attributes are set), 2 when a parent is missing, 1
// on any other failure (for example, it exists).
int CreateFolder(const char* name, const WChar* wideName, uint32_t attributes);
// Creates every folder of the path; with skipLast the last component is a
// file name and is not created.
void CreateParentFolders(const char* path, const WChar* widePath, bool skipLast);
// NT family only.
void SetFolderTimes(const char* name, const WChar* wideName, const ArchiveTime* modified, const ArchiveTime* created,
                    const ArchiveTime* accessed);
// GetFullPathNameA into 1024 bytes; on failure name is copied to out.
void GetFullPath(const char* name, char* out);

// Test-only fault injection: the Nth (1-based) operation of a kind from now
// on fails (with OsErrorDiskFull for writes, after writing `partial` bytes).
// 0 turns a kind off.  FaultHookReset turns everything off.
enum DiskFault { FaultRead, FaultWrite, FaultCreate, FaultRename, FaultClose, FaultSeek, FaultKinds };
void FaultHookFailNth(DiskFault kind, int n, uint32_t partial = 0);
void FaultHookReset();
// Whether a fault of that kind is armed (paths around Read and Write keep
// out of the way of the tests that arm them).
bool FaultHookPending(DiskFault kind);
// The table slot of a file, -1 when it is not in the table (tests).
int OpenFileTableSlot(const DiskFile* file);
