// CRC-32 of ISO 3309 / ITU-T V.42 (reflected polynomial 0xEDB88320).
// Callers start the register at 0xFFFFFFFF and invert it at the end; the
// update itself never inverts.  A header CRC is the low 16 bits of the
// finished value.
#pragma once
#include <cstddef>
#include <cstdint>

// Entry i: i shifted through 8 rounds of the polynomial.  All zero until the
// first build; constant afterwards.
extern uint32_t Crc32Table[256];

// Fills Crc32Table (and the wider tables of the fast path).  Building twice
// gives the same tables.
void BuildCrc32Table();

// Feeds size bytes into the register and returns it.  Builds the table on
// first use.  Any split of the data gives the same register.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

// Tests and benchmarks: false keeps to the table path even where the
// processor could fold with carry-less multiplication; true asks again.
void Crc32AllowFolding(bool allow);
// The same for the 256-bit folding alone (x86-64): false keeps to 128 bits.
void Crc32AllowWideFolding(bool allow);

// Whether long runs are folded with carry-less multiplication (the processor
// has it, it is allowed, and ZET_NO_HW does not keep it off).  Settles every
// processor check: a caller about to start threads that take CRCs calls it
// first (with a first Crc32Update for the tables).
bool Crc32FoldingAvailable();

// Convenience: the finished CRC-32 of a buffer (start 0xFFFFFFFF, inverted).
uint32_t Crc32Of(const void* data, size_t size);
