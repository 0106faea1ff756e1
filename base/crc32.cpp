// Table-driven CRC-32.  The fast path reads sixteen bytes per step through
// sixteen tables (table k advances a byte by k further zero bytes); the
// result is the same register as the byte-at-a-time rule for any split.
#include "base/crc32.h"
#include <cstring>

uint32_t Crc32Table[256];

namespace {

uint32_t wideTables[16][256];

inline uint32_t ByteStep(uint32_t crc, uint8_t byte) { return Crc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void BuildCrc32Table() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    wideTables[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; i++)
    for (int k = 1; k < 16; k++)
      wideTables[k][i] = wideTables[0][wideTables[k - 1][i] & 0xFF] ^ (wideTables[k - 1][i] >> 8);
  // The public table last: a non-zero entry 1 means every table is ready.
  memcpy(Crc32Table, wideTables[0], sizeof(Crc32Table));
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  if (Crc32Table[1] == 0) BuildCrc32Table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Single bytes up to an 8-byte boundary.
  for (; size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; size--) crc = ByteStep(crc, *p++);
  // Sixteen bytes per step: the register absorbs the first word, and each
  // byte is advanced by the number of bytes that still follow it.
  const uint32_t(*t)[256] = wideTables;
  for (; size >= 16; size -= 16, p += 16) {
    uint32_t a = crc ^ LoadLe32(p);
    uint32_t b = LoadLe32(p + 4);
    uint32_t c = LoadLe32(p + 8);
    uint32_t d = LoadLe32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  if (size >= 8) {
    uint32_t a = crc ^ LoadLe32(p);
    uint32_t b = LoadLe32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
          t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    size -= 8;
    p += 8;
  }
  for (; size > 0; size--) crc = ByteStep(crc, *p++);
  return crc;
}

uint32_t Crc32Of(const void* data, size_t size) { return ~Crc32Update(0xFFFFFFFFu, data, size); }
