// Fuzz target: the key cache, over many salts.  The input is a series of
// lookups of 9 bytes each: a control byte, then the salt.  Control bits
// 0-1 choose one of four passwords (one longer than the 127 bytes that
// count), bit 2 the input-preserving variant, bit 3 no salt, bit 4 a
// skipped lookup, bit 5 wipes the cache first, bit 6 takes the reference
// on the other AES path (hardware or tables).
//
// Every lookup is checked against a model of the cache (four entries
// replaced in turn) and against a derivation of its own: the cipher it
// sets up must decrypt like one keyed directly, a hit must derive nothing,
// a miss exactly once, and the cache must hold what the model holds.
#include <cstdio>
#include <cstring>
#include <string>

#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "fuzz_host.h"

namespace {

struct Lookup {
  std::string password;  // as it counts: at most 127 bytes
  bool hasSalt;
  uint8_t salt[8];
  bool preserve;
  bool operator==(const Lookup& o) const {
    return password == o.password && hasSalt == o.hasSalt && preserve == o.preserve &&
           (!hasSalt || memcmp(salt, o.salt, 8) == 0);
  }
};

struct Model {
  Lookup entries[kKeyCacheSize];
  bool used[kKeyCacheSize] = {};
  int next = 0;
};

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz: key cache: %s\n", what);
  __builtin_trap();
}

const std::string& Password(int index) {
  static const std::string kPasswords[4] = {
      "pw", "p\xE4ss w\xF6rd", std::string(130, 'L') + "tail",  // cut to 127 bytes
      std::string(40, 'x'),                                      // 80 + 8 bytes: the variants differ
  };
  return kPasswords[index];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost host;
  WipeKeyCache();
  Model model;
  const bool hardware = AesHardwareAvailable();
  for (size_t pos = 0; pos < size; pos += 9) {
    uint8_t control = data[pos];
    Lookup lookup;
    lookup.password = Password(control & 3).substr(0, 127);
    lookup.preserve = (control & 4) != 0;
    lookup.hasSalt = (control & 8) == 0;
    memset(lookup.salt, 0, 8);
    for (size_t i = 0; i < 8 && pos + 1 + i < size; i++) lookup.salt[i] = data[pos + 1 + i];
    bool skip = (control & 0x10) != 0;
    if (control & 0x20) {
      WipeKeyCache();
      model = Model();
    }

    AesDecryptor cached;
    uint64_t before = GetKeyDerivationCount();
    SetupDecryptionKey(&cached, Password(control & 3).c_str(), lookup.hasSalt ? lookup.salt : nullptr,
                       lookup.preserve, skip);
    uint64_t derived = GetKeyDerivationCount() - before;
    if (skip) {
      if (derived != 0) Fail("a skipped lookup derived a key");
      continue;
    }

    bool hit = false;
    for (int i = 0; i < kKeyCacheSize; i++) hit = hit || (model.used[i] && model.entries[i] == lookup);
    if (derived != (hit ? 0u : 1u)) Fail(hit ? "a hit derived a key" : "a miss did not derive once");
    if (!hit) {
      model.entries[model.next] = lookup;
      model.used[model.next] = true;
      model.next = (model.next + 1) % kKeyCacheSize;
    }
    if (GetNextCacheSlot() != model.next) Fail("the next slot differs");
    for (int i = 0; i < kKeyCacheSize; i++) {
      const KeyCacheEntry* e = GetKeyCacheEntry(i);
      if (!model.used[i]) continue;
      const Lookup& m = model.entries[i];
      if (m.password != e->password || e->hasSalt != (m.hasSalt ? 1 : 0) || e->preserveInput != m.preserve ||
          (m.hasSalt && memcmp(e->salt, m.salt, 8) != 0))
        Fail("an entry differs from the model");
    }

    // The reference: derived directly, on the other AES path when asked.
    uint8_t key[16], iv[16];
    DeriveKeyAndIv(Password(control & 3).c_str(), lookup.hasSalt ? lookup.salt : nullptr, lookup.preserve, key,
                   iv);
    bool other = (control & 0x40) != 0 && hardware;
    if (other) AesUseHardware(false);
    AesDecryptor reference;
    AesInit(&reference, kAesDecrypt, key, iv);
    uint8_t a[32], b[32];
    for (int i = 0; i < 32; i++) a[i] = b[i] = uint8_t(pos + 7 * i);
    AesDecryptInPlace(&reference, b, 32);
    if (other) AesUseHardware(true);
    AesDecryptInPlace(&cached, a, 32);
    if (memcmp(a, b, 32) != 0) Fail("the cached cipher decrypts differently");
  }
  return 0;
}
