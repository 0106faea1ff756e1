// Volumes: the name of the next volume and the switch to it.
#include "archive/archive.h"

#include "archive/texts.h"
#include "base/code_page.h"
#include "base/host.h"
#include "base/messages.h"
#include "base/strings.h"
#include "extract/error_state.h"

namespace {

// Increments the digit group that ends at p, inserting a '1' in front of
// the group when the carry runs past its first digit (9 -> 10).
void IncrementDigitGroup(char* name, char* p) {
  for (;;) {
    if (*p != '9') {
      (*p)++;
      return;
    }
    *p = '0';
    if (p == name || !IsAsciiDigit(p[-1])) {
      size_t length = StrLength(name);
      if (length + 1 >= static_cast<size_t>(MaxNameSize)) return;
      MemMove(p + 1, p, length - static_cast<size_t>(p - name) + 1);
      *p = '1';
      return;
    }
    p--;
  }
}

}  // namespace

void MakeNextVolumeName(char* name, bool extensionNumbering) {
  char* dot = FindExtension(name);
  if (dot == nullptr) {
    StrAppendBounded(name, ".zet", MaxNameSize);
    dot = FindExtension(name);
    if (dot == nullptr) return;
  } else if (dot[1] == 0 || StrEqualNoCase(dot + 1, "exe") == 0 || StrEqualNoCase(dot + 1, "sfx") == 0) {
    if (static_cast<size_t>(dot - name) + 4 >= static_cast<size_t>(MaxNameSize)) return;
    StrCopy(dot + 1, "zet");
  }

  if (extensionNumbering) {
    if (dot[1] == 0 || !IsAsciiDigit(dot[2]) || !IsAsciiDigit(dot[3])) {
      if (static_cast<size_t>(dot - name) + 5 >= static_cast<size_t>(MaxNameSize)) return;
      if (dot[1] == 0) dot[1] = 'z';
      StrCopy(dot + 2, "00");
      return;
    }
    // z00 -> z01 ... z99 -> {00: the first character after the dot takes the
    // carry by moving to the next character code.
    char* p = dot + 3;
    for (;;) {
      char before = *p;
      (*p)++;
      if (before != '9') return;
      if (p[-1] == '.') {
        *p = 'A';
        return;
      }
      *p = '0';
      p--;
    }
  }

  // Numbered parts: the last digit group before the extension.
  size_t length = StrLength(name);
  if (length == 0) return;
  char* p = name + length - 1;
  while (p > name && !IsAsciiDigit(*p)) p--;
  char* q = p;
  while (q > name && IsAsciiDigit(*q)) q--;
  while (q > name && *q != '.') {
    if (IsAsciiDigit(*q)) {
      char* firstDot = FindCharMb(FindNamePart(name), '.');
      if (firstDot != nullptr && firstDot < q) p = q;
      break;
    }
    q--;
  }
  IncrementDigitGroup(name, p);
}

void LocateOrEnd(Archive* archive) {
  if (!archive->LocateArchive(true)) {
    ReportError(ReaderText(MsgUnknownFormat));
    FatalExit(ExitFatal);
  }
}

bool SwitchToNextVolume(Archive* archive, UnpackIO* io, char command) {
  int previousType = archive->currentType;
  FileHeader& hdr = previousType == kServiceHeaderType ? archive->serviceRecord : archive->fileRecord;
  bool splitAfter = (previousType == kFileHeaderType || previousType == kServiceHeaderType) &&
                    (hdr.flags & kFileSplitAfter) != 0;

  if (io != nullptr && splitAfter && hdr.unpackVersion >= 20 && hdr.dataCrc != 0xFFFFFFFFu &&
      ~hdr.dataCrc != io->packedCrc)
    ReportError(ReaderText(MsgPackedCrcFailed), hdr.name);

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

  bool opened = false;
  bool firstFailure = true;
  while (!(opened = archive->Open(next, nullptr, false, false))) {
    if (firstFailure) {
      firstFailure = false;
      char alternative[MaxNameSize];
      StrCopyBounded(alternative, previousName, MaxNameSize);
      MakeNextVolumeName(alternative, true);
      if (archive->Open(alternative, nullptr, false, false)) {
        StrCopyBounded(next, alternative, MaxNameSize);
        opened = true;
        break;
      }
    }
    if (!AskNextVolume(next)) break;
    next[MaxNameSize - 1] = 0;
  }
  if (!opened) {
    ReportError(ReaderText(MsgVolumeAbsent));
    archive->Open(previousName, previousWide, false, false);
    archive->Seek(position, DiskFile::SeekBegin);
    return false;
  }

  LocateOrEnd(archive);
  char line[FormatBufferSize];
  FormatString(line, ReaderText(MsgExtractingFrom), FindNamePart(next));
  LogMessage(line);

  if (splitAfter)
    archive->FindBlockOfType(previousType);
  else
    archive->ReadBlock();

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
