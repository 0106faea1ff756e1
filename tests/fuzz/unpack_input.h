// The input layout shared by the LZ and PPM targets (and written by the
// seed generator): a 6-byte head, then packed data.
//
//   byte 0     bit 0: unpack version 36 (else 29)
//              bits 1-2: read piece size (all at once, 1, 13 or 4096 bytes)
//              bit 3: the packed data holds two entries, the second solid
//   bytes 1-3  unpacked size of each entry (little-endian, at most 8 MB)
//   bytes 4-5  with bit 3: packed bytes of the first entry
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzunpack {

const size_t kHeadSize = 6;
const uint32_t kMaxUnpacked = 0x7FFFFF;

inline std::vector<uint8_t> Head(bool version36, int pieceKind, uint32_t unpackedSize, bool twoEntries,
                                 uint32_t firstPacked) {
  std::vector<uint8_t> h(kHeadSize);
  h[0] = uint8_t((version36 ? 1 : 0) | ((pieceKind & 3) << 1) | (twoEntries ? 8 : 0));
  h[1] = uint8_t(unpackedSize);
  h[2] = uint8_t(unpackedSize >> 8);
  h[3] = uint8_t(unpackedSize >> 16);
  h[4] = uint8_t(firstPacked);
  h[5] = uint8_t(firstPacked >> 8);
  return h;
}

// Decodes the input's entries with one Unpacker (fuzz_unpack_common.cpp).
void DecodeInput(const uint8_t* data, size_t size);

}  // namespace fuzzunpack
