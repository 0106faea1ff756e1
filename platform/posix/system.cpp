// Heap, environment, process and message boxes on Linux.
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/platform.h"

// Large blocks (the LZ window, the PPM model) are aligned to 2 MB and
// offered to the kernel as huge-page candidates: the decoders touch them at
// random, and with 4 KB pages most of their time went to page faults.
void* OsHeapAlloc(size_t size) {
  const size_t kHuge = size_t(2) << 20;
  if (size < kHuge) return malloc(size ? size : 1);
  size_t rounded = (size + kHuge - 1) & ~(kHuge - 1);
  void* p = aligned_alloc(kHuge, rounded);
  if (p) madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}
void OsHeapFree(void* pointer) { free(pointer); }
void* OsHeapRealloc(void* pointer, size_t size) { return realloc(pointer, size ? size : 1); }

uint32_t OsGetProgramPath(char* out, uint32_t size) {
  if (size == 0) return 0;
  ssize_t n = readlink("/proc/self/exe", out, size);
  if (n <= 0 || size_t(n) >= size) return 0;
  out[n] = 0;
  return uint32_t(n);
}

uint32_t OsGetEnvironmentVariable(const char* name, char* out, uint32_t size) {
  const char* value = getenv(name);
  if (value == nullptr) {
    OsSetLastError(203);  // environment variable not found
    return 0;
  }
  uint32_t length = uint32_t(strlen(value));
  if (length + 1 > size) return length + 1;
  memcpy(out, value, length + 1);
  return length;
}

bool OsSetEnvironmentVariable(const char* name, const char* value) {
  return (value == nullptr ? unsetenv(name) : setenv(name, value, 1)) == 0;
}

void OsExitProcess(int code) {
  fflush(nullptr);
  _exit(code);
}

void OsSetMessageOwner(void*) {}

// No window system: the text goes to the error stream and the answer is
// the negative one the box offers.
int OsMessageBox(const char* text, const char* caption, uint32_t style) {
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  switch (style & 0x0F) {
    case OsMbYesNo: return OsIdNo;
    case OsMbOk: return OsIdOk;
    default: return OsIdCancel;
  }
}

bool OsProcessorPathsAllowed() { return !OsHardwarePathsOff(); }
