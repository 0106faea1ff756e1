// Key and IV derivation from a password and an 8-byte salt, with the
// process-wide key cache.
//
// The derivation hashes the password (as UTF-16 little-endian units) and the
// salt 262144 times with a counter into one SHA-1 computation; the IV is
// taken from 16 intermediate digests and the key from the final one.  The
// preserveInput flag picks the SHA-1 variant (crypt/sha1.h): archives of
// unpack version 29 use false, version 36 uses true.  Both give the same
// result while the hash input (2 bytes per password unit, plus 8 for the
// salt) is at most 64 bytes, and different results above that.
//
// Reader side: SetupDecryptionKey before each encrypted header (salt in
// front of the header, preserveInput = encryption version >= 36) and when an
// encrypted entry's data is opened (salt of the file header when its flag
// 0x0400 is set, preserveInput = unpack version >= 36, skip = unpack version
// below 29).
//
// Writer side: DeriveKeyAndIv gives the same key and vector without touching
// the cache.  Use a fresh salt from MakeSalt (crypt/salt.h) per entry (stored
// in the file header with flag 0x0400) and per encrypted header (stored in the
// 8 bytes in front of it); write unpack version 29 with preserveInput false or 36 with
// preserveInput true, and pass the same password bytes the reader will be
// given (ANSI code page, at most 127 bytes).  Then encrypt with
// AesEncryptorInit(key, iv) + AesCbcEncrypt, data padded to a multiple of 16.
#pragma once
#include <cstdint>
#include "crypt/aes.h"
#include "platform/platform.h"

// password: ANSI byte string of at most 127 bytes (longer ones are cut at
// 127).  Does nothing when the password is empty or skip is true.
void SetupDecryptionKey(AesDecryptor* aes, const char* password, const uint8_t* salt,
                        bool preserveInput, bool skip);

// The derivation alone, without the cache.  salt may be null (no salt).
// password: ANSI byte string, cut at 127 bytes.
void DeriveKeyAndIv(const char* password, const uint8_t* salt, bool preserveInput, uint8_t key[16],
                    uint8_t iv[16]);
// The same from UTF-16 units (zero-terminated, at most the first 127 units
// take part), for callers that hold the password in that form.
void DeriveKeyAndIvWide(const WChar* password, const uint8_t* salt, bool preserveInput, uint8_t key[16],
                        uint8_t iv[16]);

// The cache: four entries replaced in turn, never cleared during the run.
struct KeyCacheEntry {
  uint8_t key[16];
  uint8_t iv[16];
  char password[128];
  uint8_t hasSalt;
  uint8_t salt[8];
  uint8_t preserveInput;
};
const int kKeyCacheSize = 4;

// Read access for tests and diagnostics; index 0..3.
const KeyCacheEntry* GetKeyCacheEntry(int index);
int GetNextCacheSlot();
// Number of derivations run so far in this process (cache misses of
// SetupDecryptionKey and direct DeriveKeyAndIv calls alike).
uint64_t GetKeyDerivationCount();
// Zeroes every cache entry (passwords, keys, vectors) and the slot counter.
// Called at process exit together with the zeroing of the password buffer,
// and by tests that need a known cache.
void WipeKeyCache();
