// Private seam between the portable SHA-1 compression (sha1.cpp) and the one
// on the processor's SHA instructions (sha1_hardware.cpp).
#pragma once
#include <cstdint>

// True when the processor has the SHA instructions with SSSE3 and SSE4.1.
bool Sha1HardwareDetect();
// One block into state; with writeBack the block is left holding W64..W79
// as little-endian words.  Only called after Sha1HardwareDetect said yes.
void Sha1HardwareTransform(uint32_t state[5], uint8_t* block, bool writeBack);
