// Heap memory for the system's own data.
#include "base/memory.h"

#include <cstring>

#include "platform/platform.h"

void* MemAlloc(size_t size) { return OsHeapAlloc(size); }

void MemFree(void* pointer) {
  if (pointer != nullptr) OsHeapFree(pointer);
}

void* MemRealloc(void* pointer, size_t size) {
  return pointer != nullptr ? OsHeapRealloc(pointer, size) : MemAlloc(size);
}

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION

namespace {

// Enough for two decoders alive at once (an entry's and a service
// record's), each with its window, machine memory and model memory.
struct SpareBlock {
  void* block;
  size_t size;
};
SpareBlock spareBlocks[8];

}  // namespace

// Every block is handed out cleared, kept or new, so that what one input
// left in it (or the heap's fill pattern) never steers the next.
void* MemAllocLarge(size_t size, bool) {
  void* block = nullptr;
  for (SpareBlock& spare : spareBlocks) {
    if (spare.block != nullptr && spare.size == size) {
      block = spare.block;
      spare.block = nullptr;
      break;
    }
  }
  if (block == nullptr) block = MemAlloc(size);
  if (block != nullptr) memset(block, 0, size);
  return block;
}

void MemFreeLarge(void* block, size_t size) {
  if (block == nullptr) return;
  for (SpareBlock& spare : spareBlocks) {
    if (spare.block == nullptr) {
      spare.block = block;
      spare.size = size;
      return;
    }
  }
  MemFree(block);
}

#else

void* MemAllocLarge(size_t size, bool cleared) {
  void* block = MemAlloc(size);
  if (block != nullptr && cleared) memset(block, 0, size);
  return block;
}

void MemFreeLarge(void* block, size_t) { MemFree(block); }

#endif
