// Code lengths and canonical codes for the LZ encoder's Huffman tables.
#pragma once
#include <cstdint>

// Lengths of at most maxLength bits for n symbols with the given
// frequencies: 0 for unused symbols, 1 for a lone used symbol.  Lengths
// that would exceed maxLength are avoided by flattening the frequencies.
void LzBuildLengths(const uint32_t* freqs, uint32_t n, int maxLength, uint8_t* lengths);

// The canonical codes the decoder assigns to these lengths: shorter codes
// first, symbols in increasing order within one length.
void LzBuildCodes(const uint8_t* lengths, uint32_t n, uint16_t* codes);
