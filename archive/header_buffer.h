// HeaderBuffer: the bytes of one block header as read from the archive file
// (decrypted when headers are encrypted) and a parse cursor over them.
//
// No getter ever reads outside the header: bytes past readCount (a name or
// service data longer than the header, a short read) are supplied as zeros
// and `overrun` records that it happened.
#pragma once
#include <cstdint>
#include "base/memory.h"
#include "crypt/aes.h"

class DiskFile;

class HeaderBuffer {
 public:
  HeaderBuffer(DiskFile* file, AesDecryptor* cipher);

  // Reads n more header bytes from the file (with a cipher, whole 16-byte
  // blocks are read and decrypted as needed).  Returns the new readCount.
  int32_t Read(int32_t n);

  uint8_t Get1();
  uint16_t Get2();
  uint32_t Get4();
  // Copies n bytes (zeros past readCount) to out.
  void GetBytes(void* out, int32_t n);
  void Skip(int32_t n) { readPos += n; }

  // Finished 16-bit header CRC of the bytes from offset 2 up to end
  // (exclusive, clamped to readCount); 0 when fewer than 3 bytes are there.
  uint16_t HeaderCrc(int32_t end) const;

  GrowableArray<uint8_t> bytes;
  DiskFile* file;
  int32_t readCount = 0;
  int32_t readPos = 0;
  AesDecryptor* cipher;
  bool overrun = false;
};
