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
#include "platform/platform.h"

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

void UnpackIO::WriteUnpacked(const uint8_t* data, uint32_t size) { Deliver(data, size, !skipCrc); }

void UnpackIO::Deliver(const uint8_t* data, uint32_t size, bool takeCrc) {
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
  if (takeCrc) unpackedCrc = Crc32Update(unpackedCrc, data, size);
  // Well-packed data is read in a few large pieces: the writes carry the
  // progress of an entry to its end.
  if (archive != nullptr && showProgress)
    ReportProgress(progressTotal, archive->curBlockPos + totalPackedRead);
  KeepAlive();
}

// Takes the CRC of one buffer on a thread of its own while the caller
// writes that buffer and reads the next into another: on large stored
// entries the checksum then costs no time of the copy.  The buffers are
// handed over in order, so the result is the CRC of all of them in order.
class CrcHelper {
 public:
  CrcHelper() {}
  CrcHelper(const CrcHelper&) = delete;
  CrcHelper& operator=(const CrcHelper&) = delete;
  // Stops and joins the thread (also when a fatal error unwinds past it).
  ~CrcHelper() {
    if (thread != nullptr) {
      Wait();
      stop = true;
      OsSemaphorePost(work, 1);
      OsJoinThread(thread);
    }
    if (work != nullptr) OsDestroySemaphore(work);
    if (done != nullptr) OsDestroySemaphore(done);
    MemFree(rangeBuffer);
  }

  // False when no thread can be had: the caller then takes the CRC itself.
  bool Start(uint32_t initial) {
    crc = initial;
    // The tables and the processor check are made here, not raced for.
    uint8_t none = 0;
    Crc32Update(crc, &none, 0);
    Crc32FoldingAvailable();
    work = OsCreateSemaphore();
    done = OsCreateSemaphore();
    if (work != nullptr && done != nullptr) thread = OsStartThread(Main, this);
    return thread != nullptr;
  }

  // Waits for the buffer before, then starts on this one; data must stay
  // unchanged until the next Give or Finish.
  void Give(const uint8_t* data, uint32_t size) {
    Wait();
    piece = data;
    pieceSize = size;
    busy = true;
    OsSemaphorePost(work, 1);
  }

  // The same for size bytes of a file from offset, which the thread reads
  // into a buffer of its own (the handle's position is left alone).
  void GiveRange(OsHandle file, int64_t offset, uint32_t size) {
    Wait();
    if (rangeBuffer == nullptr) {
      rangeBuffer = static_cast<uint8_t*>(MemAlloc(kRangeStep));
      if (rangeBuffer == nullptr) OutOfMemory();
    }
    piece = nullptr;
    pieceSize = size;
    rangeFile = file;
    rangeOffset = offset;
    busy = true;
    OsSemaphorePost(work, 1);
  }

  // The CRC of everything given; false when a range could not be read.
  bool Finish(uint32_t* result) {
    Wait();
    *result = crc;
    return !readFailed;
  }

 private:
  static const uint32_t kRangeStep = 256 << 10;

  static void Main(void* argument) {
    CrcHelper* h = static_cast<CrcHelper*>(argument);
    for (;;) {
      OsSemaphoreWait(h->work);
      if (h->stop) return;
      if (h->piece != nullptr)
        h->crc = Crc32Update(h->crc, h->piece, h->pieceSize);
      else
        h->CrcOfRange();
      OsSemaphorePost(h->done, 1);
    }
  }

  void CrcOfRange() {
    for (uint32_t at = 0; at < pieceSize && !readFailed;) {
      uint32_t want = pieceSize - at < kRangeStep ? pieceSize - at : kRangeStep;
      uint32_t got = 0;
      if (!OsReadFileAt(rangeFile, rangeOffset + at, rangeBuffer, want, &got) || got != want) readFailed = true;
      crc = Crc32Update(crc, rangeBuffer, got);
      at += got;
    }
  }

  void Wait() {
    if (!busy) return;
    OsSemaphoreWait(done);
    busy = false;
  }

  OsSemaphore work = nullptr;
  OsSemaphore done = nullptr;
  OsThread thread = nullptr;
  const uint8_t* piece = nullptr;
  uint32_t pieceSize = 0;
  uint32_t crc = 0;
  bool busy = false;
  bool stop = false;
  uint8_t* rangeBuffer = nullptr;
  OsHandle rangeFile = OsInvalidHandle;
  int64_t rangeOffset = 0;
  bool readFailed = false;
};

// Large entries of a single volume, neither encrypted nor tested only, are
// copied by the system from the archive to the output file where it can
// (one copy instead of reading into memory and writing from it), in pieces
// of 8 MiB that carry the progress; the second thread reads each piece
// once more for its CRC while the next is copied.  What is left (all of it
// where the system cannot copy, the rest after an error) goes the usual
// way, so errors are met and reported by the plain reads and writes.
int64_t UnpackIO::CopyInSystem(CrcHelper* helper, int64_t count) {
  const int64_t kPiece = int64_t(8) << 20;
  int64_t total = 0;
  while (total < count) {
    int64_t want = count - total < kPiece ? count - total : kPiece;
    int64_t at = archive->Tell();
    int64_t got = at < 0 ? 0 : archive->CopyTo(outFile, want);
    if (got > 0) {
      helper->GiveRange(archive->handle, at, static_cast<uint32_t>(got));
      total += got;
      packedLeft -= got;
      totalPackedRead += got;
      totalUnpackedWritten += uint64_t(got);
      if (showProgress) ReportProgress(progressTotal, archive->curBlockPos + totalPackedRead);
      KeepAlive();
    }
    if (got < want) break;
  }
  return total;
}

// Large entries go to the system's copy first where they can
// (CopyInSystem).  Otherwise, and for what that leaves, the data goes
// through one buffer, read into it, its CRC taken there and written from
// it.  Entries of 1 MiB and more go in steps doubling from
// 64 KiB to 256 KiB: few calls, and each step's bytes are still in the
// processor's cache for the CRC and the write.  Smaller ones keep 64 KiB
// steps and allocation.  Entries of 16 MiB and more written to a file use
// two buffers of 1 MiB, the CRC of one taken on a second thread while the
// other is written and filled (when there is a second processor: the
// hand-over costs processor time that only a second one repays).
int64_t UnpackIO::CopyStored(int64_t unpackedSize) {
  const int kFirstStep = 65536;
  const int kLastStep = 256 << 10;
  const int kSharedStep = 1 << 20;
  CrcHelper helper;
  bool shared = !toMemory && !skipCrc && packedLeft >= (int64_t(16) << 20) && OsProcessorCount() > 1 &&
                helper.Start(unpackedCrc);
  int64_t left = unpackedSize;
  int64_t held = 0;
  const FileHeader* h = subHeader != nullptr ? subHeader : archive != nullptr ? &archive->fileRecord : nullptr;
  // A read error of the second thread ends in the archive's read error,
  // as a plain read's would.
  if (shared && !skipWrite && outFile != nullptr && decryptMethod == 0 && h != nullptr &&
      (h->flags & kFileSplitAfter) == 0 && archive->IsOpen() && archive->reportErrors) {
    int64_t copied = CopyInSystem(&helper, left < packedLeft ? left : packedLeft);
    held += copied;
    left -= copied;
  }
  int bufferSize = shared ? kSharedStep : packedLeft >= (int64_t(1) << 20) ? kLastStep : kFirstStep;
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(size_t(bufferSize) * (shared ? 2 : 1)));
  if (buffer == nullptr) OutOfMemory();
  uint8_t* piece = buffer;
  for (int step = kFirstStep;; step = step * 2 <= bufferSize ? step * 2 : bufferSize) {
    int got = ReadPacked(piece, step);
    if (got <= 0) break;
    held += got;
    int64_t write = got < left ? got : left;
    if (write > 0) {
      if (shared) {
        helper.Give(piece, static_cast<uint32_t>(write));
        Deliver(piece, static_cast<uint32_t>(write), false);
        piece = piece == buffer ? buffer + bufferSize : buffer;
      } else {
        WriteUnpacked(piece, static_cast<uint32_t>(write));
      }
    }
    left -= write;
  }
  if (shared && !helper.Finish(&unpackedCrc)) ReadError(archive->name);
  MemFree(buffer);
  if (decryptMethod != 0 && held > unpackedSize && held - unpackedSize < 16) held = unpackedSize;
  return held;
}
