// Changing an archive without risking it: the existing archive is read
// header by header, the entries that stay are copied into a new archive as
// packed bytes (never decoded and packed again), and the new archive is
// written under a temporary name beside the old one and renamed over it
// only when it is complete.  Shared by `a` (add and replace) and `d`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/extract_options.h"
#include "pack/archive_writer.h"
#include "pack/pack_output.h"

class ConsoleHost;

// One block of the existing archive that may be copied: where its header
// starts, its header size and where its packed data lies.
struct StoredBlock {
  int64_t position = 0;
  int headerSize = 0;
  int64_t dataStart = 0;
  int64_t packedSize = 0;
};

// A file or folder entry of the existing archive with the service blocks
// that follow it (security data, streams): they stay or go together.
struct StoredEntry {
  std::u16string name;  // '\' separated
  bool folder = false;
  // The entry's data goes through the decoder: the entries after it in a
  // solid archive may depend on its decoder state.
  bool decoded = false;
  bool solid = false;  // continues the decoder state of the entry before
  std::vector<StoredBlock> blocks;
};

// What the output name holds before anything is written.
enum TargetKind {
  kTargetAbsent,
  kTargetEmpty,    // a file of 0 bytes: nothing to lose
  kTargetArchive,  // an archive (or installer) that zetpack can read
};

class ExistingArchive {
 public:
  ExistingArchive();
  // Looks at what `arg` (the archive name as typed) names.  Refuses, with a
  // message and the exit code as the result, a folder, a file that holds no
  // archive, and an archive that cannot be updated (volumes, locked or
  // signed archives, blocks of kinds zetpack does not write, damage, a
  // wrong password); otherwise returns 0 with *kind set and, for an
  // archive, every entry read.
  int Open(const char* arg, const char* password, ConsoleHost* host, TargetKind* kind);

  // When `drop[i]` (one flag per entry) leaves a solid entry without the
  // entry its decoding continues from, prints why and returns false.
  bool KeepsSolidChains(const std::vector<bool>& drop, ConsoleHost* host) const;

  // The module in front of an installer (empty for a plain archive).
  bool ReadModule(GrowableArray<uint8_t>* module);
  // Copies one block (its header as stored, its packed bytes as they are).
  bool CopyBlock(const StoredBlock& block, ArchiveWriter* writer);
  // Packed bytes that CopyKept copies, for progress reports.
  int64_t KeptBytes(const std::vector<bool>& drop) const;
  // Copies, in their order, the comment (when `comment`), the other
  // archive service blocks and every entry not flagged in `drop`.
  bool CopyKept(ArchiveWriter* writer, const std::vector<bool>& drop, bool comment);
  void Close() { arc.Close(); }

  ExtractOptions options;  // the password (given, or typed at the prompt)
  Archive arc;
  bool solid = false;
  bool encryptedHeaders = false;
  uint8_t encryptVersion = 0;
  bool hasComment = false;
  StoredBlock comment;
  std::vector<StoredBlock> archiveServices;  // other service blocks before the first entry
  std::vector<StoredEntry> entries;
  char problem[1200] = {};  // why CopyBlock failed
};

// Writes the volumes under temporary names in their own folders; Commit
// renames them to their names once the archive is complete, Discard (also
// on the fatal path, through the writer) removes them.  A volume name that
// exists is refused, except the first when it is the archive being updated.
class SafeOutputStore : public PackVolumeStore {
 public:
  explicit SafeOutputStore(bool replaceFirst) : replaceFirst(replaceFirst) {}
  PackOutput* Create(const char* name, const WChar* wideName) override;
  void Discard() override;
  // False after printing why (every temporary and new volume is removed).
  bool Commit(ConsoleHost* host);
  // Whether a full path names one of the temporaries this store would make
  // for `archiveFull` (a left-over of an interrupted run).
  static bool IsTemporaryOf(const char* fullPath, const char* archiveFull);
  char problem[1200] = {};  // why Create failed

 private:
  struct Volume {
    std::string name, temp;
    std::u16string wideName, wideTemp;
  };
  bool replaceFirst;
  PackFileStore files;
  std::vector<Volume> volumes;
};

// Entry data read from the existing archive (or a source file), stopping
// when the break key was pressed.
class ArchiveSlice : public PackInput {
 public:
  ArchiveSlice(DiskFile* file, int64_t size) : file(file), left(size) {}
  int64_t Read(void* buffer, int64_t size) override;

 private:
  DiskFile* file;
  int64_t left;
};

// The archive being written: the writer over a SafeOutputStore, hooked to
// the fatal path so that a fatal error removes the temporaries too.
class NewArchive {
 public:
  // replacing: the output may replace the archive being updated.
  NewArchive(const PackOptions& options, bool replacing);
  ~NewArchive();
  NewArchive(const NewArchive&) = delete;
  NewArchive& operator=(const NewArchive&) = delete;

  // Each returns 0, or the exit code after printing why (the temporaries
  // are gone then).  arg: the archive name as typed.
  int Create(const char* arg, ConsoleHost* host);
  // A failure while writing: the writer's or the copy's reason.
  int Failed(const char* arg, const char* reason, ConsoleHost* host);
  // Ends the archive, closes the old one and puts the new one in place.
  int Finish(const char* arg, ExistingArchive* old, ConsoleHost* host);

  SafeOutputStore store;
  ArchiveWriter writer;

 private:
  ConsoleHost* hooked = nullptr;
  char problemLine[2400] = {};
};
