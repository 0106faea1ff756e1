#include "unpack/huffman.h"

#include <cstring>

// The length of the code that starts with bits (lowest bit clear): the
// smallest L with bits < limit[L], 15 when there is none.
static inline uint32_t CodeLength(const HuffmanTable* t, uint32_t bits, uint32_t from) {
  for (uint32_t length = from; length < 15; length++)
    if (bits < t->limit[length]) return length;
  return 15;
}

static inline uint32_t SymbolAt(const HuffmanTable* t, uint32_t bits, uint32_t length) {
  uint32_t index = ((bits - t->limit[length - 1]) >> (16 - length)) + t->firstIndex[length];
  if (index >= t->count) index = 0;
  return t->symbols[index];
}

// The code found for a symbol and its length, with the extra bits after it.
static inline uint32_t CodeFor(const HuffmanTable* t, uint32_t symbol, uint32_t length) {
  return MakeCode(symbol, t->extraBits != nullptr ? length + t->extraBits[symbol] : length);
}

void BuildHuffmanTable(const uint8_t* lengths, uint32_t n, HuffmanTable* t, const uint8_t* extraBits) {
  if (n > HuffmanTable::kMaxSymbols) n = HuffmanTable::kMaxSymbols;
  uint32_t lengthCount[16] = {};
  for (uint32_t i = 0; i < n; i++) lengthCount[lengths[i] & 15]++;
  memset(t->symbols, 0, sizeof(t->symbols));
  lengthCount[0] = 0;
  t->limit[0] = 0;
  t->firstIndex[0] = 0;
  uint32_t nextSlot[16] = {};
  uint32_t code = 0;  // at most about 404 << 16: no overflow
  for (int length = 1; length < 16; length++) {
    code = (code + lengthCount[length]) * 2;
    uint32_t limit = code << (15 - length);
    t->limit[length] = limit > 0xFFFF ? 0xFFFF : limit;
    t->firstIndex[length] = t->firstIndex[length - 1] + lengthCount[length - 1];
    nextSlot[length] = t->firstIndex[length];
  }
  for (uint32_t i = 0; i < n; i++) {
    uint32_t length = lengths[i] & 15;
    if (length != 0) t->symbols[nextSlot[length]++] = uint16_t(i);
  }
  t->count = n;
  t->extraBits = extraBits;

  // Each limit up to kQuickBits is a multiple of 2^(16 - kQuickBits) or the
  // cap 0xFFFF that no peeked value (lowest bit clear) reaches, so every value
  // with the same top kQuickBits bits finds the same short code, and the
  // lowest value of each prefix stands for all of them.
  // The limits never decrease, so the length found for ascending prefixes
  // only grows and one walk finds them all.
  // A code of length L covers 2^(kQuickBits - L) aligned prefixes, which all
  // get its entry at once; the limits of lengths up to kQuickBits are
  // multiples of such a run (or the cap), so no run crosses one.  From the
  // first prefix that needs a longer code on, every entry is 0.
  const uint32_t q = HuffmanTable::kQuickBits;
  uint32_t length = 1;
  uint32_t prefix = 0;
  while (prefix < (1u << q)) {
    uint32_t bits = prefix << (16 - q);
    while (length < 15 && bits >= t->limit[length]) length++;
    if (length > q) {
      memset(t->quick + prefix, 0, ((1u << q) - prefix) * sizeof(t->quick[0]));
      break;
    }
    uint32_t end = (prefix | ((1u << (q - length)) - 1)) + 1;
    uint16_t entry = uint16_t(CodeFor(t, SymbolAt(t, bits, length), length));
    for (; prefix < end; prefix++) t->quick[prefix] = entry;
  }
}

uint32_t LookupLongCode(const HuffmanTable* t, uint32_t bits) {
  uint32_t length = CodeLength(t, bits, HuffmanTable::kQuickBits + 1);
  return CodeFor(t, SymbolAt(t, bits, length), length);
}
