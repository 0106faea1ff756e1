// MemoryUnpackIO: the decoders' stream for decoder tests.  Packed bytes come
// from a memory block (in pieces of at most chunk bytes, to exercise
// refills), the unpacked bytes are collected in output and counted into
// totalUnpackedWritten and unpackedCrc as the archive's UnpackIO does.
// readErrorAfter makes the reads after the first readErrorAfter ones fail
// with -1.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/crc32.h"
#include "unpack/unpack_stream.h"

class MemoryUnpackIO : public UnpackStream {
 public:
  MemoryUnpackIO() {}
  MemoryUnpackIO(const uint8_t* packed, size_t size) { SetInput(packed, size); }

  void SetInput(const uint8_t* packed, size_t size) {
    input = packed;
    inputSize = size;
    inputPos = 0;
    reads = 0;
    output.clear();
    totalUnpackedWritten = 0;
    unpackedCrc = 0xFFFFFFFFu;
  }

  int ReadPacked(uint8_t* destination, int count) override {
    reads++;
    if (readErrorAfter >= 0 && reads > readErrorAfter) return -1;
    size_t n = size_t(count);
    if (n > chunk) n = chunk;
    if (n > inputSize - inputPos) n = inputSize - inputPos;
    if (n > 0) memcpy(destination, input + inputPos, n);
    inputPos += n;
    return int(n);
  }

  void WriteUnpacked(const uint8_t* data, uint32_t size) override {
    output.insert(output.end(), data, data + size);
    totalUnpackedWritten += size;
    unpackedCrc = Crc32Update(unpackedCrc, data, size);
  }

  const uint8_t* input = nullptr;
  size_t inputSize = 0;
  size_t inputPos = 0;
  size_t chunk = size_t(1) << 30;
  int readErrorAfter = -1;
  int reads = 0;
  std::vector<uint8_t> output;
  uint64_t totalUnpackedWritten = 0;
  uint32_t unpackedCrc = 0xFFFFFFFFu;
};
