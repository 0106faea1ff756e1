// The extraction loop: per-entry decisions (selection, safe names, folders,
// the overwrite prompt, decoding, CRC check, times and attributes) and the
// walk over the blocks of each archive.
#include "extract/extractor.h"

#include "archive/texts.h"
#include "base/code_page.h"
#include "base/error_state.h"
#include "base/host.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/strings.h"
#include "unpack/unpacker.h"

namespace {

const int AttrFolder = 0x10;
const int AttrArchive = 0x20;
// Whether the volume of the file name has room for a second copy of size
// bytes beside it (with some to spare for the file system's own records).
// True when the system cannot tell.
bool RoomForSecondCopy(const char* name, const WChar* wide, int64_t size) {
  char folder[MaxNameSize];
  CopyFolderPart(name, folder);
  WChar wideFolder[MaxNameSize];
  wideFolder[0] = 0;
  if (wide != nullptr) {
    size_t n = static_cast<size_t>(FindNamePartW(wide) - wide);
    MemCopy(wideFolder, wide, n * sizeof(WChar));
    wideFolder[n] = 0;
  }
  uint64_t free = 0;
  if (!OsGetFreeSpace(folder, wideFolder[0] != 0 ? wideFolder : nullptr, &free)) return true;
  const uint64_t spare = 64 << 10;
  return size < 0 || free >= static_cast<uint64_t>(size) + spare;
}

// destination + name into out (MaxNameSize units); false when it does not fit.
bool JoinTarget(const char* destination, const char* name, char* out) {
  size_t a = StrLength(destination);
  size_t b = StrLength(name);
  if (a + b >= static_cast<size_t>(MaxNameSize)) {
    out[0] = 0;
    return false;
  }
  MemCopy(out, destination, a);
  MemCopy(out + a, name, b + 1);
  return true;
}

bool JoinTargetW(const WChar* destination, const WChar* name, WChar* out) {
  size_t a = WStrLength(destination);
  size_t b = WStrLength(name);
  if (a + b >= static_cast<size_t>(MaxNameSize)) {
    out[0] = 0;
    return false;
  }
  MemCopy(out, destination, a * sizeof(WChar));
  MemCopy(out + a, name, (b + 1) * sizeof(WChar));
  return true;
}

// The longest link target made (the usual limit of a path on Unix).
const int64_t MaxLinkTarget = 4095;

}  // namespace

// True when a folder on the target's path below the destination (the
// first narrowBase bytes or wideBase units) is a link: extraction never
// descends into one, wherever it leads.  Folders that do not exist yet are
// made as real folders later.  The longest path found to be real folders
// only is remembered (knownFolder), so that the entries of one folder do not
// ask about it again; anything that replaces or deletes an existing object
// forgets it (ForgetKnownFolders).
bool Extractor::PathPassesLink(const char* name, const WChar* wide, size_t narrowBase, size_t wideBase) {
  if (OsUseWide(wide)) {
    size_t known = knownFolderWideLength;
    if (known > 0 && !(MemEqual(wide, knownFolderWide, known * sizeof(WChar)) == 0 && IsSeparatorW(wide[known])))
      known = 0;
    bool allFolders = true;
    WChar prefix[MaxNameSize];
    for (size_t i = 0; wide[i] != 0 && i < static_cast<size_t>(MaxNameSize); i++) {
      prefix[i] = wide[i];
      if (i <= wideBase || !IsSeparatorW(wide[i]) || i <= known) continue;
      prefix[i] = 0;
      int kind = ObjectKindByName("", prefix);
      if (kind == OsObjectLink) return true;
      if (kind == OsObjectNone) return false;
      if (kind != OsObjectFolder) allFolders = false;
      if (allFolders) {
        MemCopy(knownFolderWide, prefix, i * sizeof(WChar));
        knownFolderWideLength = i;
      }
      prefix[i] = wide[i];
    }
    return false;
  }
  size_t known = knownFolderLength;
  if (known > 0 && !(MemEqual(name, knownFolder, known) == 0 && IsSeparator(name[known]))) known = 0;
  bool allFolders = true;
  char prefix[MaxNameSize];
  for (const char* p = name + narrowBase; *p != 0; p = NextCharPos(p)) {
    size_t n = static_cast<size_t>(p - name);
    if (n == 0 || !IsSeparator(*p) || n >= sizeof(prefix) || n <= known) continue;
    MemCopy(prefix, name, n);
    prefix[n] = 0;
    int kind = ObjectKindByName(prefix, nullptr);
    if (kind == OsObjectLink) return true;
    if (kind == OsObjectNone) return false;
    if (kind != OsObjectFolder) allFolders = false;
    if (allFolders) {
      MemCopy(knownFolder, prefix, n);
      knownFolderLength = n;
    }
  }
  return false;
}

void Extractor::ForgetKnownFolders() {
  knownFolderLength = 0;
  knownFolderWideLength = 0;
}

namespace {

// Folders above an entry inside the destination: the name's components
// before the last, empty and "." ones not counted.
int FolderDepth(const char* name) {
  int depth = 0;
  size_t length = 0;
  for (const char* p = name;; p++) {
    bool end = *p == 0;
    if (end || *p == '\\' || *p == '/') {
      if (end) break;
      if (length > 0 && !(length == 1 && p[-1] == '.')) depth++;
      length = 0;
    } else {
      length++;
    }
  }
  return depth;
}

// A link target stays inside the destination when it is relative and
// climbs with ".." only at its start and no higher than the link's own
// folder.  "a/../x" is refused although it reads as "x": "a" may itself be
// a link, and ".." then leaves from where that link leads.
bool LinkTargetStaysInside(const char* target, int depth) {
  if (target[0] == '/') return false;
  bool named = false;
  const char* p = target;
  while (*p != 0) {
    const char* end = p;
    while (*end != 0 && *end != '/') end++;
    size_t n = static_cast<size_t>(end - p);
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      if (named || --depth < 0) return false;
    } else if (n > 0 && !(n == 1 && p[0] == '.')) {
      named = true;
    }
    p = *end != 0 ? end + 1 : end;
  }
  return true;
}

// Replaces control characters in a name to be created with '_': bytes below
// 32 and 127 of the narrow name, the same and the C1 range 128 to 159 of the
// wide one (terminals act on both).  True when anything was replaced.
bool ReplaceControlCharacters(char* name, WChar* wide) {
  bool replaced = false;
  for (char* p = name; *p != 0; p++) {
    uint8_t c = static_cast<uint8_t>(*p);
    WChar unit = c;
    if (c >= 0x80 && OsMultiByteToWide(OsCodePageAnsi, p, 1, &unit, 1) != 1) unit = c;
    if (c < 32 || c == 127 || (unit >= 0x80 && unit < 0xA0)) {
      *p = '_';
      replaced = true;
    }
  }
  for (WChar* p = wide; *p != 0; p++) {
    if (*p < 32 || (*p >= 127 && *p < 0xA0)) {
      *p = '_';
      replaced = true;
    }
  }
  return replaced;
}

}  // namespace

Extractor::Extractor() {}

Extractor::~Extractor() { MemDelete(decoder); }

void Extractor::ExtractAll(ExtractOptions* extractOptions) {
  options = extractOptions;
  options->archiveNames.Rewind();
  char name[MaxNameSize];
  WChar wideName[MaxNameSize];
  while (options->archiveNames.NextCopy(name, wideName, MaxNameSize)) {
    name[MaxNameSize - 1] = 0;
    wideName[MaxNameSize - 1] = 0;
    ExtractArchive(name, wideName[0] != 0 ? wideName : nullptr);
  }
  FinishFolders();
  if (producedCount == 0) SetErrorCode(ExitWarning);
}

void Extractor::RememberFolder(const ArchiveTime* modified, bool setMode, uint32_t mode) {
  if (modified == nullptr && !setMode) return;
  ArchiveTime none;
  uint32_t flaggedMode = setMode ? (mode | 0x80000000u) : 0;
  // The wide name starts at an even offset.
  size_t narrow = (StrLength(destName) + 2) & ~size_t(1);
  size_t wide = (WStrLength(destWideName) + 1) * sizeof(WChar);
  size_t head = sizeof(ArchiveTime) + sizeof(uint32_t);
  size_t size = (head + narrow + wide + 3) & ~size_t(3);
  uint32_t start = pendingFolders.count;
  pendingFolderStarts.Push(start);
  pendingFolders.Grow(static_cast<uint32_t>(size));
  uint8_t* p = pendingFolders.items + start;
  MemCopy(p, modified != nullptr ? modified : &none, sizeof(ArchiveTime));
  MemCopy(p + sizeof(ArchiveTime), &flaggedMode, sizeof(uint32_t));
  MemCopy(p + head, destName, StrLength(destName) + 1);
  MemCopy(p + head + narrow, destWideName, wide);
}

// The innermost folders come last in an archive: going backwards, each
// folder is finished before the one that holds it.
void Extractor::FinishFolders() {
  const size_t head = sizeof(ArchiveTime) + sizeof(uint32_t);
  for (uint32_t i = pendingFolderStarts.count; i-- > 0;) {
    const uint8_t* p = pendingFolders.items + pendingFolderStarts[i];
    ArchiveTime modified;
    uint32_t mode;
    MemCopy(&modified, p, sizeof(ArchiveTime));
    MemCopy(&mode, p + sizeof(ArchiveTime), sizeof(uint32_t));
    const char* name = reinterpret_cast<const char*>(p + head);
    const WChar* wide = reinterpret_cast<const WChar*>(p + head + ((StrLength(name) + 2) & ~size_t(1)));
    const WChar* wideName = wide[0] != 0 ? wide : nullptr;
    if (modified.year != 0) SetFolderTimes(name, wideName, &modified, nullptr, nullptr);
    // After the times: a mode without write or search rights would stop them.
    if ((mode & 0x80000000u) != 0) OsSetUnixMode(name, wideName, mode & 0x7FFFFFFFu);
  }
  pendingFolders.Release();
  pendingFolderStarts.Release();
}

void Extractor::ExtractArchive(const char* name, const WChar* wideName) {
  Archive archive(options);
  if (!archive.OpenOrReport(name, wideName)) {
    SetErrorCode(ExitOpen);
    return;
  }
  if (!archive.LocateArchive(true)) {
    if (HasExtension(name, "zet")) SetErrorCode(ExitWarning);
    return;
  }
  if (!archive.IsOpen()) return;
  // Headers and the data of small entries lie close together: reading them
  // through a buffer saves several system calls per entry.  Large reads
  // still go straight into the caller's memory.
  archive.SetReadAhead(64 << 10);

  arc = &archive;
  ForgetKnownFolders();
  StrCopyBounded(archiveName, name, MaxNameSize);
  WStrCopyBounded(archiveWideName, EmptyIfNull(wideName), MaxNameSize);
  progressTotal = archive.Length();
  if (options->password[0] != 0) StrCopyBounded(password, options->password, kPasswordSize);
  allowVolumeSwitch = false;
  authenticityFound = false;
  lastProduced = false;
  while (ExtractEntry(archive.ReadBlock())) {
  }
  arc = nullptr;
}

// Blocks other than file headers.
bool Extractor::HandleOtherBlock() {
  Archive& a = *arc;
  switch (a.currentType) {
    case kOldAuthenticityType:
    case kAuthenticityType:
      authenticityFound = true;
      break;
    case kServiceHeaderType:
      if (StrEqual(a.serviceRecord.name, "AV") == 0) authenticityFound = true;
      if (lastProduced)
        ApplyServiceBlock(options, &a, password, destName, destWideName[0] != 0 ? destWideName : nullptr);
      break;
    case kEndArchiveType:
      if ((a.endHeader.flags & kEndNextVolume) == 0) return false;
      if (!SwitchToNextVolume(&a, nullptr, options->command)) {
        SetErrorCode(ExitWarning);
        return false;
      }
      authenticityFound = false;
      // The next ReadBlock reads the new volume's current block again.
      a.Seek(a.curBlockPos, DiskFile::SeekBegin);
      return true;
    default:
      break;
  }
  if (a.IsOpen()) a.SkipToNextBlock();
  return true;
}

bool Extractor::ExtractEntry(int headerSize) {
  Archive& a = *arc;
  // A wrong password for encrypted headers has closed the archive.
  if (!a.IsOpen()) return false;
  if (headerSize <= 0) {
    if (!allowVolumeSwitch) return false;
    if (!SwitchToNextVolume(&a, nullptr, options->command)) {
      SetErrorCode(ExitWarning);
      return false;
    }
    authenticityFound = false;
  }
  if (a.currentType != kFileHeaderType) return HandleOtherBlock();

  FileHeader& rec = a.fileRecord;
  lastProduced = false;
  if (authenticityFound) return false;

  const bool testing = options->command == 'T';

  // Names: the stored name in the ANSI code page, made safe.
  ConvertOemToAnsi(rec.name, rec.name);
  char entryName[MaxNameSize];
  StrCopyBounded(entryName, rec.name, MaxNameSize);
  WChar entryWide[MaxNameSize];
  entryWide[0] = 0;
  int selected = SelectEntry(options, &rec, nullptr);
  bool wideTarget = false;
  if ((rec.flags & kFileUnicode) != 0) {
    StripUnsafePrefixW(rec.wideName, entryWide);
    // A wide name that is nothing but ".." (or nothing at all) would name
    // the destination's parent or the destination itself.
    if (entryWide[0] == 0 || (entryWide[0] == u'.' && entryWide[1] == u'.' && entryWide[2] == 0)) {
      entryWide[0] = 0;
    } else {
      wideTarget = true;
      char converted[MaxNameSize];
      if (WideToAnsi(entryWide, converted, MaxNameSize)) {
        converted[MaxNameSize - 1] = 0;
        if (IsCreatableName(converted)) StrCopyBounded(entryName, converted, MaxNameSize);
      }
    }
  }
  StripUnsafePrefix(entryName, entryName);
  // Where the file system takes control characters, none reaches a
  // created name (the terminal would act on them when it is shown).
  if (!testing && OsNamesTakeControlCharacters() && ReplaceControlCharacters(entryName, entryWide) &&
      !controlCharactersReported) {
    controlCharactersReported = true;
    ReportError(ReaderText(MsgControlCharacters));
    SetErrorCode(ExitWarning);
  }
  // Where Windows names the files, a device name is never opened as the
  // device and a ':' never names a stream: both are changed, and said.
  if (!testing && options->windowsNames) {
    char before[MaxNameSize];
    StrCopyBounded(before, entryName, MaxNameSize);
    int changed = MakeWindowsName(entryName);
    if (entryWide[0] != 0) changed |= MakeWindowsNameW(entryWide);
    if ((changed & RenamedDevice) != 0) ReportError(ReaderText(MsgDeviceName), before, entryName);
    if ((changed & RenamedColon) != 0) ReportError(ReaderText(MsgColonInName), before, entryName);
    if (changed != 0) SetErrorCode(ExitWarning);
  }

  if (rec.IsVolumeLabel()) {
    a.SkipToNextBlock();
    return true;
  }
  if ((rec.flags & kFileVersion) != 0) selected = 0;
  // A Unix host's mode is restored where files have modes, when its type
  // agrees with the entry; elsewhere the entry gets plain attributes.
  const uint32_t unixMode = rec.hostCode == kUnixHost ? rec.attributes : 0;
  const bool linkEntry = !rec.IsFolder() && (unixMode & kUnixTypeMask) == kUnixTypeLink;
  entryIsLink = linkEntry;
  const bool restoreMode = OsHasUnixModes() && (unixMode & kUnixTypeMask) ==
                                                   (rec.IsFolder() ? kUnixTypeFolder : kUnixTypeFile);
  if (rec.hostCode > kLastDosHost) rec.attributes = rec.IsFolder() ? AttrFolder : AttrArchive;

  allowVolumeSwitch = (rec.flags & kFileSplitAfter) != 0;
  volumeSwitchFailed = false;
  a.Seek(a.nextBlockPos - rec.packedSize64, DiskFile::SeekBegin);

  bool produce = false;
  bool solidSkip = false;
  bool testOnly = false;
  DiskFile output;
  bool decoded = false;
  int64_t produced = 0;

  if (selected == 0) {
    solidSkip = a.isSolid;
    if (!a.isSolid) goto finish;
  }

  notifiedWideName = entryWide[0] != 0 ? entryWide : nullptr;
  {
    bool notified = NotifyEntry(entryName, solidSkip);
    notifiedWideName = nullptr;
    if (!notified) return false;
  }

  if ((rec.flags & kFileEncrypted) != 0 && password[0] == 0) {
    if (!AskPassword(entryName, password)) {
      LogErrorLine(nullptr);
      LogErrorLine(ReaderText(MsgWrongPassword), entryName);
      return false;
    }
    password[kPasswordSize - 1] = 0;
  }

  {
    bool fits = JoinTarget(options->destination, entryName, destName);
    destWideName[0] = 0;
    size_t wideBase = 0;
    if (fits && wideTarget) {
      WChar wideDestination[MaxNameSize];
      if (options->wideDestination[0] != 0)
        WStrCopyBounded(wideDestination, options->wideDestination, MaxNameSize);
      else if (!AnsiToWide(options->destination, wideDestination, MaxNameSize))
        wideDestination[0] = 0;
      wideBase = WStrLength(wideDestination);
      fits = JoinTargetW(wideDestination, entryWide, destWideName);
    } else if (fits && options->wideDestination[0] != 0) {
      // A destination given in UTF-16 may hold characters its ANSI form
      // lost; entries with narrow names only are reached through it too.
      WChar wideEntry[MaxNameSize];
      wideBase = WStrLength(options->wideDestination);
      if (AnsiToWide(entryName, wideEntry, MaxNameSize))
        fits = JoinTargetW(options->wideDestination, wideEntry, destWideName);
    }

    produce = !solidSkip && (rec.flags & kFileSplitBefore) == 0;

    if (rec.unpackVersion != kUnpackVersion29 && rec.unpackVersion != kUnpackVersion36 &&
        rec.method != kMethodStored) {
      ReportError(ReaderText(MsgUnknownMethod), entryName);
      produce = false;
      SetErrorCode(ExitWarning);
    }

    if (produce && entryName[0] == 0 && !(wideTarget && OsUseWide(destWideName))) {
      // Nothing is left of the stored name once it is made safe (".."):
      // the target would be the destination folder itself.
      if (rec.IsFolder())
        ReportError(ReaderText(MsgCannotCreateFolder), rec.name);
      else
        ReportCreateError(rec.name);
      SetErrorCode(ExitCreate);
      produce = false;
    }
    if (produce && !fits) {
      // The joined target would not fit a name buffer: never cut it.
      ReportCreateError(entryName);
      SetErrorCode(ExitCreate);
      produce = false;
    }
    if (produce && !testing &&
        PathPassesLink(destName, destWideName, StrLength(options->destination), wideBase)) {
      ReportError(ReaderText(MsgPathThroughLink), destName);
      SetErrorCode(ExitCreate);
      produce = false;
    }
  }

  if (rec.IsFolder()) {
    if (!produce || solidSkip) {
      a.SkipToNextBlock();
      return true;
    }
    producedCount++;
    if (!testing) {
      const WChar* wide = destWideName[0] != 0 ? destWideName : nullptr;
      int rc = CreateFolder(destName, wide, rec.attributes);
      bool existing = false;
      if (rc != 0) {
        // A link by the folder's name is replaced like a file, never followed.
        int kind = ObjectKindByName(destName, wide);
        existing = kind != OsObjectNone;
        if (existing && kind != OsObjectFolder) {
          bool rejected = false;
          CreateOutputFile(nullptr, destName, rec.dosTime, rec.unpackedSize64, &rejected, destWideName);
          wide = destWideName[0] != 0 ? destWideName : nullptr;
          existing = false;
        }
        CreateParentFolders(destName, wide, true);
        rc = CreateFolder(destName, wide, rec.attributes);
      }
      if (rc == 0) {
        lastProduced = true;
      } else if (existing) {
        SetAttributesByName(destName, wide, rec.attributes);
        lastProduced = true;
      } else {
        ReportError(ReaderText(MsgCannotCreateFolder), destName);
        SetErrorCode(ExitCreate);
      }
      if (lastProduced) RememberFolder(options->setModifiedTime ? &rec.modifiedTime : nullptr, restoreMode, unixMode);
    }
    a.SkipToNextBlock();
    return true;
  }

  if (linkEntry && produce && !testing) {
    if (!OsHasUnixModes()) {
      // Nothing stands in for the link here, not even a file.
      ReportError(ReaderText(MsgLinkNotMade), entryName);
      SetErrorCode(ExitWarning);
      produce = false;
    } else if (rec.unpackedSize64 <= 0 || rec.unpackedSize64 > MaxLinkTarget) {
      ReportError(ReaderText(MsgLinkInvalid), entryName);
      SetErrorCode(ExitWarning);
      produce = false;
    } else {
      return ExtractLink(rec, entryName, FolderDepth(entryName));
    }
  }

  if (produce && testing) {
    testOnly = true;
  } else if (produce) {
    if (options->windowsNames) {
      // Names that differ only where Windows does not look are one file.
      WChar relative[MaxNameSize];
      const WChar* other = nullptr;
      if (entryWide[0] != 0)
        other = producedNames.Add(entryWide);
      else if (AnsiToWide(entryName, relative, MaxNameSize))
        other = producedNames.Add(relative);
      if (other != nullptr) {
        char otherName[MaxNameSize];
        if (!WideToAnsi(other, otherName, MaxNameSize)) otherName[0] = 0;
        otherName[MaxNameSize - 1] = 0;
        ReportError(ReaderText(MsgSameFile), otherName, entryName);
        SetErrorCode(ExitWarning);
      }
    }
    bool rejected = false;
    if (!CreateOutputFile(&output, destName, rec.dosTime, rec.unpackedSize64, &rejected, destWideName)) {
      produce = false;
      if (!rejected) {
        ReportCreateError(destName);
        SetErrorCode(ExitCreate);
        if (!IsCreatableName(destName)) {
          SanitizeName(destName, true);
          destWideName[0] = 0;
          CreateParentFolders(destName, nullptr, true);
          if (CreateOutputFile(&output, destName, rec.dosTime, rec.unpackedSize64, &rejected, destWideName))
            produce = true;
          else if (!rejected)
            ReportCreateError(destName);
        }
      }
    }
  }

  if (!produce && a.isSolid) solidSkip = testOnly = produce = true;
  if (!produce) goto finish;

  if (!solidSkip) {
    if (!testOnly && !outputIsDisk && output.IsDevice()) WriteError(destName);
    producedCount++;
  }

  StartEntryData(rec);
  SetFiles(&a, testOnly ? nullptr : &output);
  skipWrite = testOnly;
  skipCrc = solidSkip;

  // No room is reserved ahead of the data: a file that grows only with
  // what was written never stands at its full size with wrong content
  // under its final name when the run is killed half-way.
  output.allowDelete = !options->keepBroken;

  produced = Decode(rec, solidSkip);
  decoded = true;
  if (a.IsOpen()) a.SkipToNextBlock();

  if (volumeSwitchFailed) {
    // The rest of the data is in a volume the user did not supply: the
    // entry is incomplete, not damaged.  It is not kept.
    SetErrorCode(ExitWarning);
    decoded = false;
  } else if (!solidSkip && (~rec.dataCrc != unpackedCrc || (rec.SizeRecorded() && produced != rec.unpackedSize64))) {
    // Data that gives more or fewer bytes than the header records is
    // damaged even when the bytes it gave match the CRC.
    bool encrypted = (rec.flags & kFileEncrypted) != 0;
    ReportError(ReaderText(encrypted ? MsgCrcFailedEncrypted : MsgCrcFailed), entryName);
    SetErrorCode(ExitCrc);
    failedCount++;
    decoded = false;
  }
  if (!testOnly && decoded) {
    output.SetTimes(options->setModifiedTime ? &rec.modifiedTime : nullptr,
                     options->setCreatedTime ? &rec.createdTime : nullptr,
                     options->setAccessTime ? &rec.accessTime : nullptr);
    // The mode goes through the open file where the system allows it (one
    // call instead of finding the file by its name again).
    bool modeSet = restoreMode && !outputIsTemporary && OsSetUnixModeOfHandle(output.handle, unixMode);
    if (!outputIsTemporary) {
      output.Close();
    } else if (!FinishReplacement(&output, destName, destWideName)) {
      // The existing file could not be replaced (in use, say): it stays.
      ReportCreateError(destName);
      SetErrorCode(ExitCreate);
      decoded = false;
    }
    if (decoded) {
      if (restoreMode) {
        if (!modeSet) OsSetUnixMode(output.name, output.wideName[0] != 0 ? output.wideName : nullptr, unixMode);
      } else {
        output.SetAttributes(rec.attributes);
      }
      lastProduced = true;
    }
  }

finish:
  // output goes out of scope here: a file created and still open (a CRC
  // failure) is deleted.
  if (volumeSwitchFailed || !a.IsOpen()) return false;
  if (!produce) {
    if (!a.isSolid) {
      a.SkipToNextBlock();
      return true;
    }
    return solidSkip;
  }
  return true;
}

// Runs the decoder (or the stored copy) over the entry's packed data.
int64_t Extractor::Decode(const FileHeader& rec, bool solidSkip) {
  (void)solidSkip;
  if ((rec.flags & kFileSplitBefore) != 0) return rec.unpackedSize64;
  if (rec.method == kMethodStored) {
    return CopyStored(rec.unpackedSize64);
  }
  if (decoder == nullptr) {
    decoder = MemNew<Unpacker>(this);
    if (decoder == nullptr) OutOfMemory();
    decoder->InitWindow();
  }
  decoder->destSize = rec.unpackedSize64;
  decoder->Decode(rec.unpackVersion, (rec.flags & kFileSolid) != 0);
  return decoder->writtenSize;
}

// Counters, checksums and decryption set for reading one entry's data.
void Extractor::StartEntryData(const FileHeader& rec) {
  totalPackedRead = 0;
  totalUnpackedWritten = 0;
  unpackedCrc = 0xFFFFFFFFu;
  packedCrc = 0xFFFFFFFFu;
  subHeader = nullptr;
  command = static_cast<uint8_t>(options->command);
  SetDecryption((rec.flags & kFileEncrypted) != 0 ? rec.unpackVersion : 0, password,
                (rec.flags & kFileSalt) != 0 ? rec.salt : nullptr, rec.unpackVersion >= kUnpackVersion36);
  packedLeft = rec.packedSize64;
  outFile = nullptr;
}

// A link entry where links can be made: its data, the target, is decoded
// into memory and checked, and the link is made in place of any file or
// link of its name.  Nothing is ever written through a link.
bool Extractor::ExtractLink(const FileHeader& rec, const char* entryName, int depth) {
  Archive& a = *arc;
  char target[MaxLinkTarget + 1];
  uint32_t size = static_cast<uint32_t>(rec.unpackedSize64);
  StartEntryData(rec);
  SetFiles(&a, nullptr);
  GrowableArray<uint8_t> data;
  SetUnpackToMemory(&data, size);
  skipWrite = false;
  skipCrc = false;
  int64_t produced = Decode(rec, false);
  toMemory = false;
  if (a.IsOpen()) a.SkipToNextBlock();
  if (volumeSwitchFailed) {
    SetErrorCode(ExitWarning);
    return false;
  }
  if (!a.IsOpen()) return false;
  if (~rec.dataCrc != unpackedCrc || produced != static_cast<int64_t>(size) || data.count != size) {
    bool encrypted = (rec.flags & kFileEncrypted) != 0;
    ReportError(ReaderText(encrypted ? MsgCrcFailedEncrypted : MsgCrcFailed), entryName);
    SetErrorCode(ExitCrc);
    failedCount++;
    return true;
  }
  MemCopy(target, data.items, size);
  target[size] = 0;
  if (StrLength(target) != size || !LinkTargetStaysInside(target, depth)) {
    ReportError(ReaderText(StrLength(target) != size ? MsgLinkInvalid : MsgLinkOutside), entryName);
    SetErrorCode(ExitWarning);
    return true;
  }
  const WChar* wide = destWideName[0] != 0 ? destWideName : nullptr;
  if (ObjectKindByName(destName, wide) != OsObjectNone) {
    bool rejected = false;
    // On yes the file or link is deleted (a folder stays and fails below).
    if (!CreateOutputFile(nullptr, destName, rec.dosTime, rec.unpackedSize64, &rejected, destWideName)) {
      if (!rejected) {
        ReportCreateError(destName);
        SetErrorCode(ExitCreate);
      }
      return true;
    }
    wide = destWideName[0] != 0 ? destWideName : nullptr;
  } else {
    CreateParentFolders(destName, wide, true);
  }
  ForgetKnownFolders();
  if (!OsCreateLink(target, destName, wide)) {
    ReportCreateError(destName);
    SetErrorCode(ExitCreate);
    return true;
  }
  producedCount++;
  return true;
}

bool Extractor::CreateOutputFile(DiskFile* file, char* name, uint32_t dosTime, int64_t unpackedSize64,
                                 bool* rejected, WChar* wideName) {
  *rejected = false;
  outputIsTemporary = false;
  outputIsDisk = false;
  bool shortNameTried = false;
  bool replacing = false;
  auto wide = [&]() -> const WChar* { return wideName != nullptr && wideName[0] != 0 ? wideName : nullptr; };
  // The usual case first: nothing has the name yet and the folder is there.
  // A creation that never opens an existing object (a link neither) settles
  // it in one call; any failure goes the long way below.  A device name
  // (which Windows opens whatever the disposition) goes the long way too,
  // as an existing object; it is closed, never deleted.
  if (file != nullptr && file->CreateNew(name, wide())) {
    if (!file->IsDevice()) {
      outputIsDisk = true;
      return true;
    }
    file->createdHere = false;
    file->Close();
  }
  // A link counts as existing, dangling or not: it is replaced, never followed.
  while (ObjectKindByName(name, wide()) != OsObjectNone) {
    // Whatever is decided here may replace or delete an object on a path
    // already checked for links.
    ForgetKnownFolders();
    if (!shortNameTried) {
      shortNameTried = true;
      bool freed = FreeShortNameAlias(name, wide());
      // Where the alias stays with the existing file (aliases derived from
      // the long name, as Wine makes them), the name is never written: it
      // would reach that other file.
      char longName[OsLongNameRoom];
      if (ShortNameReachesOther(name, wide(), longName)) {
        ReportError(ReaderText(MsgShortNameTaken), name, longName);
        SetErrorCode(ExitWarning);
        *rejected = true;
        return false;
      }
      if (freed) continue;
    }
    char answerName[MaxNameSize];
    StrCopyBounded(answerName, name, MaxNameSize);
    // A host that cannot ask leaves the answer: keep the existing file.
    char answer = 'n';
    AskReplace(&answer, answerName, static_cast<uint32_t>(unpackedSize64), dosTime);
    answerName[MaxNameSize - 1] = 0;
    if (answer == 'y' || answer == 'a') {
      replacing = true;
      break;
    }
    if (answer == 'n' || answer == 'e') {
      *rejected = true;
      return false;
    }
    if (answer == 'q') UserBreak();
    if (answer == 'r') {
      // A bare name replaces the name part only; a path replaces it all.
      // Either way the new name is made safe like a stored one.
      char safe[MaxNameSize];
      StripUnsafePrefix(answerName, safe);
      if (FindNamePart(answerName) == answerName) {
        char* namePart = FindNamePart(name);
        size_t folderLength = static_cast<size_t>(namePart - name);
        if (folderLength + StrLength(safe) >= static_cast<size_t>(MaxNameSize)) continue;
        StrCopy(namePart, safe);
      } else {
        StrCopyBounded(name, answerName, MaxNameSize);
      }
      if (wideName != nullptr) wideName[0] = 0;
    }
  }
  // A file or a link to one is replaced from beside: the rename over it
  // never writes through the link.
  int existingKind = ObjectKindByName(name, wide());
  if (file != nullptr && replacing && (existingKind == OsObjectFile || existingKind == OsObjectLink) &&
      !IsFolderAttribute(GetAttributesByName(name, wide()))) {
    // The existing file stays until the new one is complete, where the disk
    // holds both.  Where it does not (an upgrade on a nearly full disk), the
    // file is overwritten in place, and the log says so.
    // A link frees nothing when it goes: it is always replaced from beside.
    if (existingKind == OsObjectLink || RoomForSecondCopy(name, wide(), unpackedSize64)) {
      outputIsTemporary = CreateBeside(file, name, wide());
      if (outputIsTemporary) return true;
      uint32_t error = OsGetLastError();
      if (existingKind == OsObjectLink || (error != OsErrorDiskFull && error != OsErrorHandleDiskFull))
        return false;
    }
    char line[MaxNameSize + 128];
    FormatStringN(line, sizeof(line), ReaderText(MsgOverwrittenInPlace), name);
    LogMessage(line);
  }
  if (file != nullptr && file->CreateReplacing(name, wide())) return true;
  ClearAttributes(name, wide());
  CreateParentFolders(name, wide(), true);
  if (file != nullptr) return file->CreateReplacing(name, wide());
  return DeleteByName(name, wide());
}
