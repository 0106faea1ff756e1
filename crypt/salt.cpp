/*
 * Builds each salt by SHA-1 over a seed of the previous digest, a call counter, several clock
 * readings and stack and heap addresses; the new digest is chained into saltPool for the next
 * call, and its first 8 bytes become the salt.
 */
#include "crypt/salt.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "crypt/sha1.h"
#include "platform/platform.h"

namespace {
uint64_t saltCounter = 0;
uint32_t saltPool[5];  // the previous digest, chained into the next one
}  // namespace

void MakeSalt(uint8_t salt[8]) {
  struct Seed {
    uint32_t pool[5];
    uint64_t counter;
    uint64_t fileTime;
    uint32_t tick;
    uint64_t clockTicks;
    uint64_t timeNow;
    uintptr_t stackAddress;
    uintptr_t heapAddress;
  } seed;
  // Zeroing first gives the padding bytes between fields a defined value, since the whole struct
  // is hashed.
  memset(&seed, 0, sizeof(seed));
  memcpy(seed.pool, saltPool, sizeof(saltPool));
  seed.counter = ++saltCounter;
  seed.fileTime = OsCurrentFileTime();
  seed.tick = OsTickCount();
  seed.clockTicks = uint64_t(clock());
  seed.timeNow = uint64_t(time(nullptr));
  seed.stackAddress = reinterpret_cast<uintptr_t>(&seed);
  void* block = malloc(16);
  // Only the address is used as seed material; the block is freed at once.
  seed.heapAddress = reinterpret_cast<uintptr_t>(block);
  free(block);

  Sha1Context context;
  Sha1Init(&context);
  Sha1Update(&context, reinterpret_cast<const uint8_t*>(&seed), sizeof(seed));
  uint32_t digest[5];
  Sha1Final(&context, digest, true);
  memcpy(saltPool, digest, sizeof(saltPool));
  uint8_t bytes[20];
  Sha1DigestBytes(digest, bytes);
  memcpy(salt, bytes, 8);
}
