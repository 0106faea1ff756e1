// DiskFile, the open-file table and the by-name operations.
#include "base/disk_file.h"

#include <cstring>
#include "base/code_page.h"
#include "base/memory.h"
#include "base/error_state.h"
#include "base/strings.h"

namespace {

// CloseAll walks this table; each object enters it on a successful open or create and leaves it on
// close.
DiskFile* openFiles[DiskFile::OpenFileTableSize];
// Non-zero while CloseAll runs; Close then leaves a failed file in its slot.
int closingAll = 0;

// Test-only fault injection: countdown per kind, 0 = off.
int faultCountdown[FaultKinds];
// Bytes that the injected write failure writes for real before failing.
uint32_t faultPartial = 0;

bool FaultHit(DiskFault kind) {
  if (faultCountdown[kind] == 0) return false;
  // The nth call fails once and then the kind is off: with 3, the first two calls see 2 and 1 and
  // pass, the third reaches 0 and fails, and later calls see 0.
  return --faultCountdown[kind] == 0;
}

bool CountsAsTime(const ArchiveTime* time, uint64_t* fileTime) {
  // Null, year 0 or a conversion failure all mean no time is set.
  return time != nullptr && time->year != 0 && ToFileTime(*time, fileTime);
}

}  // namespace

void FaultHookFailNth(DiskFault kind, int n, uint32_t partial) {
  faultCountdown[kind] = n;
  if (kind == FaultWrite) faultPartial = partial;
}


bool FaultHookPending(DiskFault kind) { return faultCountdown[kind] != 0; }

void FaultHookReset() {
  for (int& c : faultCountdown) c = 0;
  faultPartial = 0;
}

// Called with null, this finds a free slot; -1 means the pointer is not in the table.
int OpenFileTableSlot(const DiskFile* file) {
  for (int i = 0; i < DiskFile::OpenFileTableSize; i++)
    if (openFiles[i] == file) return i;
  return -1;
}

DiskFile::DiskFile()
    : handle(OsInvalidHandle), createdHere(false), allowDelete(true), reportErrors(true), closeCount(0) {
  name[0] = 0;
  wideName[0] = 0;
}

// An open file is closed; one created here is deleted too, so unfinished
// output disappears with its object.  The handle is closed even when
// deleting is not allowed: the table must never keep a destroyed object.
DiskFile::~DiskFile() {
  if (handle != OsInvalidHandle) {
    if (createdHere && allowDelete)
      CloseAndDelete();
    else
      Close();
  }
  MemFree(ahead);
}

void DiskFile::SetReadAhead(uint32_t size) {
  // The buffer is set up once; size 0 or a failed allocation leaves reads unbuffered.
  if (ahead != nullptr || size == 0) return;
  ahead = static_cast<uint8_t*>(MemAlloc(size));
  if (ahead == nullptr) return;
  aheadSize = size;
  aheadHandle = OsInvalidHandle;  // the position is asked of the system first
}

bool DiskFile::Buffered() {
  if (ahead == nullptr || handle == OsInvalidHandle) return false;
  // A changed handle or closeCount means the file was closed or reopened since the buffer was
  // filled, so the caller's position is asked of the system again and the buffer is emptied.
  if (aheadHandle != handle || aheadCloseCount != closeCount) {
    int64_t position = 0;
    if (!OsSeekFile(handle, 0, OsSeekCurrent, &position)) return false;
    aheadHandle = handle;
    aheadCloseCount = closeCount;
    aheadPos = osPos = position;
    aheadCount = 0;
  }
  return true;
}

// osPos is where the system stands and aheadPos is where callers think they are; the system is
// moved only when the two differ.
bool DiskFile::SyncPosition() {
  if (osPos == aheadPos) return true;
  if (!OsSeekFile(handle, aheadPos, OsSeekBegin, nullptr)) return false;
  osPos = aheadPos;
  return true;
}

// The system's position is put where callers see it, and the buffered
// bytes are forgotten: the system's calls take over until the next read.
void DiskFile::DropAhead() {
  if (!Buffered()) return;
  SyncPosition();
  // Clearing aheadHandle makes the next Buffered call read the position from the system again.
  aheadHandle = OsInvalidHandle;
}

// Whole reads of the buffer's size or more go straight into the caller's
// memory; smaller ones are served from the buffer, refilled at the
// position read.
int32_t DiskFile::ReadAhead(uint8_t* out, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    if (aheadPos >= aheadStart && aheadPos < aheadStart + int64_t(aheadCount)) {
      int64_t available = aheadStart + int64_t(aheadCount) - aheadPos;
      // Copies whichever is smaller, what the buffer still holds from the position or what is
      // still wanted.
      int32_t n = available < int64_t(count - done) ? int32_t(available) : count - done;
      memcpy(out + done, ahead + (aheadPos - aheadStart), size_t(n));
      done += n;
      aheadPos += n;
      continue;
    }
    // With a 4096-byte buffer, a remaining 10000 bytes are read directly, while 100 bytes fill the
    // whole buffer from the position.
    bool direct = uint32_t(count - done) >= aheadSize;
    uint8_t* into = direct ? out + done : ahead;
    uint32_t want = direct ? uint32_t(count - done) : aheadSize;
    uint32_t got = 0;
    if (!SyncPosition() || !OsReadFile(handle, into, want, &got)) {
      // After a failure the buffer is not trusted; the next call asks the system for the position.
      aheadHandle = OsInvalidHandle;
      if (reportErrors) ReadError(ShownName());
      return -1;
    }
    osPos += got;
    if (direct) {
      aheadPos += got;
      done += int32_t(got);
      // One direct read ends the call even when it returns fewer bytes.
      break;
    }
    // The buffer now starts at the caller's position, so the next pass copies from its beginning.
    aheadStart = aheadPos;
    aheadCount = got;
    // Zero bytes means end of file; the count read so far is returned.
    if (got == 0) break;
  }
  return done;
}

void DiskFile::StoreNames(const char* newName, const WChar* newWideName) {
  // When no narrow name is given, the narrow name is converted from the wide one.
  if (newWideName != nullptr)
    WStrCopyBounded(wideName, newWideName, MaxNameSize);
  else
    wideName[0] = 0;
  if (newName != nullptr && newName[0] != 0) {
    StrCopyBounded(name, newName, MaxNameSize);
  } else if (!WideToAnsi(wideName, name, MaxNameSize)) {
    name[0] = 0;
  }
  // Forces termination, whatever the copy or conversion left.
  name[MaxNameSize - 1] = 0;
}

// The object remembers its slot, so that entering and leaving cost no
// search of the whole table (CloseAll may have emptied the slot since).
void DiskFile::EnterTable() {
  if (tableSlot >= 0 && openFiles[tableSlot] == this) return;
  // A full table is not an error: the object only escapes CloseAll.
  tableSlot = OpenFileTableSlot(nullptr);
  // A slot is taken only when one is free.
  if (tableSlot >= 0) openFiles[tableSlot] = this;
}

void DiskFile::LeaveTable() {
  if (tableSlot >= 0 && openFiles[tableSlot] == this) openFiles[tableSlot] = nullptr;
  tableSlot = -1;
}

bool DiskFile::Open(const char* newName, const WChar* newWideName, bool forUpdate, bool shareWrite) {
  OsHandle h = OsOpenFile(newName, newWideName, forUpdate, shareWrite);
  if (h == OsInvalidHandle) {
    handle = OsInvalidHandle;
    return false;
  }
  handle = h;
  // An opened file was not created here, so the destructor closes it without deleting it.
  createdHere = false;
  StoreNames(newName, newWideName);
  EnterTable();
  return true;
}

bool DiskFile::OpenOrReport(const char* newName, const WChar* newWideName) {
  if (Open(newName, newWideName, false, false)) return true;
  ReportOpenError(newName);
  return false;
}

bool DiskFile::Create(const char* newName, const WChar* newWideName) {
  return CreateWith(OsCreateFile, newName, newWideName);
}

bool DiskFile::CreateReplacing(const char* newName, const WChar* newWideName) {
  return CreateWith(OsCreateFileReplacing, newName, newWideName);
}

bool DiskFile::CreateWith(OsHandle (*create)(const char*, const WChar*), const char* newName,
                          const WChar* newWideName) {
  if (FaultHit(FaultCreate)) {
    OsSetLastError(OsErrorAccessDenied);
    handle = OsInvalidHandle;
  } else {
    handle = create(newName, newWideName);
  }
  // Names are stored even on failure, so that error reports can show the name.
  createdHere = true;
  StoreNames(newName, newWideName);
  if (handle != OsInvalidHandle) EnterTable();
  return handle != OsInvalidHandle;
}

bool DiskFile::CreateNew(const char* newName, const WChar* newWideName) {
  if (FaultHit(FaultCreate)) {
    OsSetLastError(OsErrorAccessDenied);
    handle = OsInvalidHandle;
  } else {
    handle = OsCreateNewFile(newName, newWideName);
  }
  createdHere = true;
  StoreNames(newName, newWideName);
  if (handle != OsInvalidHandle) EnterTable();
  return handle != OsInvalidHandle;
}

bool DiskFile::CreateOrReport(const char* newName, const WChar* newWideName) {
  if (Create(newName, newWideName)) return true;
  // The exit code is set before the report.
  SetErrorCode(ExitCreate);
  ReportCreateError(newName);
  return false;
}

bool DiskFile::Close() {
  bool ok = true;
  if (handle != OsInvalidHandle) {
    ok = OsCloseFile(handle);
    if (FaultHit(FaultClose)) ok = false;
    // During CloseAll a failed close keeps its slot (CloseAll decides).
    if (ok || closingAll == 0) LeaveTable();
    handle = OsInvalidHandle;
    if (!ok && reportErrors) {
      closeCount++;
      CloseError(ShownName());
    }
  }
  // Every call raises the count, even with no handle open, so that SavedPosition and Buffered
  // notice a close. A reported failure raises it twice.
  closeCount++;
  return ok;
}

bool DiskFile::CloseAndDelete() {
  // Returns false without closing when deleting is not allowed.
  if (!allowDelete) return false;
  if (handle != OsInvalidHandle) Close();
  // Deletes by the stored names, so those must still name the file.
  return DeleteByName(name, wideName);
}

int32_t DiskFile::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  uint32_t done = 0;
  bool ok;
  if (FaultHit(FaultRead)) {
    OsSetLastError(OsErrorReadFault);
    ok = false;
  } else if (Buffered()) {
    // Buffered reads return ReadAhead's result directly and skip the smaller device retry below.
    return ReadAhead(static_cast<uint8_t*>(buffer), count);
  } else {
    ok = OsReadFile(handle, buffer, uint32_t(count), &done);
  }
  if (ok) return int32_t(done);
  // Some devices refuse large reads; one smaller attempt is made.
  if (IsDevice() && count > 20000 && OsReadFile(handle, buffer, 20000, &done)) return int32_t(done);
  if (reportErrors) ReadError(ShownName());
  return -1;
}

void DiskFile::Write(const void* data, uint32_t count) {
  if (count == 0) return;
  // The system must stand at the caller's position before bytes are written there.
  DropAhead();
  for (;;) {
    uint32_t written = 0;
    bool ok;
    if (FaultHit(FaultWrite)) {
      // A partial count is used only when it is below count; the written bytes make the failure
      // look like a short write.
      uint32_t partial = faultPartial < count ? faultPartial : 0;
      if (partial > 0) OsWriteFile(handle, data, partial, &written);
      OsSetLastError(OsErrorDiskFull);
      ok = false;
    } else {
      ok = OsWriteFile(handle, data, count, &written);
    }
    if (ok) return;
    // Without reporting, a failed write returns with no sign to the caller.
    if (!reportErrors) return;
    // When the retry is declined, WriteError is called; the loop goes round again only if that
    // call returns.
    if (!AskWriteRetry(ShownName())) WriteError(ShownName());
    // Retry writes the whole block again from where it started.
    if (written > 0 && written < count) Seek(-int64_t(written), SeekCurrent);
  }
}

bool DiskFile::Reposition(int64_t position) {
  // Invalidating the buffer makes the seek and the next read use the system's position.
  aheadHandle = OsInvalidHandle;
  return Seek(position, SeekBegin);
}

bool DiskFile::Seek(int64_t offset, int origin) {
  if (handle == OsInvalidHandle) return true;
  if (offset < 0 && origin != SeekBegin) {
    // Negative relative offsets are made absolute: with Tell at 100, an offset of -40 from the
    // current position becomes 60 from the beginning.
    int64_t base = origin == SeekCurrent ? Tell() : Length();
    offset += base;
    origin = SeekBegin;
  }
  bool ok;
  if (FaultHit(FaultSeek)) {
    OsSetLastError(OsErrorInvalidParameter);
    ok = false;
  } else if (Buffered()) {
    // Only the position callers see moves; the system's follows at the next
    // read that needs it.  The end and impossible offsets are the system's.
    if (origin != SeekEnd && offset >= 0) {
      aheadPos = origin == SeekCurrent ? aheadPos + offset : offset;
      return true;
    }
    int64_t position = 0;
    ok = OsSeekFile(handle, offset, origin, &position);
    // Both positions follow the system after a real seek.
    if (ok) aheadPos = osPos = position;
  } else {
    ok = OsSeekFile(handle, offset, origin, nullptr);
  }
  if (ok) return true;
  if (reportErrors) SeekError(ShownName());
  return false;
}

int64_t DiskFile::Tell() {
  if (Buffered()) return aheadPos;
  int64_t position = 0;
  if (OsSeekFile(handle, 0, OsSeekCurrent, &position)) return position;
  if (reportErrors) SeekError(ShownName());
  return -1;
}

int64_t DiskFile::Length() {
  // The saved position is restored when this returns, so asking for the length does not move the
  // file.
  SavedPosition saved(this);
  Seek(0, SeekEnd);
  return Tell();
}

void DiskFile::SetSizeAndRewind(int64_t size) {
  DropAhead();
  bool report = reportErrors;
  // Errors are muted while seeking to a size that may lie beyond the end.
  reportErrors = false;
  bool ok = Seek(size, SeekBegin);
  reportErrors = report;
  if (ok) {
    DropAhead();  // the system's position is the one cut at
    OsSetEndOfFile(handle);
    // Rewinds to the start after cutting.
    Seek(0, SeekBegin);
  }
}

bool DiskFile::Truncate() {
  DropAhead();
  return OsSetEndOfFile(handle);
}

uint8_t DiskFile::ReadByte() {
  uint8_t byte = 0;
  // A zero byte and a failed read both give 0.
  return Read(&byte, 1) == 1 ? byte : 0;
}

bool DiskFile::SetTimes(const ArchiveTime* modified, const ArchiveTime* created, const ArchiveTime* accessed) {
  uint64_t m, c, a;
  bool hasM = CountsAsTime(modified, &m);
  bool hasC = CountsAsTime(created, &c);
  bool hasA = CountsAsTime(accessed, &a);
  // The system call takes the times in the order created, accessed, modified.
  return OsSetFileTime(handle, hasC ? &c : nullptr, hasA ? &a : nullptr, hasM ? &m : nullptr);
}

bool DiskFile::SetAttributes(uint32_t attributes) { return OsSetFileAttributes(name, wideName, attributes); }

bool DiskFile::IsDevice() {
  if (handle == OsInvalidHandle) return false;
  int type = OsGetFileType(handle);
  // Character devices and pipes count as devices; Read then retries large reads with a smaller
  // size.
  return type == OsFileTypeChar || type == OsFileTypePipe;
}

bool DiskFile::CloseAll() {
  closingAll++;
  bool all = true;
  for (int i = 0; i < OpenFileTableSize; i++) {
    DiskFile* file = openFiles[i];
    if (file == nullptr) continue;
    // Errors are not reported while everything is being closed.
    file->reportErrors = false;
    bool ok = file->createdHere && file->allowDelete ? file->CloseAndDelete() : file->Close();
    // A file whose close failed keeps its slot here, and the result becomes false.
    if (ok)
      openFiles[i] = nullptr;
    else
      all = false;
  }
  closingAll--;
  return all;
}

SavedPosition::SavedPosition(DiskFile* f) : file(f), position(f->Tell()), closeCount(f->closeCount) {}

SavedPosition::~SavedPosition() {
  // The position is restored only if the file was not closed meanwhile and Tell had succeeded.
  if (file->closeCount == closeCount && position >= 0) file->Seek(position, DiskFile::SeekBegin);
}

// ---- By name ----

bool FileExists(const char* name, const WChar* wideName) {
  return OsGetFileAttributes(name, wideName) != OsInvalidAttributes;
}

int ObjectKindByName(const char* name, const WChar* wideName) {
  OsObjectInfo info;
  OsQueryObject(name, wideName, false, &info);
  return info.kind;
}

uint32_t GetAttributesByName(const char* name, const WChar* wideName) {
  return OsGetFileAttributes(name, wideName);
}

bool IsFolderAttribute(uint32_t attributes) {
  // The invalid-attributes value is excluded first, since its directory bit may be set.
  return attributes != OsInvalidAttributes && (attributes & OsAttrDirectory) != 0;
}

bool SetAttributesByName(const char* name, const WChar* wideName, uint32_t attributes) {
  return OsSetFileAttributes(name, wideName, attributes);
}

// Attributes of 0 clear every flag, read-only included.
bool ClearAttributes(const char* name, const WChar* wideName) { return SetAttributesByName(name, wideName, 0); }

bool DeleteByName(const char* name, const WChar* wideName) { return OsDeleteFile(name, wideName); }

bool RenameByName(const char* oldName, const WChar* oldWide, const char* newName, const WChar* newWide) {
  if (FaultHit(FaultRename)) {
    OsSetLastError(OsErrorAccessDenied);
    return false;
  }
  return OsMoveFile(oldName, oldWide, newName, newWide);
}

bool ReplaceByName(const char* oldName, const WChar* oldWide, const char* newName, const WChar* newWide) {
  if (FaultHit(FaultRename)) {
    OsSetLastError(OsErrorAccessDenied);
    return false;
  }
  return OsReplaceFile(oldName, oldWide, newName, newWide);
}

int CreateFolder(const char* name, const WChar* wideName, uint32_t attributes) {
  if (OsCreateDirectory(name, wideName)) {
    SetAttributesByName(name, wideName, attributes);
    return 0;
  }
  uint32_t error = OsGetLastError();
  // 0 means created, 2 means a missing part of the path, and 1 means any other failure, such as an
  // existing folder.
  return error == OsErrorFileNotFound || error == OsErrorPathNotFound ? 2 : 1;
}

// Every folder prefix of the path is created in turn; failures are ignored,
// so existing folders and drive prefixes pass harmlessly.  Both separators
// end a folder.
void CreateParentFolders(const char* path, const WChar* widePath, bool skipLast) {
  char narrow[MaxNameSize];
  if (OsUseWide(widePath)) {
    WChar wide[MaxNameSize];
    size_t narrowLength = StrLength(path);
    for (size_t i = 0; widePath[i] != 0 && i < size_t(MaxNameSize); i++) {
      if (!IsSeparatorW(widePath[i])) continue;
      for (size_t k = 0; k < i; k++) wide[k] = widePath[k];
      wide[i] = 0;
      // When the narrow path has at least i bytes, its first i bytes become the narrow name;
      // otherwise the wide prefix is converted.
      if (i <= narrowLength) {
        MemCopy(narrow, path, i);
        narrow[i] = 0;
      } else if (!WideToAnsi(wide, narrow, sizeof(narrow))) {
        narrow[0] = 0;
      }
      CreateFolder(narrow, wide, 0);
    }
  } else {
    size_t characters = 0;
    // The character count caps the walk at MaxNameSize characters; NextCharPos keeps trail bytes
    // from being taken as separators.
    for (const char* p = path; *p != 0 && characters < size_t(MaxNameSize); p = NextCharPos(p), characters++) {
      if (!IsSeparator(*p)) continue;
      size_t n = size_t(p - path);
      // A prefix that does not fit the buffer ends the walk.
      if (n >= sizeof(narrow)) break;
      MemCopy(narrow, path, n);
      narrow[n] = 0;
      CreateFolder(narrow, nullptr, 0);
    }
  }
  if (!skipLast) {
    bool trailing;
    if (OsUseWide(widePath)) {
      size_t n = WStrLength(widePath);
      // A trailing separator means the loop already created the last folder.
      trailing = n > 0 && IsSeparatorW(widePath[n - 1]);
    } else {
      size_t n = StrLength(path);
      trailing = n > 0 && IsSeparator(*FindLastChar(path));
    }
    if (!trailing) CreateFolder(path, widePath, 0);
  }
}

void SetFolderTimes(const char* name, const WChar* wideName, const ArchiveTime* modified, const ArchiveTime* created,
                    const ArchiveTime* accessed) {
  // Outside the NT family folder times are left as they are.
  if (!OsIsNtFamily()) return;
  uint64_t m, c, a;
  bool hasM = CountsAsTime(modified, &m);
  bool hasC = CountsAsTime(created, &c);
  bool hasA = CountsAsTime(accessed, &a);
  uint32_t attributes = GetAttributesByName(name, wideName);
  bool readOnly = attributes != OsInvalidAttributes && (attributes & OsAttrReadOnly) != 0;
  // A read-only folder is cleared before it is opened to set times, and its attributes are
  // restored afterwards.
  if (readOnly) SetAttributesByName(name, wideName, 0);
  OsHandle h = OsOpenFolderForTimes(name, wideName);
  if (h != OsInvalidHandle) {
    OsSetFileTime(h, hasC ? &c : nullptr, hasA ? &a : nullptr, hasM ? &m : nullptr);
    OsCloseFile(h);
  }
  if (readOnly) SetAttributesByName(name, wideName, attributes);
}

void GetFullPath(const char* name, char* out) {
  char full[MaxNameSize];
  uint32_t n = OsGetFullPathName(name, full, sizeof(full));
  // n is the length the system needs; 0 or a value that does not fit means failure, and the name
  // is copied unchanged unless out already holds it.
  if (n > 0 && n < sizeof(full))
    StrCopy(out, full);
  else if (out != name)
    StrCopyBounded(out, name, MaxNameSize);
}
