/*
 * Prepares fuzz inputs for the reader. FixHeaderCrcs finds the first marker, walks the header
 * blocks by their size fields and rewrites each 16-bit header CRC over the bytes the reader
 * covers. SplitVolumes cuts one buffer into volume files at each separator.
 */
#include "archive_input.h"

#include <cstring>

#include "base/crc32.h"

namespace fuzzarchive {

namespace {

const uint8_t kMarker[7] = {'Z', 'e', 't', '!', 0x1A, 0x07, 0x00};

// Reads 1 to 4 bytes little-endian; for example, {0x34, 0x12} with bytes = 2 gives 0x1234.
uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

}  // namespace

void FixHeaderCrcs(uint8_t* data, size_t size) {
  size_t pos = 0;
  while (pos + sizeof(kMarker) <= size && memcmp(data + pos, kMarker, sizeof(kMarker)) != 0) pos++;
  pos += sizeof(kMarker);
  for (int blocks = 0; pos + 7 <= size && blocks < 4096; blocks++) {
    uint8_t* h = data + pos;
    uint32_t type = h[2];
    uint32_t flags = Le(h + 3, 2);
    size_t headerSize = Le(h + 5, 2);
    if (headerSize < 7) break;
    bool entry = type == 0x74 || type == 0x7A;
    // What the reader reads of the header, and so what its CRC covers.
    size_t end = pos + ((type == 0x73 && (flags & 0x0002) != 0) || type == 0x75 ? 13 : headerSize);
    if (end > size) end = size;
    if (!(entry && (flags & 0x0008) != 0)) {
      // The CRC covers the bytes after the CRC field up to end; its low 16 bits are stored
      // little-endian.
      uint32_t crc = ~Crc32Update(0xFFFFFFFFu, h + 2, end - pos - 2);
      h[0] = uint8_t(crc);
      h[1] = uint8_t(crc >> 8);
    }
    // The next block starts after the header and, for entries, after the 32-bit packed size at
    // offset 7, plus a high half at offset 32 when flag 0x0100 is set. Other blocks add a size at
    // offset 7 only with flag 0x8000.
    uint64_t next = pos + headerSize;
    if (entry && pos + 11 <= size) {
      next += Le(h + 7, 4);
      if ((flags & 0x0100) != 0 && pos + 36 <= size) next += uint64_t(Le(h + 32, 4)) << 32;
    } else if (!entry && type != 0x73 && type != 0x7B && (flags & 0x8000) != 0 && pos + 11 <= size) {
      next += Le(h + 7, 4);
    }
    if ((type == 0x73 && (flags & 0x0080) != 0) || type == 0x7B || next >= size) break;
    pos = size_t(next);
  }
}

std::vector<std::vector<uint8_t>> SplitVolumes(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> volumes(1);
  size_t start = 0;
  // Scans byte by byte. n separators give n+1 volumes, and adjacent separators give an empty
  // volume.
  for (size_t i = 0; i + kVolumeSeparatorSize <= size;) {
    if (memcmp(data + i, kVolumeSeparator, kVolumeSeparatorSize) == 0) {
      volumes.back().assign(data + start, data + i);
      volumes.emplace_back();
      i += kVolumeSeparatorSize;
      start = i;
    } else {
      i++;
    }
  }
  volumes.back().assign(data + start, data + size);
  return volumes;
}

}  // namespace fuzzarchive
