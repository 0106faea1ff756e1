// LzStreamBuilder: writes method 29 streams symbol by symbol for decoder
// tests, with fixed, simple code lengths, so that a test can place exactly
// the symbol it wants to show.
#pragma once
#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"

class LzStreamBuilder {
 public:
  enum Table { kMain = 0, kDistance = 299, kLow = 359, kRepeat = 376 };

  LzStreamBuilder() {
    // Every symbol gets a code: 9 bits for the main table (299 <= 512),
    // 6 for distances (60 <= 64), 5 for the low distances and lengths.
    for (int i = 0; i < 404; i++) lengths[i] = i < 299 ? 9 : i < 359 ? 6 : 5;
  }

  void Bits(uint32_t value, int n) { w.Put(value, n); }

  // A table block with plain lengths (or differences from previous when
  // difference is set), written with a bit-length code of 5 bits per
  // symbol and no runs.
  void Tables(bool difference = false, const uint8_t* previous = nullptr) {
    w.AlignToByte();
    Bits(0, 1);
    Bits(difference ? 1 : 0, 1);
    for (int i = 0; i < 20; i++) Bits(5, 4);
    for (int i = 0; i < 404; i++) {
      uint32_t v = difference ? (lengths[i] - previous[i]) & 15 : lengths[i];
      Bits(v, 5);  // bit-length symbol v has code v (20 codes of 5 bits)
    }
    BuildCodes();
  }

  void Symbol(Table table, uint32_t s) { w.Put(codes[table + s], lengths[table + s]); }
  void Literal(uint8_t b) { Symbol(kMain, b); }
  void Literals(const char* text) {
    while (*text) Literal(uint8_t(*text++));
  }

  // A long match: length slot for length - 3 - bonus(distance), then the
  // distance slot and its extra bits (low 4 bits through the low table, or
  // lowSymbol when given, e.g. 16 for the repeat marker, or nothing when
  // lowSymbol is -2).
  void LongMatch(uint32_t length, uint32_t distance, int lowSymbol = -1) {
    uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
    uint32_t v = length - 3 - bonus;
    int slot = LengthSlot(v);
    Symbol(kMain, 271 + slot);
    if (kLengthBits[slot]) Bits(v - kLengthBase[slot], kLengthBits[slot]);
    uint32_t d = distance - 1;
    int ds = 0;
    while (ds < 59 && DistanceBase(ds + 1) <= d) ds++;
    Symbol(kDistance, ds);
    uint32_t extra = d - DistanceBase(ds);
    int n = DistanceBits(ds);
    if (n == 0) return;
    if (ds <= 9) {
      Bits(extra, n);
      return;
    }
    if (n > 4) Bits(extra >> 4, n - 4);
    if (lowSymbol == -2) return;
    Symbol(kLow, lowSymbol >= 0 ? uint32_t(lowSymbol) : (extra & 15));
  }

  // Repeat of old distance i with the given length (2 to 257).
  void OldMatch(int i, uint32_t length) {
    Symbol(kMain, 259 + i);
    int slot = LengthSlot(length - 2);
    Symbol(kRepeat, slot);
    if (kLengthBits[slot]) Bits(length - 2 - kLengthBase[slot], kLengthBits[slot]);
  }

  // End of the entry; tablesFollow = the next solid entry starts with tables.
  void EndEntry(bool tablesFollow = false) {
    Symbol(kMain, 256);
    Bits(tablesFollow ? 1 : 0, 2);
  }

  std::vector<uint8_t> Finish() {
    w.AlignToByte();
    std::vector<uint8_t> out;
    w.TakeBytes(&out);
    return out;
  }

  static int DistanceBits(int slot) { return slot < 4 ? 0 : slot < 34 ? (slot - 2) / 2 : slot < 48 ? 16 : 18; }
  static uint32_t DistanceBase(int slot) {
    uint32_t base = 0;
    for (int s = 0; s < slot; s++) base += 1u << DistanceBits(s);
    return base;
  }

  uint8_t lengths[404];
  uint16_t codes[404];
  LzBitWriter w;

 private:
  static int LengthSlot(uint32_t v) {
    int slot = 27;
    while (kLengthBase[slot] > v) slot--;
    return slot;
  }
  void BuildCodes() {
    static const int kSizes[4][2] = {{0, 299}, {299, 60}, {359, 17}, {376, 28}};
    for (const auto& t : kSizes) {
      uint32_t count[17] = {}, next[17] = {};
      for (int i = 0; i < t[1]; i++) count[lengths[t[0] + i]]++;
      count[0] = 0;
      uint32_t code = 0;
      for (int len = 1; len <= 16; len++) next[len] = code = (code + count[len - 1]) << 1;
      for (int i = 0; i < t[1]; i++)
        if (lengths[t[0] + i]) codes[t[0] + i] = uint16_t(next[lengths[t[0] + i]]++);
    }
  }
  static constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                              24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
  static constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                              2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
};
