// UnpackIO: the one path between an entry's packed bytes in the archive file
// and its unpacked bytes (a file or a memory buffer).  It is the stream the
// decoders read through ReadPacked and write through WriteUnpacked.
#pragma once
#include <cstdint>
#include "base/memory.h"
#include "crypt/aes.h"
#include "unpack/unpack_stream.h"

class Archive;
class DiskFile;
struct FileHeader;

class UnpackIO : public UnpackStream {
 public:
  UnpackIO();
  virtual ~UnpackIO() {}

  void Reset();
  void SetFiles(Archive* archive, DiskFile* outFile);
  // Unpacked bytes are appended to array, which grows as they come, up to
  // limit bytes in all; a block that would pass the limit is dropped (it is
  // still counted in totalUnpackedWritten, so the caller can tell).  The
  // allocation keeps one spare byte after the data (room for a terminator).
  void SetUnpackToMemory(GrowableArray<uint8_t>* array, uint32_t limit);
  void SetDecryption(int unpackVersion, const char* password, const uint8_t* salt, bool preserveInput);

  // Bytes placed at destination, 0 at the end of the entry's packed data, -1
  // on a read error, a closed archive or a failed volume switch.
  int ReadPacked(uint8_t* destination, int count) override;
  void WriteUnpacked(const uint8_t* data, uint32_t size) override;
  // Copies stored data, writing at most unpackedSize bytes; the result is
  // the bytes the data holds (what was read, less the cipher padding of
  // encrypted data: up to 15 bytes past unpackedSize).
  int64_t CopyStored(int64_t unpackedSize);

  bool toMemory = false;
  GrowableArray<uint8_t>* memoryOut = nullptr;
  uint32_t memoryLimit = 0;
  int64_t packedLeft = 0;
  bool showProgress = true;
  bool skipWrite = false;
  bool skipCrc = false;
  Archive* archive = nullptr;
  DiskFile* outFile = nullptr;
  FileHeader* subHeader = nullptr;
  AesDecryptor decryptor;
  int32_t decryptMethod = 0;
  uint8_t command = 0;
  bool allowVolumeSwitch = false;
  bool volumeSwitchFailed = false;
  int64_t progressTotal = 0;
  int64_t totalPackedRead = 0;
  uint64_t totalUnpackedWritten = 0;
  uint32_t unpackedCrc = 0xFFFFFFFFu;
  uint32_t packedCrc = 0xFFFFFFFFu;

 private:
  // WriteUnpacked, with the CRC of the data taken or left to the caller.
  void Deliver(const uint8_t* data, uint32_t size, bool takeCrc);
};
