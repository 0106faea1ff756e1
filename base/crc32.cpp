// Table-driven CRC-32.  The fast path reads eight bytes per step through
// eight tables (table k advances a byte by k further zero bytes); the result
// is the same register as the byte-at-a-time rule for any split.
#include "base/crc32.h"
#include <cstring>

uint32_t Crc32Table[256];

namespace {

uint32_t wideTables[8][256];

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
    for (int k = 1; k < 8; k++)
      wideTables[k][i] = wideTables[0][wideTables[k - 1][i] & 0xFF] ^ (wideTables[k - 1][i] >> 8);
  // The public table last: a non-zero entry 1 means every table is ready.
  memcpy(Crc32Table, wideTables[0], sizeof(Crc32Table));
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  if (Crc32Table[1] == 0) BuildCrc32Table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Single bytes up to an 8-byte boundary.
  for (; size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; size--) crc = ByteStep(crc, *p++);
  // Eight bytes per step: the register absorbs the first word, and each of
  // the eight bytes is advanced by the bytes that still follow it.
  for (; size >= 8; size -= 8, p += 8) {
    uint32_t low = crc ^ LoadLe32(p);
    uint32_t high = LoadLe32(p + 4);
    crc = wideTables[7][low & 0xFF] ^ wideTables[6][(low >> 8) & 0xFF] ^ wideTables[5][(low >> 16) & 0xFF] ^
          wideTables[4][low >> 24] ^ wideTables[3][high & 0xFF] ^ wideTables[2][(high >> 8) & 0xFF] ^
          wideTables[1][(high >> 16) & 0xFF] ^ wideTables[0][high >> 24];
  }
  for (; size > 0; size--) crc = ByteStep(crc, *p++);
  return crc;
}

uint32_t Crc32Of(const void* data, size_t size) { return ~Crc32Update(0xFFFFFFFFu, data, size); }
