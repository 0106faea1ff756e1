// AES-128 in CBC mode: the decryptor the reader uses for headers and packed
// data, and the encryptor the archive writer uses.  Both share the key
// schedule and the process-wide tables; the block work runs on AES-NI when
// the processor has it and on lookup tables otherwise, with identical results.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int32_t { kAesEncrypt = 0, kAesDecrypt = 1 };

struct AesDecryptor {
  AesDecryptor();  // builds the process-wide tables on first use; sets no key
  int32_t direction = 0;
  uint8_t chainBlock[16] = {};
  // Round keys 1..9 are stored after InvMixColumns when direction is
  // kAesDecrypt (the equivalent inverse cipher).
  uint8_t roundKeys[11][16] = {};
};

// direction kAesDecrypt (1) is the one the reader uses; kAesEncrypt (0) keeps
// the plain schedule (AesEncryptor below is the writer's form).
void AesInit(AesDecryptor* aes, int direction, const uint8_t key[16], const uint8_t iv[16]);
// One block of the inverse cipher; out may equal in.
void AesDecryptBlock(AesDecryptor* aes, const uint8_t in[16], uint8_t out[16]);
// CBC decryption of count / 16 whole blocks (trailing bytes are not touched);
// out may equal in.  The chaining value carries over to the next call, so a
// stream may be decrypted in pieces of any multiple of 16 bytes.  Returns the
// number of bytes decrypted; 0 for a null input or a count of 0 or less.
int64_t AesCbcDecrypt(AesDecryptor* aes, const uint8_t* in, int64_t count, uint8_t* out);
int64_t AesDecryptInPlace(AesDecryptor* aes, uint8_t* buffer, int64_t count);

// The writer's cipher: AES-128 CBC encryption with the same key schedule.
// Encrypt each entry (or header) with a fresh AesEncryptorInit from the key
// and vector of DeriveKeyAndIv (crypt/key_derivation.h).
struct AesEncryptor {
  AesEncryptor();  // builds the process-wide tables on first use; sets no key
  uint8_t chainBlock[16] = {};
  uint8_t roundKeys[11][16] = {};
};

void AesEncryptorInit(AesEncryptor* aes, const uint8_t key[16], const uint8_t iv[16]);
void AesEncryptBlock(AesEncryptor* aes, const uint8_t in[16], uint8_t out[16]);
// CBC encryption of count / 16 whole blocks, the chaining value carried over
// between calls; out may equal in.  Returns the number of bytes encrypted.
// The caller pads the last piece to a multiple of 16 (zero bytes serve: the
// reader stops decoding at the entry's unpacked size and skips header
// padding by position).
int64_t AesCbcEncrypt(AesEncryptor* aes, const uint8_t* in, int64_t count, uint8_t* out);

// Processor support for the AES instructions, detected once.
bool AesHardwareAvailable();
// Turns the hardware path on or off (it is on when available); returns the
// previous setting.  For tests and benchmarks that compare the two paths.
bool AesUseHardware(bool enable);
