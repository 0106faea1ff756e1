// Heap memory for the system's own data.
#include "base/memory.h"
#include "platform/platform.h"

void* MemAlloc(size_t size) { return OsHeapAlloc(size); }

void MemFree(void* pointer) {
  if (pointer != nullptr) OsHeapFree(pointer);
}

void* MemRealloc(void* pointer, size_t size) {
  return pointer != nullptr ? OsHeapRealloc(pointer, size) : MemAlloc(size);
}
