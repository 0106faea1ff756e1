// Freestanding i386 decoder for run.sh: packed PPM block on stdin, decoded
// bytes on stdout; exit code 0 at the end command, 2 when the block does not
// start, 3 on damaged data.  Memory comes from a static pool.
#include <stddef.h>
#include <new>
#include "unpack/ppm_decoder.h"
extern "C" {
// Issues a Linux i386 system call through int 0x80: number in eax, arguments in ebx, ecx and edx,
// result back in eax; this file uses 1 (exit), 3 (read) and 4 (write).
static int sys3(int n, int a, int b, int c) { int r; __asm__ volatile("int $0x80" : "=a"(r) : "a"(n), "b"(a), "c"(b), "d"(c) : "memory"); return r; }
void* memset(void* d, int v, size_t n) { unsigned char* p = (unsigned char*)d; while (n--) *p++ = (unsigned char)v; return d; }
void* memcpy(void* d, const void* s, size_t n) { unsigned char* p = (unsigned char*)d; const unsigned char* q = (const unsigned char*)s; while (n--) *p++ = *q++; return d; }
// Copies backwards when the destination lies above the source, so overlapping bytes are read
// before they are overwritten.
void* memmove(void* d, const void* s, size_t n) { unsigned char* p = (unsigned char*)d; const unsigned char* q = (const unsigned char*)s; if (p < q) while (n--) *p++ = *q++; else { p += n; q += n; while (n--) *--p = *--q; } return d; }
}
static unsigned char pool[300u << 20] __attribute__((aligned(16)));
static size_t used;
// Bump allocator: each request is rounded up to 16 bytes (20 becomes 32), keeping every block
// 16-aligned, and 0 comes back once the pool is spent; freeing returns nothing.
void* MemAlloc(size_t n) { n = (n + 15) & ~size_t(15); if (used + n > sizeof(pool)) return 0; void* p = pool + used; used += n; return p; }
void MemFree(void*) {}
void* MemAllocLarge(size_t n, bool cleared) { void* p = MemAlloc(n); if (p && cleared) memset(p, 0, n); return p; }
void MemFreeLarge(void*, size_t) {}
// Exits with status 8 at once.
[[noreturn]] void OutOfMemory() { sys3(1, 8, 0, 0); for (;;) {} }
static unsigned char in[4u << 20]; static size_t inSize, inPos;
static unsigned char out[1 << 16]; static size_t outN;
// Past the end of input every read yields 0.
static uint8_t Rd(void*) { return inPos < inSize ? in[inPos++] : 0; }
// Output is written to stdout each time the 64 KiB buffer fills.
static void Put(int c) { out[outN++] = (unsigned char)c; if (outN == sizeof(out)) { sys3(4, 1, (int)out, (int)outN); outN = 0; } }
alignas(16) static unsigned char modelBuf[sizeof(PpmDecoder)];
extern "C" void start_c() {
  // Reads stdin until read returns 0 or an error, or the buffer is full.
  int r; while ((r = sys3(3, 0, (int)(in + inSize), (int)(sizeof(in) - inSize))) > 0) inSize += r;
  PpmDecoder& model = *new (modelBuf) PpmDecoder;
  PpmByteSource s; s.read = Rd; s.context = 0; int esc = 2;
  int code = 0;
  // After the escape character, command 2 ends, a negative value is damage, and any other command
  // writes the escape character itself.
  if (!model.StartPpmBlock(s, &esc)) code = 2;
  else for (;;) { int c = model.DecodeChar(); if (c < 0) { code = 3; break; } if (c == esc) { int k = model.DecodeChar(); if (k == 2) break; if (k < 0) { code = 3; break; } } Put(c); }
  if (outN) sys3(4, 1, (int)out, (int)outN);
  sys3(1, code, 0, 0);
}
// Aligns the stack to 16 bytes before entering C; start_c ends by exiting, so it never returns
// here.
__asm__(".globl _start\n_start:\n and $-16, %esp\n call start_c\n");
