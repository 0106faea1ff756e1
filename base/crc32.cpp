// Table-driven CRC-32.  The table path reads sixteen bytes per step
// through sixteen tables (table k advances a byte by k further zero bytes).
// On x86 processors with carry-less multiplication, long runs are folded
// 64 bytes at a time instead (128 on x86-64 processors that multiply two
// lanes at once).  Every path gives the same register as the
// byte-at-a-time rule for any split.
#include "base/crc32.h"
#include <cstring>

#include "platform/platform.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZET_CRC_FOLDING 1
#include <cpuid.h>
#include <immintrin.h>
#endif

uint32_t Crc32Table[256];

namespace {

uint32_t wideTables[16][256];

inline uint32_t ByteStep(uint32_t crc, uint8_t byte) { return Crc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

#ifdef ZET_CRC_FOLDING

// 0 unknown, 1 available, 2 not available or not allowed.
int foldingState = 0;

bool FoldingAvailable() {
  if (foldingState == 0) {
    unsigned a, b, c, d;
    bool has = OsProcessorPathsAllowed() && __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 1)) != 0 &&
               (d & (1u << 26)) != 0;
    foldingState = has ? 1 : 2;
  }
  return foldingState == 1;
}

// Folding constants of the reflected polynomial, each x^n mod P bit-reflected
// and shifted left by one: fold by 64 bytes (n = 544, 480), by 16 bytes
// (n = 160, 96), 64 to 32 bits (n = 64); then the Barrett constants
// floor(x^64 / P) and P itself, both reflected.
const uint64_t foldBy4Low = 0x154442bd4ull, foldBy4High = 0x1c6e41596ull;
const uint64_t foldBy1Low = 0x1751997d0ull, foldBy1High = 0x0ccaa009eull;
const uint64_t fold64 = 0x163cd6124ull;
const uint64_t barrettMu = 0x1f7011641ull, barrettPoly = 0x1db710641ull;

// 32-bit Windows keeps only 4-byte stack alignment; vector locals need 16.
#if defined(__i386__)
#define ZET_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define ZET_ALIGN_STACK
#endif

// Multiplies the low and high halves of x by the two halves of k and adds
// the next 16 bytes: one 128-bit lane moved forward by the distance k holds.
__attribute__((target("sse2,pclmul"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The lane x, which stands for the bytes before in, then size more bytes
// at in (a multiple of 16), down to the 32-bit register.
__attribute__((target("sse2,pclmul"))) inline uint32_t FinishFolding(__m128i x, const __m128i* in, size_t size) {
  __m128i k = _mm_set_epi64x(int64_t(foldBy1High), int64_t(foldBy1Low));
  for (; size >= 16; size -= 16, in++) x = Fold(x, k, _mm_loadu_si128(in));
  // 128 bits to 64: the low half moves forward by 64 bits onto the high.
  __m128i mask32 = _mm_set_epi32(0, -1, 0, -1);
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k, 0x10));
  // 64 bits to 32.
  __m128i k5 = _mm_set_epi64x(0, int64_t(fold64));
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k5, 0x00));
  // Barrett reduction to the 32-bit register.
  __m128i barrett = _mm_set_epi64x(int64_t(barrettMu), int64_t(barrettPoly));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
  x = _mm_xor_si128(x, t);
  return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

// Contract: size is at least 64 and a multiple of 16.  Returns the register
// after all size bytes, as the byte rule would.
__attribute__((target("sse2,pclmul"))) ZET_ALIGN_STACK uint32_t FoldingUpdate(uint32_t crc, const uint8_t* p,
                                                                              size_t size) {
  const __m128i* in = reinterpret_cast<const __m128i*>(p);
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(in), _mm_cvtsi32_si128(int(crc)));
  __m128i x1 = _mm_loadu_si128(in + 1);
  __m128i x2 = _mm_loadu_si128(in + 2);
  __m128i x3 = _mm_loadu_si128(in + 3);
  in += 4;
  size -= 64;
  // Four lanes, each moved 64 bytes forward per step.
  __m128i k = _mm_set_epi64x(int64_t(foldBy4High), int64_t(foldBy4Low));
  for (; size >= 64; size -= 64, in += 4) {
    x0 = Fold(x0, k, _mm_loadu_si128(in));
    x1 = Fold(x1, k, _mm_loadu_si128(in + 1));
    x2 = Fold(x2, k, _mm_loadu_si128(in + 2));
    x3 = Fold(x3, k, _mm_loadu_si128(in + 3));
  }
  // The four lanes into one, then the remaining 16-byte blocks.
  k = _mm_set_epi64x(int64_t(foldBy1High), int64_t(foldBy1Low));
  __m128i x = Fold(x0, k, x1);
  x = Fold(x, k, x2);
  x = Fold(x, k, x3);
  return FinishFolding(x, in, size);
}

#if defined(__x86_64__)
#define ZET_CRC_WIDE 1

// The same folding on 256-bit registers, each of two 128-bit lanes, where
// the processor multiplies both lanes at once (and the system keeps the
// wide registers): four registers, 128 bytes a step.  Constants as above:
// fold by 128 bytes (n = 1056, 992) and by 32 bytes (n = 288, 224).
const uint64_t foldBy128Low = 0x1e88ef372ull, foldBy128High = 0x14a7fe880ull;
const uint64_t foldBy32Low = 0x0f1da05aaull, foldBy32High = 0x15a546366ull;

// 0 unknown, 1 available, 2 not available or not allowed.
int wideState = 0;

bool WideAvailable() {
  if (wideState == 0) {
    unsigned a, b, c, d;
    bool has = FoldingAvailable() && __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 27)) != 0 &&
               (c & (1u << 28)) != 0;  // the system saves the registers; AVX
    if (has) {
      unsigned low, high;
      __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
      has = (low & 6) == 6 && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 5)) != 0 &&
            (c & (1u << 10)) != 0;  // AVX2, 256-bit carry-less multiplication
    }
    wideState = has ? 1 : 2;
  }
  return wideState == 1;
}

__attribute__((target("avx2,vpclmulqdq,pclmul"))) inline __m256i Fold256(__m256i x, __m256i k, __m256i next) {
  __m256i low = _mm256_clmulepi64_epi128(x, k, 0x00);
  __m256i high = _mm256_clmulepi64_epi128(x, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

// Contract: size is at least 128 and a multiple of 16.
__attribute__((target("avx2,vpclmulqdq,pclmul"))) uint32_t WideFoldingUpdate(uint32_t crc, const uint8_t* p,
                                                                             size_t size) {
  const __m256i* in = reinterpret_cast<const __m256i*>(p);
  __m256i first = _mm256_inserti128_si256(_mm256_setzero_si256(), _mm_cvtsi32_si128(int(crc)), 0);
  __m256i x0 = _mm256_xor_si256(_mm256_loadu_si256(in), first);
  __m256i x1 = _mm256_loadu_si256(in + 1);
  __m256i x2 = _mm256_loadu_si256(in + 2);
  __m256i x3 = _mm256_loadu_si256(in + 3);
  in += 4;
  size -= 128;
  __m256i k = _mm256_set_epi64x(int64_t(foldBy128High), int64_t(foldBy128Low), int64_t(foldBy128High),
                                int64_t(foldBy128Low));
  for (; size >= 128; size -= 128, in += 4) {
    x0 = Fold256(x0, k, _mm256_loadu_si256(in));
    x1 = Fold256(x1, k, _mm256_loadu_si256(in + 1));
    x2 = Fold256(x2, k, _mm256_loadu_si256(in + 2));
    x3 = Fold256(x3, k, _mm256_loadu_si256(in + 3));
  }
  // The four registers into one, then the remaining 32-byte blocks.
  k = _mm256_set_epi64x(int64_t(foldBy32High), int64_t(foldBy32Low), int64_t(foldBy32High), int64_t(foldBy32Low));
  __m256i x = Fold256(x0, k, x1);
  x = Fold256(x, k, x2);
  x = Fold256(x, k, x3);
  for (; size >= 32; size -= 32, in++) x = Fold256(x, k, _mm256_loadu_si256(in));
  // The low lane (the earlier bytes) 16 bytes forward onto the high one.
  __m128i k16 = _mm_set_epi64x(int64_t(foldBy1High), int64_t(foldBy1Low));
  __m128i lane = Fold(_mm256_castsi256_si128(x), k16, _mm256_extracti128_si256(x, 1));
  return FinishFolding(lane, reinterpret_cast<const __m128i*>(in), size);
}
#endif

#endif

}  // namespace

bool Crc32FoldingAvailable() {
#ifdef ZET_CRC_WIDE
  WideAvailable();  // settled here too, before threads share the checks
#endif
#ifdef ZET_CRC_FOLDING
  return FoldingAvailable();
#else
  return false;
#endif
}

void Crc32AllowFolding(bool allow) {
#ifdef ZET_CRC_FOLDING
  foldingState = allow ? 0 : 2;
#endif
  Crc32AllowWideFolding(allow);
}

void Crc32AllowWideFolding(bool allow) {
#ifdef ZET_CRC_WIDE
  wideState = allow ? 0 : 2;
#endif
  (void)allow;
}

void BuildCrc32Table() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    wideTables[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; i++)
    for (int k = 1; k < 16; k++)
      wideTables[k][i] = wideTables[0][wideTables[k - 1][i] & 0xFF] ^ (wideTables[k - 1][i] >> 8);
  // The public table last: a non-zero entry 1 means every table is ready.
  memcpy(Crc32Table, wideTables[0], sizeof(Crc32Table));
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  if (Crc32Table[1] == 0) BuildCrc32Table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef ZET_CRC_FOLDING
  if (size >= 256 && FoldingAvailable()) {
    size_t run = size & ~size_t(15);
#ifdef ZET_CRC_WIDE
    crc = WideAvailable() ? WideFoldingUpdate(crc, p, run) : FoldingUpdate(crc, p, run);
#else
    crc = FoldingUpdate(crc, p, run);
#endif
    p += run;
    size -= run;
  }
#endif
  // Single bytes up to an 8-byte boundary.
  for (; size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; size--) crc = ByteStep(crc, *p++);
  // Sixteen bytes per step: the register absorbs the first word, and each
  // byte is advanced by the number of bytes that still follow it.
  const uint32_t(*t)[256] = wideTables;
  for (; size >= 16; size -= 16, p += 16) {
    uint32_t a = crc ^ LoadLe32(p);
    uint32_t b = LoadLe32(p + 4);
    uint32_t c = LoadLe32(p + 8);
    uint32_t d = LoadLe32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  if (size >= 8) {
    uint32_t a = crc ^ LoadLe32(p);
    uint32_t b = LoadLe32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
          t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    size -= 8;
    p += 8;
  }
  for (; size > 0; size--) crc = ByteStep(crc, *p++);
  return crc;
}

uint32_t Crc32Of(const void* data, size_t size) { return ~Crc32Update(0xFFFFFFFFu, data, size); }
