// Comments and service subheaders: finding the archive comment and
// unpacking the data of the current service subheader.
#include "archive/archive.h"

#include "base/code_page.h"
#include "base/disk_file.h"
#include "base/error_state.h"
#include "base/strings.h"
#include "unpack/unpacker.h"

bool GetArchiveComment(Archive* archive, GrowableArray<uint8_t>* text) {
  text->SetCount(0);
  // A header that failed under the header password closes the archive,
  // also during the look-ahead of LocateArchive: nothing to read then.
  if (!archive->hasComment || !archive->IsOpen()) return false;
  SavedPosition saved(archive);
  if ((archive->mainHeader.flags & kMainComment) != 0) {
    // An old-style comment embedded in the main header: read past, not used.
    archive->Seek(static_cast<int64_t>(archive->archiveStart) + kMarkerSize + kMainHeaderSize,
                  DiskFile::SeekBegin);
    archive->ReadBlock();
    return false;
  }
  archive->Seek(static_cast<int64_t>(archive->archiveStart) + kMarkerSize + archive->mainHeader.headerSize,
                DiskFile::SeekBegin);
  if (archive->FindServiceBlock("CMT") == 0) return false;
  if (!ReadServiceData(archive, text, nullptr)) return false;

  if ((archive->serviceRecord.attributes & 0x01) != 0) {
    // UTF-16 little-endian text; an odd last byte is ignored.
    uint32_t units = text->count / 2;
    GrowableArray<WChar> wide(units + 1);
    LeBytesToWide(text->items, wide.items, units);
    wide.items[units] = 0;
    text->SetCount(4 * units + 1);
    if (!WideToAnsi(wide.items, reinterpret_cast<char*>(text->items), text->count))
      text->items[0] = 0;
    text->SetCount(static_cast<uint32_t>(StrLength(reinterpret_cast<char*>(text->items))));
  }
  return text->count > 0;
}

bool ReadServiceData(Archive* archive, GrowableArray<uint8_t>* buffer, DiskFile* file) {
  FileHeader& rec = archive->serviceRecord;
  if (archive->computedHeaderCrc != rec.headerCrc) {
    SetErrorCode(ExitCrc);
    return false;
  }
  if (rec.method < kMethodStored || rec.method > kMethodBest || rec.unpackVersion > kUnpackVersion36)
    return false;
  bool toMemory = file == nullptr;
  if (toMemory) buffer->SetCount(0);
  if (rec.packedSize64 == 0 && (rec.flags & kFileSplitAfter) == 0) {
    if (!rec.SizeRecorded() || rec.unpackedSize64 == 0) return true;
    // Nothing stored for a size that is not 0.
    SetErrorCode(ExitCrc);
    return false;
  }

  // The sizes are taken whole (64-bit), like those of file entries: a size
  // cut to 32 bits would make the size check below meaningless.
  const bool recorded = rec.SizeRecorded();
  if (toMemory) {
    // Memory is never sized from the header alone: the buffer grows with
    // the bytes decoded, up to the recorded size, which must be known and
    // within the limit.
    if (!recorded || static_cast<uint64_t>(rec.unpackedSize64) > kServiceDataMemoryLimit) {
      SetErrorCode(ExitCrc);
      return false;
    }
    // Stored data gives at most its packed bytes: that much is reserved at
    // once; compressed data starts small and grows as it is decoded.
    uint32_t first = 65536;
    if (rec.method == kMethodStored && rec.packedSize64 < first) first = static_cast<uint32_t>(rec.packedSize64);
    buffer->Reserve((first < rec.unpackedSize64 ? first : static_cast<uint32_t>(rec.unpackedSize64)) + 1);
  }

  UnpackIO& io = archive->serviceIO;
  io.Reset();
  if (toMemory) io.SetUnpackToMemory(buffer, static_cast<uint32_t>(rec.unpackedSize64));
  if ((rec.flags & kFileEncrypted) != 0) {
    if (archive->options->password[0] == 0) return false;
    io.SetDecryption(rec.unpackVersion, archive->options->password,
                     (rec.flags & kFileSalt) != 0 ? rec.salt : nullptr, rec.unpackVersion >= kUnpackVersion36);
  }
  io.packedLeft = rec.packedSize64;
  io.showProgress = false;
  io.SetFiles(archive, file);
  io.allowVolumeSwitch = (rec.flags & kFileSplitAfter) != 0;
  io.subHeader = &rec;

  int64_t produced;
  if (rec.method == kMethodStored) {
    produced = io.CopyStored(rec.unpackedSize64);
  } else {
    Unpacker* unpacker = MemNew<Unpacker>(&io);
    if (unpacker == nullptr) OutOfMemory();
    unpacker->InitWindow();
    unpacker->destSize = rec.unpackedSize64;
    unpacker->Decode(rec.unpackVersion, false);
    // Counts what the stream gave, also past destSize.
    produced = unpacker->writtenSize;
    MemDelete(unpacker);
  }

  // A size that differs from the recorded one is damage like a wrong CRC,
  // and so is data that did not fit in memory.
  bool sizeOk = (!recorded || produced == rec.unpackedSize64) && (!toMemory || produced == buffer->count);
  if (~rec.dataCrc != io.unpackedCrc || !sizeOk) {
    SetErrorCode(ExitCrc);
    if (toMemory) buffer->Release();
    return false;
  }
  return true;
}
