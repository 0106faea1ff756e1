// SHA-1 with a caller-visible block transform: with preserveInput false, every
// full 64-byte block that Sha1Update takes directly from the caller's data is
// left holding the last sixteen message-schedule words of that block.  Key
// derivation for archives of unpack version 29 depends on that overwriting,
// so both forms are part of the algorithm, not an optimisation.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sha1Context {
  uint32_t state[5];
  uint32_t bitCountLow;
  uint32_t bitCountHigh;
  uint8_t buffer[64];
};

void Sha1Init(Sha1Context* context);
// Feeds length bytes.  With preserveInput false the caller's data may be
// written (see above); with true it is only read.
void Sha1Update(Sha1Context* context, uint8_t* data, size_t length, bool preserveInput);
// The preserving form for read-only data.
void Sha1Update(Sha1Context* context, const uint8_t* data, size_t length);
// Pads, stores H0..H4 as five words (word 0 holds the first digest byte in its
// high bits) and clears the context.
void Sha1Final(Sha1Context* context, uint32_t digest[5], bool preserveInput);
// The standard 20-byte digest: the five words of Sha1Final, each big-endian.
void Sha1DigestBytes(const uint32_t digest[5], uint8_t out[20]);

// The compression runs on the processor's SHA instructions when it has them
// (same results, including the overwriting).  For tests and benchmarks that
// compare the two: availability, and a switch returning the previous setting.
bool Sha1HardwareAvailable();
bool Sha1UseHardware(bool enable);
