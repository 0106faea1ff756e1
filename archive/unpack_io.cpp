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

namespace {

// Ends a helper thread that is running: it sees stop once woken through
// wake, and is joined.
void EndThread(OsThread* thread, bool* stop, OsSemaphore wake, int posts) {
  if (*thread == nullptr) return;
  *stop = true;
  OsSemaphorePost(wake, posts);
  OsJoinThread(*thread);
  *thread = nullptr;
}

// The CRC tables and the processor checks are made here, before a second
// thread takes CRCs, not raced for.
void PrepareCrcForThreads() {
  uint8_t none = 0;
  Crc32Update(0, &none, 0);
  Crc32FoldingAvailable();
}

void DestroySemaphores(OsSemaphore a, OsSemaphore b) {
  if (a != nullptr) OsDestroySemaphore(a);
  if (b != nullptr) OsDestroySemaphore(b);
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
    if (thread != nullptr) Wait();
    EndThread(&thread, &stop, work, 1);
    DestroySemaphores(work, done);
  }

  // False when no thread can be had: the caller then takes the CRC itself.
  bool Start(uint32_t initial) {
    crc = initial;
    PrepareCrcForThreads();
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

  uint32_t Finish() {
    Wait();
    return crc;
  }

 private:
  static void Main(void* argument) {
    CrcHelper* h = static_cast<CrcHelper*>(argument);
    for (;;) {
      OsSemaphoreWait(h->work);
      if (h->stop) return;
      h->crc = Crc32Update(h->crc, h->piece, h->pieceSize);
      OsSemaphorePost(h->done, 1);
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
};

// Reads a stored entry's bytes from the archive on a thread of its own, a
// piece ahead of the writes, and takes their CRC there, so that the caller
// only writes: reading and writing then take a processor each.  Three
// buffers of 1 MiB go round in order; the thread reads at offsets and
// leaves the archive's position to the caller.  A read that fails or
// comes short ends the pieces; the CRC then covers the whole pieces before
// it, and the caller reads from there the usual way, meeting the error.
class StoredReader {
 public:
  StoredReader() {}
  StoredReader(const StoredReader&) = delete;
  StoredReader& operator=(const StoredReader&) = delete;
  // Stops and joins the thread (also when a fatal error unwinds past it).
  ~StoredReader() {
    EndThread(&thread, &stop, empty, kBuffers);
    DestroySemaphores(filled, empty);
    MemFree(memory);
  }

  // False when no thread can be had (nothing was read then).
  bool Start(OsHandle archiveFile, int64_t start, int64_t count, uint32_t initialCrc) {
    file = archiveFile;
    offset = start;
    size = count;
    crc = initialCrc;
    PrepareCrcForThreads();
    memory = static_cast<uint8_t*>(MemAlloc(size_t(kPiece) * kBuffers));
    if (memory == nullptr) return false;
    filled = OsCreateSemaphore();
    empty = OsCreateSemaphore();
    if (filled == nullptr || empty == nullptr) return false;
    OsSemaphorePost(empty, kBuffers);
    thread = OsStartThread(Main, this);
    return thread != nullptr;
  }

  // The next piece in order (its bytes stay until Done); 0 after the last
  // or a failed read.
  uint32_t Next(const uint8_t** data) {
    if (taken >= size || ended) return 0;
    OsSemaphoreWait(filled);
    int slot = pieces % kBuffers;
    pieces++;
    if (sizes[slot] == 0) {
      ended = true;
      return 0;
    }
    *data = memory + size_t(slot) * kPiece;
    taken += sizes[slot];
    return sizes[slot];
  }
  void Done() { OsSemaphorePost(empty, 1); }

  // The CRC of the pieces read whole, once the thread has ended.
  uint32_t Finish() {
    EndThread(&thread, &stop, empty, kBuffers);
    return crc;
  }

 private:
  static const uint32_t kPiece = 1 << 20;
  static const int kBuffers = 3;

  static void Main(void* argument) {
    StoredReader* r = static_cast<StoredReader*>(argument);
    for (int64_t done = 0, piece = 0; done < r->size; piece++) {
      OsSemaphoreWait(r->empty);
      if (r->stop) return;
      int slot = int(piece % kBuffers);
      uint8_t* into = r->memory + size_t(slot) * kPiece;
      uint32_t want = r->size - done < kPiece ? uint32_t(r->size - done) : kPiece;
      uint32_t got = 0;
      bool whole = OsReadFileAt(r->file, r->offset + done, into, want, &got) && got == want;
      if (whole) r->crc = Crc32Update(r->crc, into, want);
      r->sizes[slot] = whole ? want : 0;
      OsSemaphorePost(r->filled, 1);
      if (!whole) return;
      done += want;
    }
  }

  OsHandle file = OsInvalidHandle;
  int64_t offset = 0;
  int64_t size = 0;
  uint8_t* memory = nullptr;
  uint32_t sizes[kBuffers] = {};
  OsSemaphore filled = nullptr;
  OsSemaphore empty = nullptr;
  OsThread thread = nullptr;
  uint32_t crc = 0;
  int64_t taken = 0;
  int64_t pieces = 0;
  bool ended = false;
  bool stop = false;
};

}  // namespace

// Large entries of a single volume, neither encrypted nor only tested, are
// read on a second thread that also takes the CRC while this one writes
// (when there is a second processor: the hand-over costs processor time
// that only a second one repays); what that leaves (the bytes past the
// unpacked size, the rest after a failed read) goes the usual way.
// Otherwise the data goes through one buffer, read into it, its CRC taken
// there and written from it.  Entries of 1 MiB and more go in steps
// doubling from 64 KiB to 256 KiB: few calls, and each step's bytes are still in the
// processor's cache for the CRC and the write.  Smaller ones keep 64 KiB
// steps and allocation.  Entries of 16 MiB and more written to a file use
// two buffers of 1 MiB, the CRC of one taken on a second thread while the
// other is written and filled (when there is a second processor: the
// hand-over costs processor time that only a second one repays).
int64_t UnpackIO::CopyStored(int64_t unpackedSize) {
  const int kFirstStep = 65536;
  const int kLastStep = 256 << 10;
  const int kSharedStep = 1 << 20;
  int64_t left = unpackedSize;
  int64_t held = 0;
  const bool large = !toMemory && !skipCrc && packedLeft >= (int64_t(16) << 20) && OsProcessorCount() > 1;
  const FileHeader* header = subHeader != nullptr ? subHeader : archive != nullptr ? &archive->fileRecord : nullptr;
  if (large && !skipWrite && outFile != nullptr && decryptMethod == 0 && header != nullptr &&
      (header->flags & kFileSplitAfter) == 0 && archive->IsOpen() && !FaultHookPending(FaultRead)) {
    const int64_t start = archive->Tell();
    const int64_t count = left < packedLeft ? left : packedLeft;
    StoredReader reader;
    if (start >= 0 && count > 0 && reader.Start(archive->handle, start, count, unpackedCrc)) {
      const uint8_t* data = nullptr;
      for (uint32_t got; (got = reader.Next(&data)) > 0;) {
        packedLeft -= got;
        totalPackedRead += got;
        held += got;
        left -= got;
        Deliver(data, got, false);
        reader.Done();
      }
      unpackedCrc = reader.Finish();
      archive->Reposition(start + held);
    }
  }
  CrcHelper helper;
  bool shared = large && helper.Start(unpackedCrc);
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
  if (shared) unpackedCrc = helper.Finish();
  MemFree(buffer);
  if (decryptMethod != 0 && held > unpackedSize && held - unpackedSize < 16) held = unpackedSize;
  return held;
}
