// Private seam between the table cipher (aes.cpp) and the AES-NI cipher
// (aes_hardware.cpp).  Round keys are passed as the 11 x 16 bytes of the
// schedule: plain for encryption, with InvMixColumns on keys 1..9 for
// decryption.
#pragma once
#include <cstdint>

// True when the processor has the AES instructions and SSE2 (always false on
// processors other than x86).
bool AesHardwareDetect();

// These run only when AesHardwareDetect() said yes.
void AesHardwareCbcDecrypt(const uint8_t roundKeys[11][16], uint8_t chainBlock[16], const uint8_t* in,
                           uint8_t* out, int64_t blocks);
void AesHardwareCbcEncrypt(const uint8_t roundKeys[11][16], uint8_t chainBlock[16], const uint8_t* in,
                           uint8_t* out, int64_t blocks);
