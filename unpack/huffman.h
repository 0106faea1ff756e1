// Canonical Huffman decode tables.  Codes are assigned in order of length,
// and by symbol value within one length; a code of length L occupies the
// left-aligned 16-bit range below limit[L].
#pragma once
#include <cstdint>

#include "unpack/bit_input.h"

struct HuffmanTable {
  static const uint32_t kMaxSymbols = 299;  // the largest alphabet (main table)
  static const int kQuickBits = 11;         // codes up to this length decode by one lookup

  uint32_t count = 0;       // symbols in the alphabet
  // Extra bits that follow each symbol's code (null: none), taken with the
  // code: the length in its decoded value counts them too.
  const uint8_t* extraBits = nullptr;
  uint32_t limit[16] = {};  // limit[L]: upper bound of the codes of length <= L
  uint32_t firstIndex[16] = {};
  uint16_t symbols[kMaxSymbols] = {};
  // quick[top kQuickBits bits]: the code (see MakeCode) for codes of length
  // up to kQuickBits; 0 where a longer code starts.
  uint16_t quick[1 << kQuickBits] = {};
};

// A decoded code: (symbol << 6) | length, where length counts the code's
// bits and the extra bits after it (see extraBits).  The length sits in the
// low six bits so that a 64-bit shift by the whole value (the processor
// takes the count modulo 64) consumes the code without first extracting it.
inline uint32_t MakeCode(uint32_t symbol, uint32_t length) { return (symbol << 6) | length; }
inline uint32_t CodeLength(uint32_t code) { return code & 63; }
inline uint32_t CodeSymbol(uint32_t code) { return code >> 6; }
static_assert((HuffmanTable::kMaxSymbols << 6 | 63) <= 0xFFFF, "a code fits a quick entry");

// lengths: n entries (n at most kMaxSymbols) of which the low 4 bits count;
// 0 means the symbol has no code.  Over- and under-subscribed sets are built
// without complaint; decoding with them yields whatever the limits select.
// extraBits: n counts of at most 48, or null.
void BuildHuffmanTable(const uint8_t* lengths, uint32_t n, HuffmanTable* table,
                       const uint8_t* extraBits = nullptr);

// The code of a code longer than kQuickBits; bits is the peeked value with
// its lowest bit cleared.
uint32_t LookupLongCode(const HuffmanTable* table, uint32_t bits);

// The code at the start of bits (16 peeked bits, lowest bit cleared).
// Does not move any position.
inline uint32_t LookupCode(const HuffmanTable* table, uint32_t bits) {
  uint32_t q = table->quick[bits >> (16 - HuffmanTable::kQuickBits)];
  return q != 0 ? q : LookupLongCode(table, bits);
}

// Reads one code and returns its symbol, always below the table's count
// (symbols[0] when the code points past the alphabet).  Reads at most 15
// bits; the caller guarantees the peek stays inside the buffer.  For tables
// without extra bits.
inline uint32_t DecodeSymbol(BitInput* input, const HuffmanTable* table) {
  uint32_t code = LookupCode(table, input->PeekBits16() & 0xFFFE);
  input->SkipBits(int(CodeLength(code)));
  return CodeSymbol(code);
}
