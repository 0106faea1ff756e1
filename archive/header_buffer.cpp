/*
 * Gathers the bytes of one block header from the archive file and parses them as little-endian
 * fields through the readPos cursor. Read appends bytes, decrypting whole 16-byte blocks when a
 * cipher is set. The getters and GetBytes supply zeros and set overrun past readCount. HeaderCrc
 * checksums what was read.
 */
#include "archive/header_buffer.h"

#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/strings.h"

HeaderBuffer::HeaderBuffer(DiskFile* archiveFile, AesDecryptor* headerCipher)
    : file(archiveFile), cipher(headerCipher) {}

int32_t HeaderBuffer::Read(int32_t n) {
  if (n <= 0) return readCount;
  if (cipher == nullptr) {
    uint32_t start = bytes.count;
    bytes.Grow(static_cast<uint32_t>(n));
    int32_t got = file->Read(bytes.items + start, n);
    if (got < 0) got = 0;
    // Only what arrived is kept; the getters supply zeros past readCount.
    bytes.SetCount(start + static_cast<uint32_t>(got));
    readCount += got;
    return readCount;
  }
  // Encrypted: the buffer always holds whole cipher blocks; the bytes still
  // needed beyond what was decrypted before are read as whole blocks.
  int32_t needed = n - (static_cast<int32_t>(bytes.count) - readCount);
  if (needed > 0) {
    // Rounds up to the cipher block: 7 becomes 16, 17 becomes 32.
    int32_t rounded = (needed + 15) & ~15;
    uint32_t start = bytes.count;
    bytes.Grow(static_cast<uint32_t>(rounded));
    int32_t got = file->Read(bytes.items + start, rounded);
    if (got < 0) got = 0;
    // The part a short read left unfilled is zeroed, so the whole rounded span is defined before
    // it is decrypted.
    MemFill(bytes.items + start + got, 0, static_cast<size_t>(rounded - got));
    AesDecryptInPlace(cipher, bytes.items + start, rounded);
    if (got > 0) readCount += n;
  } else {
    readCount += n;
  }
  return readCount;
}

uint8_t HeaderBuffer::Get1() {
  uint8_t value = 0;
  if (readPos >= 0 && readPos < readCount)
    value = bytes.items[readPos];
  else
    overrun = true;
  // The cursor advances even on overrun, so later fields stay at their fixed offsets.
  readPos++;
  return value;
}

uint16_t HeaderBuffer::Get2() {
  uint16_t low = Get1();
  // The first byte read is the low byte.
  return static_cast<uint16_t>(low | (Get1() << 8));
}

uint32_t HeaderBuffer::Get4() {
  uint32_t value = Get2();
  return value | (static_cast<uint32_t>(Get2()) << 16);
}

void HeaderBuffer::GetBytes(void* out, int32_t n) {
  uint8_t* p = static_cast<uint8_t*>(out);
  if (n <= 0) return;
  int32_t available = readCount - readPos;
  if (readPos < 0) available = 0;
  if (available > n) available = n;
  if (available > 0) MemCopy(p, bytes.items + readPos, static_cast<size_t>(available));
  else available = 0;
  if (available < n) {
    MemFill(p + available, 0, static_cast<size_t>(n - available));
    overrun = true;
  }
  readPos += n;
}

uint16_t HeaderBuffer::HeaderCrc(int32_t end) const {
  if (end > readCount) end = readCount;
  uint32_t crc = 0xFFFFFFFFu;
  // Offset 2 skips the stored 2-byte CRC itself. The result is the low 16 bits of the complemented
  // CRC-32.
  if (end > 2) crc = Crc32Update(crc, bytes.items + 2, static_cast<size_t>(end - 2));
  return static_cast<uint16_t>(~crc & 0xFFFF);
}
