#include "crypt/key_derivation.h"

#include <cstring>

#include "base/code_page.h"
#include "crypt/secure_zero.h"
#include "crypt/sha1.h"

namespace {

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzing builds: 16 rounds, so that inputs with many salts stay fast.  The
// keys differ from the real ones; archives encrypted by a fuzzing build's
// writer are read back by the same build only.
const uint32_t kIterations = 0x10;
#else
const uint32_t kIterations = 0x40000;
#endif
const uint32_t kIvStep = kIterations / 16;
const int kMaxUnits = 127;
static_assert(kIterations / kIvStep == 16, "one vector byte per step");

struct KeyCache {
  KeyCacheEntry entries[kKeyCacheSize];
  int nextCacheSlot;
};
KeyCache keyCache;
uint64_t derivationCount = 0;

// Copies at most 127 bytes of password into a 128-byte terminated buffer.
void CopyPassword(const char* password, char out[128]) {
  size_t n = 0;
  while (n < 127 && password[n] != 0) {
    out[n] = password[n];
    n++;
  }
  memset(out + n, 0, 128 - n);
}

// raw: the hash input, 2 bytes per unit plus the salt; it is fed again on
// every iteration, so with preserveInput false the overwritten blocks of the
// previous iteration are what the next one hashes.
void Derive(uint8_t* raw, size_t length, bool preserveInput, uint8_t key[16], uint8_t iv[16]) {
  Sha1Context context;
  Sha1Init(&context);
  uint32_t digest[5];
  for (uint32_t i = 0; i < kIterations; i++) {
    Sha1Update(&context, raw, length, preserveInput);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    Sha1Update(&context, counter, 3, preserveInput);
    if (i % kIvStep == 0) {
      Sha1Context copy = context;
      Sha1Final(&copy, digest, preserveInput);
      iv[i / kIvStep] = uint8_t(digest[4]);
    }
  }
  Sha1Final(&context, digest, preserveInput);
  // Each of the first four words gives its bytes lowest first.
  for (int k = 0; k < 4; k++) {
    for (int b = 0; b < 4; b++) key[4 * k + b] = uint8_t(digest[k] >> (8 * b));
  }
  SecureZero(digest, sizeof(digest));
}

void DeriveFromUnits(const WChar* wide, const uint8_t* salt, bool preserveInput, uint8_t key[16],
                     uint8_t iv[16]) {
  size_t units = 0;
  while (units < kMaxUnits && wide[units] != 0) units++;
  uint8_t raw[kMaxUnits * 2 + 8];
  WideToLeBytes(wide, raw, units);
  size_t length = units * 2;
  if (salt != nullptr) {
    memcpy(raw + length, salt, 8);
    length += 8;
  }
  Derive(raw, length, preserveInput, key, iv);
  derivationCount++;
  SecureZero(raw, sizeof(raw));
}

}  // namespace

void DeriveKeyAndIvWide(const WChar* password, const uint8_t* salt, bool preserveInput, uint8_t key[16],
                        uint8_t iv[16]) {
  DeriveFromUnits(password, salt, preserveInput, key, iv);
}

void DeriveKeyAndIv(const char* password, const uint8_t* salt, bool preserveInput, uint8_t key[16],
                    uint8_t iv[16]) {
  char bounded[128];
  CopyPassword(password, bounded);
  // Unit 127 always ends the string, so at most 127 units take part.
  WChar wide[kMaxUnits + 1];
  memset(wide, 0, sizeof(wide));
  AnsiToWide(bounded, wide, kMaxUnits + 1);
  wide[kMaxUnits] = 0;
  DeriveFromUnits(wide, salt, preserveInput, key, iv);
  SecureZero(wide, sizeof(wide));
  SecureZero(bounded, sizeof(bounded));
}

void SetupDecryptionKey(AesDecryptor* aes, const char* password, const uint8_t* salt, bool preserveInput,
                        bool skip) {
  if (password == nullptr || password[0] == 0 || skip) return;
  char bounded[128];
  CopyPassword(password, bounded);

  uint8_t key[16];
  uint8_t iv[16];
  bool found = false;
  for (int n = 0; n < kKeyCacheSize && !found; n++) {
    const KeyCacheEntry& e = keyCache.entries[n];
    const bool saltAgrees =
        salt == nullptr ? e.hasSalt == 0 : (e.hasSalt == 1 && memcmp(e.salt, salt, 8) == 0);
    if (saltAgrees && e.preserveInput == uint8_t(preserveInput) && strcmp(e.password, bounded) == 0) {
      memcpy(key, e.key, 16);
      memcpy(iv, e.iv, 16);
      found = true;
    }
  }
  if (!found) {
    DeriveKeyAndIv(bounded, salt, preserveInput, key, iv);
    KeyCacheEntry& e = keyCache.entries[keyCache.nextCacheSlot];
    memcpy(e.password, bounded, 128);
    e.hasSalt = salt != nullptr ? 1 : 0;
    if (salt != nullptr) {
      memcpy(e.salt, salt, 8);
    } else {
      memset(e.salt, 0, 8);
    }
    e.preserveInput = uint8_t(preserveInput);
    memcpy(e.key, key, 16);
    memcpy(e.iv, iv, 16);
    keyCache.nextCacheSlot = (keyCache.nextCacheSlot + 1) % kKeyCacheSize;
  }
  AesInit(aes, kAesDecrypt, key, iv);
  SecureZero(key, sizeof(key));
  SecureZero(iv, sizeof(iv));
  SecureZero(bounded, sizeof(bounded));
}

const KeyCacheEntry* GetKeyCacheEntry(int index) {
  if (index < 0 || index >= kKeyCacheSize) return nullptr;
  return &keyCache.entries[index];
}

int GetNextCacheSlot() { return keyCache.nextCacheSlot; }

uint64_t GetKeyDerivationCount() { return derivationCount; }

void WipeKeyCache() { SecureZero(&keyCache, sizeof(keyCache)); }
