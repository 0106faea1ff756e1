// BitInput: the most-significant-bit-first reader of packed streams.  The LZ
// decoder reads Huffman codes and extra bits through it, the PPM range
// decoder whole bytes from the same buffer, and the filter machine parses
// its programs with an instance of its own.
#pragma once
#include <cstdint>
#include <cstring>

class BitInput {
 public:
  static const int32_t kBufferSize = 0x8000;
  // Readers may look a few bytes past the valid input before their end checks
  // stop them: a peek reads three bytes from bytePos, and one LZ symbol reads
  // fewer than 23 bytes past the byte it starts in (its 64-bit bit buffer
  // loads 8 bytes ahead of the bits it uses).  These zeroed spare bytes
  // keep every such look inside the object.
  static const int32_t kSpareBytes = 64;

  BitInput();
  BitInput(const BitInput&) = delete;
  BitInput& operator=(const BitInput&) = delete;

  void InitBitInput() {
    bytePos = 0;
    bitPos = 0;
  }

  // The 16 bits from the current position, the first of them in bit 15:
  // the bytes at bytePos to bytePos + 2 as a big-endian number, shifted
  // right by 8 - bitPos.  Loads four bytes at once (the fourth does not
  // reach the result), so bytePos + 3 must lie inside buffer, spare bytes
  // included.
  uint32_t PeekBits16() const {
    uint32_t v;
    memcpy(&v, buffer + bytePos, 4);
    v = __builtin_bswap32(v);
    return (v >> (16 - bitPos)) & 0xFFFF;
  }

  // n from 0 to 16.
  void SkipBits(int n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }

  // n from 1 to 16.
  uint32_t ReadBits(int n) {
    uint32_t v = PeekBits16() >> (16 - n);
    SkipBits(n);
    return v;
  }

  void AlignToByte() { SkipBits((8 - bitPos) & 7); }

  int32_t bytePos = 0;
  int32_t bitPos = 0;  // bits of buffer[bytePos] already consumed, 0 to 7
  uint8_t buffer[kBufferSize + kSpareBytes];
};
