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
  if (buffer != nullptr && file == nullptr) buffer->SetCount(0);
  if (rec.packedSize == 0 && (rec.flags & kFileSplitAfter) == 0) return true;

  UnpackIO& io = archive->serviceIO;
  io.Reset();
  if (file == nullptr) {
    // Only the low 32 bits of the service record's sizes are used.
    buffer->SetCount(rec.unpackedSize);
    io.SetUnpackToMemory(buffer->items, rec.unpackedSize);
  }
  if ((rec.flags & kFileEncrypted) != 0) {
    if (archive->options->password[0] == 0) return false;
    io.SetDecryption(rec.unpackVersion, archive->options->password,
                     (rec.flags & kFileSalt) != 0 ? rec.salt : nullptr, rec.unpackVersion >= kUnpackVersion36);
  }
  io.packedLeft = rec.packedSize;
  io.showProgress = false;
  io.SetFiles(archive, file);
  io.allowVolumeSwitch = (rec.flags & kFileSplitAfter) != 0;
  io.subHeader = &rec;

  if (rec.method == kMethodStored) {
    io.CopyStored(rec.unpackedSize);
  } else {
    Unpacker* unpacker = MemNew<Unpacker>(&io);
    if (unpacker == nullptr) OutOfMemory();
    unpacker->InitWindow();
    unpacker->destSize = rec.unpackedSize;
    unpacker->Decode(rec.unpackVersion, false);
    MemDelete(unpacker);
  }

  if (~rec.dataCrc != io.unpackedCrc) {
    SetErrorCode(ExitCrc);
    if (buffer != nullptr && file == nullptr) buffer->Release();
    return false;
  }
  return true;
}
