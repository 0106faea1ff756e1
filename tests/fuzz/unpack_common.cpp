#include <cstdio>
#include <cstring>

#include "support/memory_unpack_io.h"
#include "unpack/unpacker.h"
#include "unpack_input.h"

namespace fuzzunpack {

namespace {

// Collects nothing but the count and CRC: outputs of several megabytes
// are not kept.
class CountingIO : public MemoryUnpackIO {
 public:
  void WriteUnpacked(const uint8_t* data, uint32_t size) override {
    totalUnpackedWritten += size;
    unpackedCrc = Crc32Update(unpackedCrc, data, size);
  }
};

}  // namespace

void DecodeInput(const uint8_t* data, size_t size) {
  if (size < kHeadSize) return;
  static const size_t kPieces[4] = {size_t(1) << 30, 1, 13, 4096};
  bool version36 = (data[0] & 1) != 0;
  size_t piece = kPieces[(data[0] >> 1) & 3];
  bool twoEntries = (data[0] & 8) != 0;
  uint32_t unpacked = (data[1] | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16) & kMaxUnpacked;
  size_t first = twoEntries ? size_t(data[4] | data[5] << 8) : size - kHeadSize;
  const uint8_t* packed = data + kHeadSize;
  size_t packedSize = size - kHeadSize;
  if (first > packedSize) first = packedSize;

  CountingIO io;
  io.chunk = piece;
  Unpacker unpacker(&io);
  unpacker.InitWindow();
  io.SetInput(packed, first);
  unpacker.destSize = unpacked;
  unpacker.Decode(version36 ? 36 : 29, false);
  // Filter results are written whole (the decoder's contract), so an entry
  // may end a little past its size, never by more than one window's worth.
  if (io.totalUnpackedWritten > uint64_t(unpacked) + Unpacker::kWindowSize) {
    fprintf(stderr, "fuzz: %llu bytes written for an entry of %u\n",
            (unsigned long long)io.totalUnpackedWritten, unpacked);
    __builtin_trap();
  }
  if (twoEntries) {
    io.SetInput(packed + first, packedSize - first);
    unpacker.destSize = unpacked;
    unpacker.Decode(version36 ? 36 : 29, true);
  }
}

}  // namespace fuzzunpack
