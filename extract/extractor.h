// Extractor: one extraction.  Visits every block of the archives named in
// the options; file entries become files, folder entries folders, under the
// destination; service subheaders after a produced entry are applied to it.
// With the command 'T' every selected entry is decoded and its CRC checked,
// and nothing is written.
#pragma once
#include <cstdint>
#include "archive/archive.h"
#include "archive/unpack_io.h"
#include "base/disk_file.h"
#include "extract/name_table.h"

class Unpacker;

class Extractor : public UnpackIO {
 public:
  Extractor();
  ~Extractor() override;
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Every archive of options->archiveNames; a warning when nothing was
  // produced (or, testing, nothing was tested).
  void ExtractAll(ExtractOptions* options);
  void ExtractArchive(const char* name, const WChar* wideName);
  // Handles the block ReadBlock just read; false stops this archive.
  bool ExtractEntry(int headerSize);
  // After the last entry: the times and modes of the folders produced
  // (ExtractAll does it; callers of ExtractEntry call it themselves).
  void FinishFolders();
  // The overwrite decision and the creation of file (or, without file, the
  // deletion of the existing object).  name (MaxNameSize bytes) and
  // wideName may be changed by a rename.
  bool CreateOutputFile(DiskFile* file, char* name, uint32_t dosTime, int64_t unpackedSize64,
                        bool* rejected, WChar* wideName);

  Unpacker* decoder = nullptr;
  ExtractOptions* options = nullptr;
  Archive* arc = nullptr;
  char password[kPasswordSize] = {};
  char archiveName[MaxNameSize] = {};
  WChar archiveWideName[MaxNameSize] = {};
  char destName[MaxNameSize] = {};
  WChar destWideName[MaxNameSize] = {};
  bool lastProduced = false;
  bool authenticityFound = false;
  int32_t producedCount = 0;
  // Entries whose CRC check failed (the test command reports them).
  int32_t failedCount = 0;
  // Set by CreateOutputFile when the file it made is a temporary one
  // beside an existing target (see CreateBeside).
  bool outputIsTemporary = false;
  // The output file of the entry was created new and found to be a disk
  // file: it needs no second look for a device.
  bool outputIsDisk = false;
  // While an entry is notified: its Unicode name as it is extracted (made
  // safe, control characters replaced where they would be), or null when
  // the narrow name is used.
  const WChar* notifiedWideName = nullptr;
  // The entry being handled is a link: its data is the link's target.
  bool entryIsLink = false;

 private:
  bool HandleOtherBlock();
  // Folders produced get their times (and Unix modes) after the last entry:
  // every file made inside a folder changes its time, and a mode without
  // write rights would stop the files.  Each record: the time, the mode
  // (with bit 31 set when it is to be restored), the narrow name and the
  // wide name, terminated, padded to 4 bytes.
  void RememberFolder(const ArchiveTime* modified, bool setMode, uint32_t mode);
  GrowableArray<uint8_t> pendingFolders;
  GrowableArray<uint32_t> pendingFolderStarts;
  FoldedNames producedNames;
  // The bytes the entry's data gave, also those past the recorded size
  // (which are not written).
  int64_t Decode(const FileHeader& rec, bool solidSkip);
  void StartEntryData(const FileHeader& rec);
  // depth: the folders above the link inside the destination.
  bool ExtractLink(const FileHeader& rec, const char* entryName, int depth);
  bool PathPassesLink(const char* name, const WChar* wide, size_t narrowBase, size_t wideBase);
  void ForgetKnownFolders();
  // Said once per extraction.
  bool controlCharactersReported = false;
  // The longest path PathPassesLink found to be real folders only.
  char knownFolder[MaxNameSize] = {};
  size_t knownFolderLength = 0;
  WChar knownFolderWide[MaxNameSize] = {};
  size_t knownFolderWideLength = 0;
};

// Output that replaces an existing file.  CreateBeside creates file under
// a free temporary name ("~zetN.tmp") in target's folder (its error
// messages show target, which must outlive it); false when none can be made.  FinishReplacement closes it and renames it over target
// (clearing a read-only target's attributes for that, restored on
// failure); the object then carries target's names.  On failure the
// temporary file is deleted, target is left as it was, and the result is
// false; a failed close deletes it and ends the process as a close error.
bool CreateBeside(DiskFile* file, const char* target, const WChar* targetWide);
bool FinishReplacement(DiskFile* file, const char* target, const WChar* targetWide);

// On file systems with short (8.3) aliases, moves an existing file whose
// alias equals the requested name out of the way and back, so that it gets
// another alias.  Windows only; false elsewhere.
bool FreeShortNameAlias(const char* name, const WChar* wideName);
// True when name reaches, through its short (8.3) alias, an existing file
// whose long name is another; that long name goes to longName
// (OsLongNameRoom bytes).
bool ShortNameReachesOther(const char* name, const WChar* wideName, char* longName);

// The service subheader just read, applied to the entry produced before it:
// "ACL" (with restoreSecurity) sets its security descriptor, "STM" writes
// one of its alternate data streams.  Windows only; skipped elsewhere.
// password: the one this extraction was given or asked for (may be empty);
// encrypted records are decrypted with it.
void ApplyServiceBlock(const ExtractOptions* options, Archive* archive, const char* password,
                       const char* targetName, const WChar* targetWideName);
// How many such records this process skipped because its system keeps no
// security data or streams (the archiver notes it once).
int SkippedNtfsRecords();
