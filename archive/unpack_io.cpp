// UnpackIO: reads an entry's packed bytes from the archive file (following
// them into the next volume), decrypts them, and writes the unpacked bytes to
// a file or a memory buffer while keeping both CRCs.
#include "archive/unpack_io.h"

#include "archive/archive.h"
#include "base/crc32.h"
#include "base/error_state.h"
#include "base/host.h"
#include "base/keep_alive.h"
#include "base/memory.h"
#include "base/strings.h"
#include "crypt/key_derivation.h"

UnpackIO::UnpackIO() { Reset(); }

void UnpackIO::Reset() {
  toMemory = false;
  memoryOut = nullptr;
  memoryLimit = 0;
  packedLeft = 0;
  showProgress = true;
  skipWrite = false;
  skipCrc = false;
  archive = nullptr;
  outFile = nullptr;
  subHeader = nullptr;
  decryptMethod = 0;
  command = 0;
  allowVolumeSwitch = false;
  volumeSwitchFailed = false;
  progressTotal = 0;
  totalPackedRead = 0;
  totalUnpackedWritten = 0;
  unpackedCrc = 0xFFFFFFFFu;
  packedCrc = 0xFFFFFFFFu;
}

void UnpackIO::SetFiles(Archive* archiveFile, DiskFile* output) {
  if (archiveFile != nullptr) archive = archiveFile;
  if (output != nullptr) outFile = output;
}

void UnpackIO::SetUnpackToMemory(GrowableArray<uint8_t>* array, uint32_t limit) {
  toMemory = true;
  memoryOut = array;
  memoryLimit = limit;
}

void UnpackIO::SetDecryption(int unpackVersion, const char* password, const uint8_t* salt,
                             bool preserveInput) {
  bool havePassword = password != nullptr && password[0] != 0;
  decryptMethod = havePassword ? unpackVersion : 0;
  SetupDecryptionKey(&decryptor, password != nullptr ? password : "", salt, preserveInput,
                     unpackVersion < 29);
}

// Reads up to count packed bytes.  One call may cross into the next volume
// when the request is larger than what is left of the current part.
int UnpackIO::ReadPacked(uint8_t* destination, int count) {
  int total = 0;
  int got = 0;
  uint8_t* p = destination;
  while (count > 0) {
    int n = count;
    if (packedLeft < n) n = static_cast<int>(packedLeft > 0 ? packedLeft : 0);
    if (archive == nullptr || !archive->IsOpen()) return -1;
    got = archive->Read(p, n);
    const FileHeader* h = subHeader != nullptr ? subHeader : &archive->fileRecord;
    if (got > 0 && (h->flags & kFileSplitAfter) != 0)
      packedCrc = Crc32Update(packedCrc, p, static_cast<uint32_t>(got));
    if (got > 0) {
      totalPackedRead += got;
      total += got;
      p += got;
      count -= got;
      packedLeft -= got;
    }
    if (packedLeft != 0 || !allowVolumeSwitch || got < 0) break;
    if (!SwitchToNextVolume(archive, this, static_cast<char>(command))) {
      volumeSwitchFailed = true;
      return -1;
    }
  }
  if (archive != nullptr && showProgress)
    ReportProgress(progressTotal, archive->curBlockPos + totalPackedRead);
  int result = total;
  if (got == -1) {
    result = -1;
  } else if (decryptMethod != 0 && total > 0) {
    // Callers supply room for the count rounded up to a whole cipher block.
    int64_t rounded = (static_cast<int64_t>(total) + 15) & ~static_cast<int64_t>(15);
    AesDecryptInPlace(&decryptor, destination, rounded);
  }
  KeepAlive();
  return result;
}

void UnpackIO::WriteUnpacked(const uint8_t* data, uint32_t size) {
  if (toMemory) {
    uint32_t at = memoryOut->count;
    if (at <= memoryLimit && size <= memoryLimit - at) {
      // The array grows with what arrives (doubling, but never past the
      // limit), not with what a header claims.  One spare byte stays after
      // the data, so that a caller can terminate it in place.
      uint32_t needed = at + size;
      if (uint64_t(needed) + 1 > memoryOut->capacity) {
        uint64_t room = uint64_t(memoryOut->capacity) * 2;
        if (room > uint64_t(memoryLimit) + 1) room = uint64_t(memoryLimit) + 1;
        if (room < uint64_t(needed) + 1) room = uint64_t(needed) + 1;
        if (room > UINT32_MAX) room = UINT32_MAX;
        memoryOut->Reserve(uint32_t(room));
      }
      memoryOut->SetCount(needed);
      MemCopy(memoryOut->items + at, data, size);
    }
  } else if (!skipWrite && outFile != nullptr) {
    outFile->Write(data, size);
  }
  totalUnpackedWritten += size;
  if (!skipCrc) unpackedCrc = Crc32Update(unpackedCrc, data, size);
  KeepAlive();
}

int64_t UnpackIO::CopyStored(int64_t unpackedSize) {
  const int kStep = 65536;
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(kStep));
  if (buffer == nullptr) OutOfMemory();
  int64_t left = unpackedSize;
  int64_t held = 0;
  for (;;) {
    int got = ReadPacked(buffer, kStep);
    if (got <= 0) break;
    held += got;
    int64_t write = got < left ? got : left;
    if (write > 0) WriteUnpacked(buffer, static_cast<uint32_t>(write));
    left -= write;
  }
  MemFree(buffer);
  if (decryptMethod != 0 && held > unpackedSize && held - unpackedSize < 16) held = unpackedSize;
  return held;
}
