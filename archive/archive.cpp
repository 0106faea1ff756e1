// The archive reader: locating the archive in its file and reading the
// block headers one at a time.
#include "archive/archive.h"

#include "archive/header_buffer.h"
#include "archive/texts.h"
#include "base/code_page.h"
#include "base/error_state.h"
#include "base/host.h"
#include "base/keep_alive.h"
#include "base/messages.h"
#include "base/strings.h"
#include "crypt/key_derivation.h"

namespace {

const int ScanBufferSize = 524288;
const int ScanSlack = 16;
// Blocks passed over between two keep-alive calls while searching.
const int KeepAliveInterval = 128;

}  // namespace

Archive::Archive(ExtractOptions* extractOptions)
    : options(extractOptions != nullptr ? extractOptions : &ownOptions) {}

Archive::~Archive() {}

FileHeader* Archive::CurrentFileHeader() {
  return currentType == kServiceHeaderType ? &serviceRecord : &fileRecord;
}

bool Archive::OpenModuleArchive(const char* archiveName, const WChar* wideArchiveName) {
  if (!OpenOrReport(archiveName, wideArchiveName)) return false;
  if (!LocateArchive(false)) {
    ReportError(ReaderText(MsgUnknownFormat));
    Close();
    return false;
  }
  return true;
}

bool Archive::LocateArchive(bool acceptDamaged) {
  encryptedHeaders = false;
  if (Read(marker, kMarkerSize) != kMarkerSize) return false;
  archiveStart = 0;
  if (!IsArchiveMarker(marker)) {
    // No larger than the rest of the file: a small archive needs no
    // half-megabyte buffer.
    int32_t wanted = ScanBufferSize - ScanSlack;
    int64_t rest = Length() - Tell();
    if (rest >= 0 && rest < wanted) wanted = static_cast<int32_t>(rest);
    uint8_t* scan = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(wanted) + ScanSlack));
    if (scan == nullptr) OutOfMemory();
    int32_t got = Read(scan, wanted);
    if (got < 0) got = 0;
    // A marker reaching past the bytes read compares against zeros (the
    // slack: nothing further is looked at).
    MemFill(scan + got, 0, static_cast<size_t>(ScanSlack));
    bool found = false;
    for (int32_t i = 0; i < got; i++) {
      if (scan[i] == 'Z' && IsArchiveMarker(scan + i)) {
        archiveStart = static_cast<uint32_t>(kMarkerSize + i);
        Seek(archiveStart, SeekBegin);
        Read(marker, kMarkerSize);
        found = true;
        break;
      }
    }
    MemFree(scan);
    if (!found) return false;
  }

  if (ReadBlock() == 0) return false;
  SkipToNextBlock();
  if (computedHeaderCrc != mainHeader.headerCrc) {
    ReportError(ReaderText(MsgArchiveHeaderCorrupt));
    if (!acceptDamaged) return false;
  }
  isVolume = (mainHeader.flags & kMainVolume) != 0;
  isSolid = (mainHeader.flags & kMainSolid) != 0;
  hasComment = (mainHeader.flags & kMainComment) != 0;
  encryptedHeaders = (mainHeader.flags & kMainPassword) != 0;
  if (mainHeader.encryptVersion > kUnpackVersion36) {
    SetErrorCode(ExitWarning);
    return false;
  }

  // Look ahead over the service subheaders that follow the main header: a
  // comment among them counts as the archive comment.
  {
    SavedPosition saved(this);
    int64_t savedCur = curBlockPos;
    int64_t savedNext = nextBlockPos;
    while (ReadBlock() != 0 && currentType == kServiceHeaderType) {
      if (StrEqual(serviceRecord.name, "CMT") == 0) hasComment = true;
      SkipToNextBlock();
    }
    curBlockPos = savedCur;
    nextBlockPos = savedNext;
  }
  return true;
}

bool Archive::EncryptedBlockAt(int64_t position) const {
  return encryptedHeaders && position >= static_cast<int64_t>(archiveStart) + kMarkerSize + kMainHeaderSize;
}

// The tolerance for an end block whose padding was not encrypted: the 7
// bytes before the current position must all be zero.
bool Archive::EndPaddingIsZero() {
  int64_t position = Tell();
  if (position < kBlockHeaderSize) return false;
  bool zero = true;
  Seek(position - kBlockHeaderSize, SeekBegin);
  for (int i = 0; i < kBlockHeaderSize; i++)
    if (ReadByte() != 0) zero = false;
  Seek(position, SeekBegin);
  return zero;
}

int Archive::ReadBlock() {
  if (!IsOpen()) return 0;
  curBlockPos = Tell();
  bool encrypted = EncryptedBlockAt(curBlockPos);
  HeaderBuffer header(this, nullptr);
  if (encrypted) {
    if (Read(headerSalt, kSaltSize) != kSaltSize) return 0;
    if (options->password[0] == 0 && !AskPassword(name, options->password)) {
      Close();
      FatalErrorExit(ExitUserBreak);
    }
    options->password[kPasswordSize - 1] = 0;
    SetupDecryptionKey(&headerCipher, options->password, headerSalt,
                       mainHeader.encryptVersion >= kUnpackVersion36, false);
    header.cipher = &headerCipher;
  }

  header.Read(kBlockHeaderSize);
  if (header.readCount == 0) {
    int64_t length = Length();
    if (curBlockPos > length || nextBlockPos > length) {
      ReportError(ReaderText(MsgUnexpectedEnd));
      SetErrorCode(ExitWarning);
    }
    return 0;
  }
  if (header.readCount < kBlockHeaderSize) {
    // A file cut inside the common header.
    ReportError(ReaderText(MsgUnexpectedEnd));
    SetErrorCode(ExitWarning);
    return 0;
  }

  BlockHeader common;
  common.headerCrc = header.Get2();
  common.type = header.Get1();
  common.flags = header.Get2();
  common.headerSize = header.Get2();
  if (common.headerSize < kBlockHeaderSize) {
    ReportError(ReaderText(MsgHeaderCorrupt), "???");
    headerDamaged = true;
    SetErrorCode(ExitCrc);
    return 0;
  }

  int32_t rest = common.headerSize - kBlockHeaderSize;
  if (common.type == kOldCommentType ||
      (common.type == kMainHeaderType && (common.flags & kMainComment) != 0))
    rest = kOldCommentRest;
  header.Read(rest);
  if (!encrypted && header.readCount < kBlockHeaderSize + rest) {
    // A file cut inside the header: nothing of it can be trusted.  (An
    // encrypted header goes on to its CRC check: with a wrong password its
    // size is noise, and the password is what must be reported.)
    ReportError(ReaderText(MsgUnexpectedEnd));
    SetErrorCode(ExitWarning);
    return 0;
  }
  blockHeader = common;

  // Positions are added as unsigned values so that hostile sizes wrap
  // instead of overflowing; the check at the end rejects them.
  uint64_t next = static_cast<uint64_t>(curBlockPos) + common.headerSize;

  switch (common.type) {
    case kMainHeaderType:
      static_cast<BlockHeader&>(mainHeader) = common;
      mainHeader.reserved1 = header.Get2();
      mainHeader.reserved2 = header.Get4();
      mainHeader.encryptVersion = 0;
      if ((common.flags & kMainEncryptVersion) != 0) mainHeader.encryptVersion = header.Get1();
      break;

    case kFileHeaderType:
    case kServiceHeaderType: {
      FileHeader& rec = common.type == kFileHeaderType ? fileRecord : serviceRecord;
      static_cast<BlockHeader&>(rec) = common;
      rec.packedSize = header.Get4();
      rec.unpackedSize = header.Get4();
      rec.hostCode = header.Get1();
      rec.dataCrc = header.Get4();
      rec.dosTime = header.Get4();
      rec.unpackVersion = header.Get1();
      rec.method = header.Get1();
      rec.nameLength = header.Get2();
      rec.attributes = header.Get4();
      if ((rec.flags & kFileLargeSizes) != 0) {
        rec.packedSizeHigh = header.Get4();
        rec.unpackedSizeHigh = header.Get4();
      } else {
        rec.packedSizeHigh = 0;
        rec.unpackedSizeHigh = 0;
        if (rec.unpackedSize == 0xFFFFFFFFu) {
          // The size was not recorded.
          rec.unpackedSize = 0;
          rec.unpackedSizeHigh = 0x7FFFFFFF;
        }
      }
      rec.packedSize64 = static_cast<int64_t>((static_cast<uint64_t>(rec.packedSizeHigh) << 32) | rec.packedSize);
      rec.unpackedSize64 =
          static_cast<int64_t>((static_cast<uint64_t>(rec.unpackedSizeHigh) << 32) | rec.unpackedSize);

      char field[NameFieldBufferSize];
      int32_t fieldBytes = rec.nameLength < NameFieldBufferSize - 1 ? rec.nameLength : NameFieldBufferSize - 1;
      header.GetBytes(field, fieldBytes);
      header.Skip(rec.nameLength - fieldBytes);
      field[fieldBytes] = 0;
      StrCopyBounded(rec.name, field, MaxNameSize);

      if (common.type == kServiceHeaderType) {
        int32_t dataLength = common.headerSize - rec.nameLength - kFileHeaderFixedSize;
        if ((rec.flags & kFileSalt) != 0) dataLength -= kSaltSize;
        if (dataLength > 0) {
          rec.serviceData.SetCount(static_cast<uint32_t>(dataLength));
          header.GetBytes(rec.serviceData.items, dataLength);
        } else {
          // No stale data from an earlier subheader.
          rec.serviceData.SetCount(0);
        }
      } else {
        DecodeFileName(&rec, field, rec.nameLength);
      }
      if ((rec.flags & kFileSalt) != 0) header.GetBytes(rec.salt, kSaltSize);
      FromDosTime(&rec.modifiedTime, rec.dosTime);
      rec.createdTime = ArchiveTime();
      rec.accessTime = ArchiveTime();
      rec.archivedTime = ArchiveTime();
      if ((rec.flags & kFileExtendedTime) != 0) ReadExtendedTimes(&header, &rec);
      next += static_cast<uint64_t>(rec.packedSize64);

      int32_t crcEnd = (rec.flags & kFileComment) != 0 ? header.readPos : header.readCount;
      if (header.HeaderCrc(crcEnd) != rec.headerCrc) {
        if (common.type == kServiceHeaderType) StrAppendBounded(rec.name, "- ???", MaxNameSize);
        headerDamaged = true;
        SetErrorCode(ExitWarning);
        ReportError(ReaderText(MsgHeaderCorrupt), OemToAnsiStatic(rec.name));
      }
      break;
    }

    case kEndArchiveType:
      static_cast<BlockHeader&>(endHeader) = common;
      endHeader.archiveDataCrc = 0;
      endHeader.volumeNumber = 0;
      if ((common.flags & kEndDataCrc) != 0) endHeader.archiveDataCrc = header.Get4();
      if ((common.flags & kEndVolumeNumber) != 0) endHeader.volumeNumber = header.Get2();
      break;

    default:
      if ((common.flags & kLongBlock) != 0) next += header.Get4();
      break;
  }

  computedHeaderCrc = header.HeaderCrc(header.readCount);
  currentType = common.type;

  if (encrypted) {
    // The padding to whole cipher blocks and the salt of this header.
    next += static_cast<uint64_t>(header.bytes.count - static_cast<uint32_t>(header.readCount)) + kSaltSize;
    if (common.headerCrc != computedHeaderCrc &&
        !(common.type == kEndArchiveType && (common.flags & kEndPadded) != 0 && EndPaddingIsZero())) {
      ReportError(ReaderText(MsgCrcFailedEncrypted), name);
      Close();
      headerDamaged = true;
      SetErrorCode(ExitCrc);
      nextBlockPos = static_cast<int64_t>(next);
      return 0;
    }
  }

  nextBlockPos = static_cast<int64_t>(next);
  if (nextBlockPos <= curBlockPos) {
    ReportError(ReaderText(MsgHeaderCorrupt), "???");
    headerDamaged = true;
    SetErrorCode(ExitCrc);
    return 0;
  }
  return header.readCount;
}

int64_t Archive::Length() {
  // Every close counts, so a file opened since (the next volume) is asked anew.
  if (knownLength >= 0 && knownLengthCloseCount == closeCount && IsOpen()) return knownLength;
  knownLength = DiskFile::Length();
  knownLengthCloseCount = closeCount;
  return knownLength;
}

// A position past the end of the file (a damaged size) goes to the end
// instead: the next ReadBlock then finds no header and reports the
// unexpected end, where a seek to an impossible offset would be fatal.
void Archive::SkipToNextBlock() {
  if (!IsOpen()) return;
  int64_t length = Length();
  Seek(nextBlockPos <= length ? nextBlockPos : length, SeekBegin);
}

int Archive::FindServiceBlock(const char* serviceName) {
  for (;;) {
    int size = ReadBlock();
    if (size == 0) return 0;
    if (currentType == kServiceHeaderType && StrEqual(serviceRecord.name, serviceName) == 0) return size;
    if (currentType == kEndArchiveType) return 0;
    SkipToNextBlock();
  }
}

int Archive::FindBlockOfType(int type) {
  int passed = 0;
  for (;;) {
    int size = ReadBlock();
    if (size == 0) return 0;
    if (currentType == type) return size;
    if (currentType == kEndArchiveType) return 0;
    SkipToNextBlock();
    if (++passed % KeepAliveInterval == 0) KeepAlive();
  }
}
