// LzBitWriter: the most-significant-bit-first writer of the LZ encoder, the
// mirror of the decoder's bit input.
#pragma once
#include <cstdint>
#include <vector>

class LzBitWriter {
 public:
  // value holds bits (0 to 24) low bits; the first written is the highest.
  void Put(uint32_t value, int bits) {
    acc = (acc << bits) | (value & ((1u << bits) - 1));
    count += bits;
    while (count >= 8) {
      count -= 8;
      bytes.push_back(uint8_t(acc >> count));
    }
    acc &= (uint64_t(1) << count) - 1;
  }

  // Pads with zero bits to the next byte boundary.
  void AlignToByte() {
    if (count > 0) Put(0, 8 - count);
  }

  uint64_t BitCount() const { return uint64_t(bytes.size()) * 8 + uint64_t(count); }

  // Moves the complete bytes to out; the open bits stay.
  void TakeBytes(std::vector<uint8_t>* out) {
    out->insert(out->end(), bytes.begin(), bytes.end());
    bytes.clear();
  }

  void Clear() {
    bytes.clear();
    acc = 0;
    count = 0;
  }

  std::vector<uint8_t> bytes;
  uint64_t acc = 0;
  int count = 0;  // open bits in acc, 0 to 7 between calls
};
