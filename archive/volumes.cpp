// Volumes: the name of the next volume and the switch to it.
#include "archive/archive.h"

#include "archive/texts.h"
#include "base/code_page.h"
#include "base/crc32.h"
#include "base/error_state.h"
#include "base/host.h"
#include "base/messages.h"
#include "base/strings.h"

namespace {

// The name operations the volume naming needs, for narrow names (stepping
// by characters of the ANSI code page) and for UTF-16 names.
template <typename C>
struct NameOps;

template <>
struct NameOps<char> {
  static char* Extension(char* s) { return FindExtension(s); }
  static char* FirstDotOfNamePart(char* s) { return FindCharMb(FindNamePart(s), '.'); }
  static size_t Length(const char* s) { return StrLength(s); }
  static bool EqualNoCase(const char* s, const char* ascii) { return StrEqualNoCase(s, ascii) == 0; }
};

template <>
struct NameOps<WChar> {
  static WChar* Extension(WChar* s) { return WStrFindLastChar(FindNamePartW(s), u'.'); }
  static WChar* FirstDotOfNamePart(WChar* s) { return WStrFindChar(FindNamePartW(s), u'.'); }
  static size_t Length(const WChar* s) { return WStrLength(s); }
  static bool EqualNoCase(const WChar* s, const char* ascii) {
    for (;; s++, ascii++) {
      WChar c = *s >= u'A' && *s <= u'Z' ? WChar(*s + 32) : *s;
      if (c != WChar(*ascii)) return false;
      if (c == 0) return true;
    }
  }
};

template <typename C>
bool IsDigitUnit(C c) {
  return c >= C('0') && c <= C('9');
}

template <typename C>
void CopyAscii(C* destination, const char* ascii) {
  while ((*destination++ = C(*ascii++)) != 0) {
  }
}

// Increments the digit group that ends at p, inserting a '1' in front of
// the group when the carry runs past its first digit (9 -> 10).
template <typename C>
void IncrementDigitGroup(C* name, C* p) {
  for (;;) {
    if (*p != C('9')) {
      (*p)++;
      return;
    }
    *p = C('0');
    if (p == name || !IsDigitUnit(p[-1])) {
      size_t length = NameOps<C>::Length(name);
      if (length + 1 >= static_cast<size_t>(MaxNameSize)) return;
      MemMove(p + 1, p, (length - static_cast<size_t>(p - name) + 1) * sizeof(C));
      *p = C('1');
      return;
    }
    p--;
  }
}

template <typename C>
void NextVolumeName(C* name, bool extensionNumbering) {
  typedef NameOps<C> Ops;
  C* dot = Ops::Extension(name);
  if (dot == nullptr) {
    size_t length = Ops::Length(name);
    if (length + 4 >= static_cast<size_t>(MaxNameSize)) return;
    CopyAscii(name + length, ".zet");
    dot = name + length;
  } else if (dot[1] == 0 || Ops::EqualNoCase(dot + 1, "exe") || Ops::EqualNoCase(dot + 1, "sfx")) {
    if (static_cast<size_t>(dot - name) + 4 >= static_cast<size_t>(MaxNameSize)) return;
    CopyAscii(dot + 1, "zet");
  }

  if (extensionNumbering) {
    if (dot[1] == 0 || !IsDigitUnit(dot[2]) || !IsDigitUnit(dot[3])) {
      if (static_cast<size_t>(dot - name) + 5 >= static_cast<size_t>(MaxNameSize)) return;
      if (dot[1] == 0) dot[1] = C('z');
      CopyAscii(dot + 2, "00");
      return;
    }
    // z00 -> z01 ... z99 -> {00: the first character after the dot takes the
    // carry by moving to the next character code.
    C* p = dot + 3;
    for (;;) {
      C before = *p;
      (*p)++;
      if (before != C('9')) return;
      if (p[-1] == C('.')) {
        *p = C('A');
        return;
      }
      *p = C('0');
      p--;
    }
  }

  // Numbered parts: the last digit group before the extension.
  size_t length = Ops::Length(name);
  if (length == 0) return;
  C* p = name + length - 1;
  while (p > name && !IsDigitUnit(*p)) p--;
  C* q = p;
  while (q > name && IsDigitUnit(*q)) q--;
  while (q > name && *q != C('.')) {
    if (IsDigitUnit(*q)) {
      C* firstDot = Ops::FirstDotOfNamePart(name);
      if (firstDot != nullptr && firstDot < q) p = q;
      break;
    }
    q--;
  }
  IncrementDigitGroup(name, p);
}

// Whether name (or wide, where Open would take it) names the volume just
// closed: a name with no room left for the next number stays as it is, and
// reading that volume again would come back here without end.
bool SameVolume(const char* name, const WChar* wide, const char* previousName, const WChar* previousWide) {
  if (OsUseWide(wide)) return OsUseWide(previousWide) && WStrEqual(wide, previousWide) == 0;
  return !OsUseWide(previousWide) && StrEqual(name, previousName) == 0;
}

}  // namespace

void MakeNextVolumeName(char* name, bool extensionNumbering) { NextVolumeName(name, extensionNumbering); }

void MakeNextVolumeNameW(WChar* name, bool extensionNumbering) { NextVolumeName(name, extensionNumbering); }

void LocateOrEnd(Archive* archive) {
  if (!archive->LocateArchive(true)) {
    ReportError(ReaderText(MsgUnknownFormat));
    FatalErrorExit(ExitFatal);
  }
}

int VolumeNumberAtEnd(Archive* archive) {
  // Only plain headers can be found from the end: an encrypted end block
  // is padded and salted.
  if (archive->encryptedHeaders || !archive->IsOpen()) return -1;
  const int kLongest = kBlockHeaderSize + 4 + 2;  // with the data CRC
  int64_t length = archive->Length();
  if (length - kLongest < static_cast<int64_t>(archive->archiveStart) + kMarkerSize + kMainHeaderSize) return -1;
  uint8_t tail[kLongest];
  {
    SavedPosition saved(archive);
    if (!archive->Seek(length - kLongest, DiskFile::SeekBegin) || archive->Read(tail, kLongest) != kLongest) return -1;
  }
  // The two sizes an end block with a volume number can have.
  for (int size = kBlockHeaderSize + 2; size <= kLongest; size += 4) {
    const uint8_t* b = tail + kLongest - size;
    uint16_t flags = static_cast<uint16_t>(b[3] | b[4] << 8);
    bool withCrc = (flags & kEndDataCrc) != 0;
    if (b[2] != kEndArchiveType || (b[5] | b[6] << 8) != size || (flags & kEndVolumeNumber) == 0 ||
        withCrc != (size == kLongest))
      continue;
    uint32_t crc = ~Crc32Update(0xFFFFFFFFu, b + 2, static_cast<size_t>(size - 2));
    if ((crc & 0xFFFF) != static_cast<uint32_t>(b[0] | b[1] << 8)) continue;
    return b[size - 2] | b[size - 1] << 8;
  }
  return -1;
}

namespace {

// What a volume must share with the one before it: the main header flags
// that hold for the whole set, the volume number that follows (when both
// volumes record one), and the continuation of the entry split between
// them, or none when no entry was split.
struct SetTies {
  uint16_t mainFlags = 0;
  int previousNumber = -1;
  bool splitAfter = false;
  int splitType = 0;
  // At an end block: whether the volume's last file entry goes on in the
  // next volume (its name is partName then).
  bool lastFileSplit = false;
  char partName[MaxNameSize] = {};
  WChar partWide[MaxNameSize] = {};
};

const uint16_t kSetFlags = kMainVolume | kMainSolid | kMainNumbering | kMainPassword;

// The extraction converts a file record's name to the ANSI code page in
// place, so the name kept from the part before may be in either form.
bool SameEntry(const SetTies& ties, const FileHeader& rec) {
  if (ties.partWide[0] != 0 && rec.wideName[0] != 0) return WStrEqual(ties.partWide, rec.wideName) == 0;
  if (StrEqual(ties.partName, rec.name) == 0) return true;
  char converted[MaxNameSize];
  ConvertOemToAnsi(rec.name, converted);
  return StrEqual(ties.partName, converted) == 0;
}

// Reads the first block of the volume just located, as the switch needs it
// (the continuation header at a split, else the next block; found is what
// that read gave), and tells whether the volume continues the set.
bool ContinuesSet(Archive* archive, const SetTies& ties, int* found) {
  *found = 0;
  if ((archive->mainHeader.flags & kSetFlags) != ties.mainFlags) return false;
  if (ties.previousNumber >= 0) {
    int number = VolumeNumberAtEnd(archive);
    if (number >= 0 && number != ties.previousNumber + 1) return false;
  }
  if (ties.splitAfter) {
    *found = archive->FindBlockOfType(ties.splitType);
    if (*found == 0) return false;
    const FileHeader* rec = archive->CurrentFileHeader();
    return (rec->flags & kFileSplitBefore) != 0 && SameEntry(ties, *rec);
  }
  *found = archive->ReadBlock();
  if (*found == 0) return archive->IsOpen();
  if (archive->currentType != kFileHeaderType) return true;
  bool continues = (archive->fileRecord.flags & kFileSplitBefore) != 0;
  return continues == ties.lastFileSplit && (!continues || SameEntry(ties, archive->fileRecord));
}

}  // namespace

bool SwitchToNextVolume(Archive* archive, UnpackIO* io, char command) {
  int previousType = archive->currentType;
  FileHeader& hdr = previousType == kServiceHeaderType ? archive->serviceRecord : archive->fileRecord;
  bool splitAfter = (previousType == kFileHeaderType || previousType == kServiceHeaderType) &&
                    (hdr.flags & kFileSplitAfter) != 0;

  if (io != nullptr && splitAfter && hdr.unpackVersion >= 20 && hdr.dataCrc != 0xFFFFFFFFu &&
      ~hdr.dataCrc != io->packedCrc)
    ReportError(ReaderText(MsgPackedCrcFailed), hdr.name);

  SetTies ties;
  ties.mainFlags = static_cast<uint16_t>(archive->mainHeader.flags & kSetFlags);
  ties.splitAfter = splitAfter;
  ties.splitType = previousType;
  // A volume's entries go on in the next only from its last one.
  ties.lastFileSplit = previousType == kEndArchiveType && (archive->fileRecord.flags & kFileSplitAfter) != 0;
  if (splitAfter || ties.lastFileSplit) {
    StrCopyBounded(ties.partName, hdr.name, MaxNameSize);
    WStrCopyBounded(ties.partWide, hdr.wideName, MaxNameSize);
  }
  if (previousType == kEndArchiveType)
    ties.previousNumber = (archive->endHeader.flags & kEndVolumeNumber) != 0 ? archive->endHeader.volumeNumber : -1;
  else
    ties.previousNumber = VolumeNumberAtEnd(archive);

  int64_t position = archive->Tell();
  char previousName[MaxNameSize];
  WChar previousWide[MaxNameSize];
  StrCopyBounded(previousName, archive->name, MaxNameSize);
  WStrCopyBounded(previousWide, archive->wideName, MaxNameSize);
  archive->Close();

  bool extensionNumbering = (archive->mainHeader.flags & kMainNumbering) == 0;
  char next[MaxNameSize];
  StrCopyBounded(next, previousName, MaxNameSize);
  MakeNextVolumeName(next, extensionNumbering);
  // A UTF-16 name (its characters may be lost in the ANSI form) follows
  // the same succession.
  WChar nextWide[MaxNameSize];
  WStrCopyBounded(nextWide, previousWide, MaxNameSize);
  if (nextWide[0] != 0) MakeNextVolumeNameW(nextWide, extensionNumbering);

  bool opened = false;
  bool firstFailure = true;
  int found = 0;
  bool refused = false;
  const WChar* previousWideName = previousWide[0] != 0 ? previousWide : nullptr;
  for (;;) {
    opened = !SameVolume(next, nextWide, previousName, previousWideName) &&
             archive->Open(next, nextWide[0] != 0 ? nextWide : nullptr, false, false);
    if (!opened && firstFailure) {
      firstFailure = false;
      char alternative[MaxNameSize];
      StrCopyBounded(alternative, previousName, MaxNameSize);
      MakeNextVolumeName(alternative, true);
      WChar alternativeWide[MaxNameSize];
      WStrCopyBounded(alternativeWide, previousWide, MaxNameSize);
      if (alternativeWide[0] != 0) MakeNextVolumeNameW(alternativeWide, true);
      if (!SameVolume(alternative, alternativeWide, previousName, previousWideName) &&
          archive->Open(alternative, alternativeWide[0] != 0 ? alternativeWide : nullptr, false, false)) {
        StrCopyBounded(next, alternative, MaxNameSize);
        opened = true;
      }
    }
    if (opened) {
      LocateOrEnd(archive);
      // A volume of another set (or of this one, out of order) would be
      // read as if it continued this one: its entries taken in, this
      // set's lost.  It is refused like a missing one.
      if (ContinuesSet(archive, ties, &found)) break;
      ReportError(ReaderText(MsgWrongVolume), next);
      archive->Close();
      opened = false;
      refused = true;
    }
    if (!AskNextVolume(next)) break;
    next[MaxNameSize - 1] = 0;
    // The user's answer is a narrow name.
    nextWide[0] = 0;
  }
  if (!opened) {
    ReportError(ReaderText(MsgVolumeAbsent));
    // A refused volume's headers were read: the block positions and records
    // are that volume's, not the previous one's.  The set ends closed, so
    // that nobody reads on from those positions.
    if (refused) return false;
    archive->Open(previousName, previousWide[0] != 0 ? previousWide : nullptr, false, false);
    archive->Seek(position, DiskFile::SeekBegin);
    return false;
  }

  char line[FormatBufferSize];
  FormatString(line, ReaderText(MsgExtractingFrom), FindNamePart(next));
  LogMessage(line);

  // Nothing readable in the new volume: a header that failed under the
  // header password (which closed it), or a header the reader rejected,
  // whose sizes and positions may be anything.  The set ends here; the
  // volume is closed, so that nobody reads on from damaged positions.
  if (found == 0) {
    archive->Close();
    return false;
  }

  if (archive->currentType == kFileHeaderType) {
    FileHeader& file = archive->fileRecord;
    if (file.hostCode > kLastDosHost) file.attributes = file.IsFolder() ? 0x10 : 0x20;
    archive->Seek(archive->nextBlockPos - file.packedSize64, DiskFile::SeekBegin);
  }

  if (io != nullptr) {
    io->allowVolumeSwitch = previousType != kEndArchiveType && (hdr.flags & kFileSplitAfter) != 0;
    io->packedLeft = hdr.packedSize64;
    io->progressTotal = archive->Length();
    io->totalPackedRead = 0;
    io->packedCrc = 0xFFFFFFFFu;
  }
  (void)command;
  return true;
}
