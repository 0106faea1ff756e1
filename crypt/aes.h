// AES-128 in CBC mode: the decryptor the reader uses for headers and packed
// data, and the encryptor the archive writer uses.
#pragma once
#include <cstddef>
#include <cstdint>

struct AesDecryptor {
  AesDecryptor();  // builds the process-wide tables on first use; sets no key
  int32_t direction = 0;
  uint8_t chainBlock[16] = {};
  uint8_t roundKeys[11][16] = {};
};

void AesInit(AesDecryptor* aes, int direction, const uint8_t key[16], const uint8_t iv[16]);
void AesDecryptBlock(AesDecryptor* aes, const uint8_t in[16], uint8_t out[16]);
int64_t AesCbcDecrypt(AesDecryptor* aes, const uint8_t* in, int64_t count, uint8_t* out);
int64_t AesDecryptInPlace(AesDecryptor* aes, uint8_t* buffer, int64_t count);
