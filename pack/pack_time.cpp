#include "pack/pack_time.h"

namespace {

// The time as the DOS format can hold it: clamped into 1980..2107.
PackTime Clamped(const PackTime& t) {
  PackTime c = t;
  if (t.year < 1980) {
    c = PackTime();
    c.year = 1980;
    c.month = 1;
    c.day = 1;
  } else if (t.year > 2107) {
    c = PackTime();
    c.year = 2107;
    c.month = 12;
    c.day = 31;
    c.hour = 23;
    c.minute = 59;
    c.second = 58;
  }
  return c;
}

// Fraction bytes: the fewest that hold the value, filling the 24-bit field
// from its most significant byte downward.
int FractionBytes(uint32_t fraction) {
  if (fraction == 0) return 0;
  if ((fraction & 0xFFFF) == 0) return 1;
  if ((fraction & 0xFF) == 0) return 2;
  return 3;
}

}  // namespace

uint32_t PackDosTime(const PackTime& time) {
  PackTime t = Clamped(time);
  return (t.second / 2) | (t.minute << 5) | (t.hour << 11) | (t.day << 16) | (t.month << 21) |
         ((t.year - 1980) << 25);
}

int PackExtendedTimes(const PackTimes& times, uint8_t* out) {
  const PackTime* list[4] = {&times.modified, &times.created, &times.accessed, &times.archived};
  uint16_t flags = 0;
  int pos = 2;
  bool useful = false;
  for (int index = 0; index < 4; index++) {
    if (list[index]->year == 0) continue;
    PackTime t = Clamped(*list[index]);
    // The fraction is kept only while the clamp left the time alone.
    uint32_t fraction = t.year == list[index]->year ? t.fraction % 10000000 : 0;
    int n = FractionBytes(fraction);
    int group = 8 | (t.second & 1 ? 4 : 0) | n;
    if (index > 0 || group != 8) useful = true;
    flags |= static_cast<uint16_t>(group << (4 * (3 - index)));
    if (index > 0) {
      uint32_t dos = PackDosTime(t);
      for (int b = 0; b < 4; b++) out[pos++] = static_cast<uint8_t>(dos >> (8 * b));
    }
    for (int j = 0; j < n; j++) out[pos++] = static_cast<uint8_t>(fraction >> (8 * (j + 3 - n)));
  }
  if (!useful) return 0;
  out[0] = static_cast<uint8_t>(flags);
  out[1] = static_cast<uint8_t>(flags >> 8);
  return pos;
}
