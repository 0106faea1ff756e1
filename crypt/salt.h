// Salts for the archive writer: 8 bytes per encrypted entry and per
// encrypted header, never repeated within a process.
#pragma once
#include <cstdint>

// The salt need not be secret, only unpredictable before the archive is made
// and distinct for every stretch of encrypted data; it is a SHA-1 over the
// current time, the tick count, stack and heap addresses and a counter.
void MakeSalt(uint8_t salt[8]);
