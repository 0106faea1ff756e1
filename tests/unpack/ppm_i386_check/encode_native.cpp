// Native helper: packs a file with the writer's PPM encoder (order and
// megabytes from the command line) to stdout.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pack/ppm_encoder.h"

void* MemAlloc(size_t n) { return malloc(n); }
void MemFree(void* p) { free(p); }
void* MemAllocLarge(size_t n, bool cleared) {
  void* p = malloc(n);
  if (p != nullptr && cleared) memset(p, 0, n);
  return p;
}
void MemFreeLarge(void* p, size_t) { free(p); }
[[noreturn]] void OutOfMemory() { abort(); }

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  FILE* f = fopen(argv[1], "rb");
  if (!f) return 2;
  std::vector<uint8_t> data;
  int c;
  while ((c = fgetc(f)) != EOF) data.push_back(uint8_t(c));
  fclose(f);
  PpmOptions o;
  o.order = atoi(argv[2]);
  o.memoryMegabytes = atoi(argv[3]);
  PpmEncoder e(o);
  std::vector<uint8_t> packed;
  if (!e.Compress(data.data(), data.size(), &packed)) return 1;
  fwrite(packed.data(), 1, packed.size(), stdout);
  return 0;
}
