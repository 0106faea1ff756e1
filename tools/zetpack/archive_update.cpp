/*
 * Updates an existing archive by reading and checking every header of the old file first, then
 * copying the kept blocks into a new archive written under temporary names, and renaming those
 * into place only at the end. ExistingArchive::Open records each file entry together with the
 * service blocks that follow it, plus the archive-level service blocks and the first comment.
 * KeepsSolidChains decides whether a set of drops is allowed, and CopyKept re-reads each header,
 * checks it again and streams its packed data through ArchiveSlice into the ArchiveWriter.
 * NewArchive pairs that writer with a SafeOutputStore and registers a fatal-error hook that
 * discards the partial output. Finish closes the old archive before Commit renames the
 * temporaries.
 */
#include "tools/zetpack/archive_update.h"

#include <cstdio>
#include <cstring>

#include "base/code_page.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error_state.h"
#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "crypt/salt.h"
#include "crypt/secure_zero.h"
#include "pack/pack_format.h"
#include "tools/zetpack/commands.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"

namespace {

// Little-endian read: the bytes 0x34, 0x12 give 0x1234.
uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// Each byte is cast before shifting, so a top byte of 0x80 or more does not shift into the sign
// bit of an int.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Uses the stored wide name when present; otherwise converts the OEM name, giving an empty string
// if that conversion fails.
std::u16string EntryName(const FileHeader& rec) {
  WChar wide[MaxNameSize];
  if (rec.wideName[0] != 0) return std::u16string(rec.wideName);
  if (!OemToWide(rec.name, wide, MaxNameSize)) return std::u16string();
  return std::u16string(wide);
}

void ShowName(const std::u16string& name, char* out, int size) {
  WideToConsole(reinterpret_cast<const WChar*>(name.c_str()), out, size);
}

// A refusal exits with the reader's own code when it is higher than ExitFatal, and with ExitFatal
// otherwise.
int RefusalCode() {
  int code = GetErrorCode();
  return code > ExitFatal ? code : ExitFatal;
}

}  // namespace

// The reader holds a pointer to options, so the password copied into options later is the one it
// decrypts with.
ExistingArchive::ExistingArchive() : arc(&options) {}

// Returns 0 and sets *kind to absent, empty or archive, or returns an exit code; *kind is already
// kTargetArchive when a later refusal happens.
int ExistingArchive::Open(const char* arg, const char* password, ConsoleHost* host, TargetKind* kind) {
  *kind = kTargetAbsent;
  char narrow[MaxNameSize];
  WChar wide[MaxNameSize];
  char line[2400];
  if (!ArgumentToNames(arg, narrow, wide)) {
    std::snprintf(line, sizeof line, "zetpack: the archive name %s is too long", arg);
    host->PrintError(line);
    return ExitCreate;
  }
  const WChar* w = wide[0] ? wide : nullptr;
  uint32_t attributes = GetAttributesByName(narrow, w);
  // A missing file is not an error: the function returns 0 with kind left as kTargetAbsent.
  if (attributes == OsInvalidAttributes) return 0;
  if (IsFolderAttribute(attributes)) {
    std::snprintf(line, sizeof line, "zetpack: %s is a folder, not an archive", arg);
    host->PrintError(line);
    return ExitFatal;
  }
  if (!arc.Open(narrow, w)) {
    ReportSystemError(host, "open", arg);
    return ExitOpen;
  }
  // A zero-length file is closed and reported as empty rather than parsed.
  if (arc.Length() == 0) {
    arc.Close();
    *kind = kTargetEmpty;
    return 0;
  }
  // The password must be in place before LocateArchive, which may have to read encrypted headers.
  std::memcpy(options.password, password, sizeof options.password);
  // The reader's codes are judged on this archive alone.
  int codeBefore = GetErrorCode();
  // After this reset, any code present after the loop comes from this archive; the earlier code is
  // restored only on success.
  ResetErrorState();
  if (!arc.LocateArchive(false)) {
    std::snprintf(line, sizeof line, "zetpack: %s is not an archive; it is left as it is (choose another name)", arg);
    host->PrintError(line);
    return ExitFatal;
  }
  *kind = kTargetArchive;
  auto refuse = [&](const char* why) {
    std::snprintf(line, sizeof line, "zetpack: %s %s; it is left as it is", arg, why);
    host->PrintError(line);
    return RefusalCode();
  };
  const uint16_t mainFlags = arc.mainHeader.flags;
  if (arc.isVolume) return refuse("is a volume of a multi-volume archive, which zetpack does not update");
  if (mainFlags & kMainComment) return refuse("has an old-style comment, which zetpack does not update");
  if (mainFlags & (kMainLock | kMainAuthenticity | kMainRecovery))
    return refuse("is locked or carries authenticity or recovery data, which a change would invalidate");
  solid = arc.isSolid;
  encryptedHeaders = arc.encryptedHeaders;
  encryptVersion = arc.mainHeader.encryptVersion;

  // Every header is read now, before anything is written: a damaged block
  // or a wrong password refuses the update while nothing has changed.
  StoredEntry* last = nullptr;
  for (;;) {
    if (breakRequested) {
      host->PrintError("zetpack: user break");
      return ExitUserBreak;
    }
    // A non-positive result ends the loop; whether that meant damage is judged after the loop.
    if (arc.ReadBlock() <= 0) break;
    int type = arc.currentType;
    if (type == kEndArchiveType) {
      if (arc.endHeader.flags & kEndNextVolume)
        return refuse("is a volume of a multi-volume archive, which zetpack does not update");
      // Bytes after the archive (a signature of the installer, say) would
      // not survive the rewrite.
      int64_t after = arc.Length() - arc.nextBlockPos;
      // For example, a length of 1000 with the next block at 980 leaves 20 trailing bytes, and the
      // update is refused.
      if (after > 0) {
        char why[200];
        std::snprintf(why, sizeof why, "has %lld bytes after the end of the archive, which an update would drop",
                      static_cast<long long>(after));
        return refuse(why);
      }
      break;
    }
    // Only file and service headers can be copied by CopyBlock, so any other block type refuses
    // the update.
    if (type != kFileHeaderType && type != kServiceHeaderType) {
      char why[200];
      std::snprintf(why, sizeof why, "holds blocks of type 0x%02X, which zetpack does not write", type);
      return refuse(why);
    }
    FileHeader& rec = *arc.CurrentFileHeader();
    if (rec.flags & (kFileSplitBefore | kFileSplitAfter))
      return refuse("is a volume of a multi-volume archive, which zetpack does not update");
    if (rec.flags & kFileComment) return refuse("has old-style file comments, which zetpack does not update");
    StoredBlock block;
    block.position = arc.curBlockPos;
    block.headerSize = arc.blockHeader.headerSize;
    block.packedSize = rec.packedSize64;
    // The packed data lies directly before the next block, so its start is found by subtracting
    // the packed size from that position.
    block.dataStart = arc.nextBlockPos - rec.packedSize64;
    if (type == kFileHeaderType) {
      StoredEntry e;
      e.name = EntryName(rec);
      e.folder = rec.IsFolder();
      // Only decoded entries (not folders, not stored) take part in solid chains.
      e.decoded = !e.folder && rec.method != kMethodStored;
      e.solid = (rec.flags & kFileSolid) != 0;
      e.blocks.push_back(block);
      entries.push_back(e);
      last = &entries.back();
    } else if (std::strcmp(rec.name, "AV") == 0) {
      return refuse("carries authenticity data, which a change would invalidate");
    } else if (last != nullptr) {
      last->blocks.push_back(block);
    } else if (std::strcmp(rec.name, "CMT") == 0 && !hasComment) {
      hasComment = true;
      comment = block;
    } else {
      archiveServices.push_back(block);
    }
    arc.SkipToNextBlock();
  }
  // With encrypted headers a wrong password reads as damage, so both causes share one message.
  if (arc.headerDamaged || GetErrorCode() != 0 || !arc.IsOpen())
    return refuse(encryptedHeaders ? "cannot be read with this password, or is damaged" : "is damaged");
  if (codeBefore != 0) SetErrorCode(codeBefore);
  return 0;
}

// dropped holds the index of the first dropped entry in the current chain; drop needs one element
// per entry. With A (not solid), B and C (solid) and only B dropped, C keeps dropped at 1 and the
// drop is refused; if C were not solid, dropped would reset to -1 and the drop would be allowed.
bool ExistingArchive::KeepsSolidChains(const std::vector<bool>& drop, ConsoleHost* host) const {
  // A chain starts at a decoded entry without the solid flag; stored
  // entries and folders do not touch the decoder and belong to none.
  int dropped = -1;
  for (size_t i = 0; i < entries.size(); i++) {
    const StoredEntry& e = entries[i];
    if (!e.decoded) continue;
    // A non-solid decoded entry starts a new chain, so drops before it no longer matter, even when
    // this entry is itself dropped.
    if (!e.solid) dropped = -1;
    if (drop[i]) {
      if (dropped < 0) dropped = static_cast<int>(i);
      continue;
    }
    if (dropped >= 0 && e.solid) {
      char gone[2048], kept[2048], line[6600];
      ShowName(entries[dropped].name, gone, sizeof gone);
      ShowName(e.name, kept, sizeof kept);
      std::snprintf(line, sizeof line,
                    "zetpack: the archive is solid: %s is packed as a continuation of %s, so %s cannot be "
                    "replaced or deleted without packing the archive anew; nothing was changed",
                    kept, gone, gone);
      host->PrintError(line);
      return false;
    }
  }
  return true;
}

// Copies the bytes that come before the archive start; the count is set first, so a zero start
// gives an empty module.
bool ExistingArchive::ReadModule(GrowableArray<uint8_t>* module) {
  module->SetCount(arc.archiveStart);
  if (arc.archiveStart == 0) return true;
  if (!arc.Seek(0, DiskFile::SeekBegin)) return false;
  return arc.Read(module->items, static_cast<int32_t>(arc.archiveStart)) == static_cast<int32_t>(arc.archiveStart);
}

bool ExistingArchive::CopyBlock(const StoredBlock& block, ArchiveWriter* writer) {
  // The header as stored: read again by position (and decrypted with the
  // key of its own salt when headers are encrypted), then split into the
  // fields the writer takes.
  uint8_t bytes[kPackMaxHeaderSize + 32];
  // Encrypted headers are padded to the 16-byte AES block: a header size of 45 reads 48 bytes.
  int padded = encryptedHeaders ? (block.headerSize + 15) & ~15 : block.headerSize;
  if (block.headerSize < kPackFileFixedSize || !arc.Seek(block.position, DiskFile::SeekBegin)) {
    std::snprintf(problem, sizeof problem, "a header cannot be read again");
    return false;
  }
  if (encryptedHeaders) {
    uint8_t salt[kSaltSize];
    if (arc.Read(salt, kSaltSize) != kSaltSize || arc.Read(bytes, padded) != padded) {
      std::snprintf(problem, sizeof problem, "a header cannot be read again");
      return false;
    }
    AesDecryptor aes;
    SetupDecryptionKey(&aes, options.password, salt, encryptVersion >= kUnpackVersion36, false);
    AesDecryptInPlace(&aes, bytes, padded);
    // The key schedule is wiped as soon as this one header is decrypted.
    SecureZero(&aes, sizeof aes);
  } else if (arc.Read(bytes, padded) != padded) {
    std::snprintf(problem, sizeof problem, "a header cannot be read again");
    return false;
  }
  // The CRC covers the bytes after the 2-byte CRC field up to headerSize, not the padding; its low
  // 16 bits must match offset 0, and the size at offset 5 must match the first reading.
  uint32_t crc = ~Crc32Update(0xFFFFFFFFu, bytes + 2, static_cast<size_t>(block.headerSize - 2));
  if ((crc & 0xFFFF) != Get16(bytes) || Get16(bytes + 5) != static_cast<uint32_t>(block.headerSize)) {
    std::snprintf(problem, sizeof problem, "a header changed while it was read");
    return false;
  }
  PackCopiedEntry e;
  e.type = bytes[2];
  e.flags = static_cast<uint16_t>(Get16(bytes + 3));
  uint64_t packedLow = Get32(bytes + 7), unpackedLow = Get32(bytes + 11);
  e.hostCode = bytes[15];
  e.dataCrc = Get32(bytes + 16);
  e.dosTime = Get32(bytes + 20);
  e.unpackVersion = bytes[24];
  e.method = bytes[25];
  int nameLength = static_cast<int>(Get16(bytes + 26));
  e.attributes = Get32(bytes + 28);
  int pos = kPackFileFixedSize;
  uint64_t packedHigh = 0, unpackedHigh = 0;
  // With the large flag, the high 32 bits of the packed and unpacked sizes follow the fixed part.
  if (e.flags & kPackFileLarge) {
    if (block.headerSize < pos + kPackFileLargeSize) {
      std::snprintf(problem, sizeof problem, "a header is too short");
      return false;
    }
    packedHigh = Get32(bytes + pos);
    unpackedHigh = Get32(bytes + pos + 4);
    pos += kPackFileLargeSize;
  }
  // The name must fit inside the header, and the combined packed size must equal the first
  // reading: high 1 and low 0 give 4294967296.
  if (pos + nameLength > block.headerSize ||
      static_cast<int64_t>(packedHigh << 32 | packedLow) != block.packedSize) {
    std::snprintf(problem, sizeof problem, "a header does not agree with its first reading");
    return false;
  }
  e.packedSize = block.packedSize;
  e.unpackedSize = static_cast<int64_t>(unpackedHigh << 32 | unpackedLow);
  // These pointers point into the local buffer, so they are valid only until the buffer is wiped
  // after AddCopiedEntry.
  e.nameField = bytes + pos;
  e.nameFieldSize = nameLength;
  e.tail = bytes + pos + nameLength;
  e.tailSize = block.headerSize - pos - nameLength;
  if (!arc.Seek(block.dataStart, DiskFile::SeekBegin)) {
    std::snprintf(problem, sizeof problem, "the packed data cannot be reached");
    return false;
  }
  // The slice limits reading to this block's packed bytes, starting from dataStart.
  ArchiveSlice data(&arc, block.packedSize);
  bool ok = writer->AddCopiedEntry(e, &data);
  SecureZero(bytes, sizeof bytes);
  if (!ok) std::snprintf(problem, sizeof problem, "%s", breakRequested ? "user break" : writer->Error());
  return ok;
}

// Returns -1 on a user break, 0 once the slice is used up, and otherwise the bytes read; each call
// reads at most 1 << 30 bytes so that the count fits the int32 read, and only positive reads
// reduce left.
int64_t ArchiveSlice::Read(void* buffer, int64_t size) {
  if (breakRequested) return -1;
  if (size > left) size = left;
  if (size <= 0) return 0;
  int32_t want = size > (1 << 30) ? (1 << 30) : static_cast<int32_t>(size);
  int32_t got = file->Read(buffer, want);
  if (got > 0) left -= got;
  return got;
}

// ---- Output under temporary names ------------------------------------------

namespace {

const char kTempMark[] = ".zp";
const char kTempEnd[] = ".tmp";

}  // namespace

// Matches the archive's full path followed by ".zp", at least one character, and ".tmp":
// "b.arc.zp0a1b2c.tmp" is a temporary of "b.arc".
bool SafeOutputStore::IsTemporaryOf(const char* fullPath, const char* archiveFull) {
  size_t n = std::strlen(archiveFull), m = std::strlen(fullPath), mark = std::strlen(kTempMark),
         end = std::strlen(kTempEnd);
  return m > n + mark + end && std::strncmp(fullPath, archiveFull, n) == 0 &&
         std::strncmp(fullPath + n, kTempMark, mark) == 0 && std::strcmp(fullPath + m - end, kTempEnd) == 0;
}

// Refuses any name that exists, except the first volume when replaceFirst is set.
PackOutput* SafeOutputStore::Create(const char* name, const WChar* wideName) {
  bool first = volumes.empty();
  if (!(first && replaceFirst) && GetAttributesByName(name, wideName) != OsInvalidAttributes) {
    char shown[1100];
    if (wideName != nullptr && wideName[0] != 0)
      WideToConsole(wideName, shown, sizeof shown);
    else
      AnsiToConsole(name, shown, sizeof shown);
    std::snprintf(problem, sizeof problem,
                  "%s exists; volumes are always written new, never over a file (remove it or choose another name)",
                  shown);
    return nullptr;
  }
  // The temporary: the volume's name with ".zpXXXXXX.tmp" appended, in the
  // same folder, so the final rename never crosses file systems.
  for (int attempt = 0; attempt < 100; attempt++) {
    uint8_t salt[8];
    MakeSalt(salt);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%s%02x%02x%02x%s", kTempMark, salt[0], salt[1], salt[2], kTempEnd);
    Volume v;
    v.name = name;
    v.temp = v.name + suffix;
    if (wideName != nullptr && wideName[0] != 0) {
      v.wideName = wideName;
      // The suffix is ASCII, so widening each char builds its wide form.
      for (const char* p = suffix; *p; p++) v.wideTemp += static_cast<char16_t>(*p);
      v.wideTemp = v.wideName + v.wideTemp;
    }
    if (v.temp.size() >= static_cast<size_t>(MaxNameSize) || v.wideTemp.size() >= static_cast<size_t>(MaxNameSize)) {
      std::snprintf(problem, sizeof problem, "the archive name is too long");
      return nullptr;
    }
    const WChar* wideTemp = v.wideTemp.empty() ? nullptr : v.wideTemp.c_str();
    if (GetAttributesByName(v.temp.c_str(), wideTemp) != OsInvalidAttributes) continue;
    PackOutput* out = files.Create(v.temp.c_str(), wideTemp);
    if (out == nullptr) {
      std::snprintf(problem, sizeof problem, "%s", SystemReason(OsGetLastError()));
      return nullptr;
    }
    volumes.push_back(v);
    return out;
  }
  std::snprintf(problem, sizeof problem, "no free temporary name");
  return nullptr;
}

// Drops every temporary created so far and forgets them, so a later Commit renames nothing.
void SafeOutputStore::Discard() {
  files.Discard();
  volumes.clear();
}

// Renames the temporaries in order; only the first volume may replace an existing file, and only
// when replaceFirst is set.
bool SafeOutputStore::Commit(ConsoleHost* host) {
  size_t done = 0;
  for (; done < volumes.size(); done++) {
    const Volume& v = volumes[done];
    const WChar* wide = v.wideName.empty() ? nullptr : v.wideName.c_str();
    const WChar* wideTemp = v.wideTemp.empty() ? nullptr : v.wideTemp.c_str();
    bool replacing = done == 0 && replaceFirst && GetAttributesByName(v.name.c_str(), wide) != OsInvalidAttributes;
    // The updated archive keeps the permissions of the one it replaces.
    if (replacing) OsCopyPermissions(v.name.c_str(), wide, v.temp.c_str(), wideTemp);
    bool ok = replacing ? ReplaceByName(v.temp.c_str(), wideTemp, v.name.c_str(), wide)
                        : RenameByName(v.temp.c_str(), wideTemp, v.name.c_str(), wide);
    if (!ok) {
      char shown[1100];
      if (wide != nullptr)
        WideToConsole(wide, shown, sizeof shown);
      else
        AnsiToConsole(v.name.c_str(), shown, sizeof shown);
      ReportSystemError(host, replacing ? "replace" : "create", shown);
      break;
    }
  }
  // On a failed rename, the names already renamed are deleted and the remaining temporaries are
  // discarded.
  if (done == volumes.size()) return true;
  // Undone: the volumes renamed so far were new (only a single-volume
  // update replaces a file), so removing them restores what was there.
  for (size_t i = 0; i < done; i++)
    DeleteByName(volumes[i].name.c_str(), volumes[i].wideName.empty() ? nullptr : volumes[i].wideName.c_str());
  files.Discard();
  volumes.clear();
  return false;
}

// Adds the packed sizes of the comment, the archive services and every block of each entry that is
// kept.
int64_t ExistingArchive::KeptBytes(const std::vector<bool>& drop) const {
  int64_t bytes = comment.packedSize;
  for (const StoredBlock& b : archiveServices) bytes += b.packedSize;
  for (size_t i = 0; i < entries.size(); i++)
    if (!drop[i])
      for (const StoredBlock& b : entries[i].blocks) bytes += b.packedSize;
  return bytes;
}

// The copy order is the comment, then the archive services, then each kept entry with its service
// blocks; it stops at the first failure, with problem set by CopyBlock.
bool ExistingArchive::CopyKept(ArchiveWriter* writer, const std::vector<bool>& drop, bool withComment) {
  if (withComment && hasComment && !CopyBlock(comment, writer)) return false;
  for (const StoredBlock& b : archiveServices)
    if (!CopyBlock(b, writer)) return false;
  for (size_t i = 0; i < entries.size(); i++) {
    if (drop[i]) continue;
    for (const StoredBlock& b : entries[i].blocks)
      if (!CopyBlock(b, writer)) return false;
  }
  return true;
}

// ---- The new archive -------------------------------------------------------

namespace {

// The archive being written, removed when a fatal error (a write failure
// the console does not retry, a read error of the old archive) ends the
// process.
ArchiveWriter* runningWriter = nullptr;
// Called through the host's fatal-error hook that Create installs.
void DiscardRunningArchive() {
  if (runningWriter != nullptr) runningWriter->Discard();
}

}  // namespace

NewArchive::NewArchive(const PackOptions& options, bool replacing) : store(replacing), writer(options, &store) {}

// Clears the global pointer and the host hook, so a later fatal error cannot reach a destroyed
// writer.
NewArchive::~NewArchive() {
  if (runningWriter == &writer) runningWriter = nullptr;
  if (hooked != nullptr) hooked->fatalCleanup = nullptr;
}

int NewArchive::Create(const char* arg, ConsoleHost* host) {
  char narrow[MaxNameSize];
  WChar wide[MaxNameSize];
  if (!ArgumentToNames(arg, narrow, wide)) {
    std::snprintf(problemLine, sizeof problemLine, "zetpack: the archive name %s is too long", arg);
    host->PrintError(problemLine);
    return ExitCreate;
  }
  // From here on, a fatal error discards this writer's partial output.
  runningWriter = &writer;
  host->fatalCleanup = DiscardRunningArchive;
  hooked = host;
  if (!writer.Create(narrow, wide[0] ? wide : nullptr)) return Failed(arg, nullptr, host);
  return 0;
}

// Prefers the store's problem text over the writer's own; a failure to read the old archive exits
// with ExitFatal, and any other failure with ExitCreate.
int NewArchive::Failed(const char* arg, const char* reason, ConsoleHost* host) {
  writer.Discard();
  host->EndProgress();
  if (breakRequested) {
    host->PrintError("zetpack: user break; nothing was changed");
    return ExitUserBreak;
  }
  if (reason == nullptr) reason = store.problem[0] != 0 ? store.problem : writer.Error();
  std::snprintf(problemLine, sizeof problemLine, "zetpack: cannot write %s: %s; nothing was changed", arg, reason);
  host->PrintError(problemLine);
  return writer.ReadFailed() ? ExitFatal : ExitCreate;
}

// The old archive is closed before Commit, which may replace that very file; the fatal hook is
// removed once writing has succeeded.
int NewArchive::Finish(const char* arg, ExistingArchive* old, ConsoleHost* host) {
  if (!writer.Finish()) return Failed(arg, nullptr, host);
  host->EndProgress();
  if (old != nullptr) old->Close();
  runningWriter = nullptr;
  host->fatalCleanup = nullptr;
  hooked = nullptr;
  return store.Commit(host) ? 0 : ExitCreate;
}
