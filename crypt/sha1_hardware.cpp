// SHA-1 compression on the processor's SHA instructions, chosen at run time
// by sha1.cpp.  Compiled with per-function target attributes so the rest of
// the program needs no global instruction-set flags.
#include "crypt/sha1_internal.h"
#include "platform/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

#if defined(__i386__)
#define ZET_SHANI __attribute__((target("sha,ssse3,sse4.1"), force_align_arg_pointer))
#else
#define ZET_SHANI __attribute__((target("sha,ssse3,sse4.1")))
#endif

bool Sha1HardwareDetect() {
  if (!OsProcessorPathsAllowed()) return false;
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool hasSsse3 = (c & (1u << 9)) != 0;
  const bool hasSse41 = (c & (1u << 19)) != 0;
  if (!hasSsse3 || !hasSse41) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & (1u << 29)) != 0;
}

// Four rounds per step.  The schedule runs in four registers, each holding
// four words with the earliest in the high lane; after round 79 they hold
// W64..W79, which is what the block is left holding when writeBack is set.
ZET_SHANI void Sha1HardwareTransform(uint32_t state[5], uint8_t* block, bool writeBack) {
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  const __m128i abcdSave = abcd;
  const __m128i eSave = e0;
  __m128i e1;

  __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), reverse);
  __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)), reverse);
  __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)), reverse);
  __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)), reverse);

  // Rounds 0-15.
  e0 = _mm_add_epi32(e0, m0);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);

  e1 = _mm_sha1nexte_epu32(e1, m1);
  e0 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
  m0 = _mm_sha1msg1_epu32(m0, m1);

  e0 = _mm_sha1nexte_epu32(e0, m2);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
  m1 = _mm_sha1msg1_epu32(m1, m2);
  m0 = _mm_xor_si128(m0, m2);

  e1 = _mm_sha1nexte_epu32(e1, m3);
  e0 = abcd;
  m0 = _mm_sha1msg2_epu32(m0, m3);
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
  m2 = _mm_sha1msg1_epu32(m2, m3);
  m1 = _mm_xor_si128(m1, m3);

  // Rounds 16-63: each step finishes the next group of schedule words.
#define ZET_SHA_STEP(ea, eb, cur, next, after, prev, f) \
  ea = _mm_sha1nexte_epu32(ea, cur);                    \
  eb = abcd;                                            \
  next = _mm_sha1msg2_epu32(next, cur);                 \
  abcd = _mm_sha1rnds4_epu32(abcd, ea, f);              \
  prev = _mm_sha1msg1_epu32(prev, cur);                 \
  after = _mm_xor_si128(after, cur);

  ZET_SHA_STEP(e0, e1, m0, m1, m2, m3, 0)  // 16-19
  ZET_SHA_STEP(e1, e0, m1, m2, m3, m0, 1)  // 20-23
  ZET_SHA_STEP(e0, e1, m2, m3, m0, m1, 1)  // 24-27
  ZET_SHA_STEP(e1, e0, m3, m0, m1, m2, 1)  // 28-31
  ZET_SHA_STEP(e0, e1, m0, m1, m2, m3, 1)  // 32-35
  ZET_SHA_STEP(e1, e0, m1, m2, m3, m0, 1)  // 36-39
  ZET_SHA_STEP(e0, e1, m2, m3, m0, m1, 2)  // 40-43
  ZET_SHA_STEP(e1, e0, m3, m0, m1, m2, 2)  // 44-47
  ZET_SHA_STEP(e0, e1, m0, m1, m2, m3, 2)  // 48-51
  ZET_SHA_STEP(e1, e0, m1, m2, m3, m0, 2)  // 52-55
  ZET_SHA_STEP(e0, e1, m2, m3, m0, m1, 2)  // 56-59
  ZET_SHA_STEP(e1, e0, m3, m0, m1, m2, 3)  // 60-63
#undef ZET_SHA_STEP

  // Rounds 64-79: the last schedule words are finished, none are started.
  e0 = _mm_sha1nexte_epu32(e0, m0);
  e1 = abcd;
  m1 = _mm_sha1msg2_epu32(m1, m0);
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
  m3 = _mm_sha1msg1_epu32(m3, m0);
  m2 = _mm_xor_si128(m2, m0);

  e1 = _mm_sha1nexte_epu32(e1, m1);
  e0 = abcd;
  m2 = _mm_sha1msg2_epu32(m2, m1);
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
  m3 = _mm_xor_si128(m3, m1);

  e0 = _mm_sha1nexte_epu32(e0, m2);
  e1 = abcd;
  m3 = _mm_sha1msg2_epu32(m3, m2);
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);

  e1 = _mm_sha1nexte_epu32(e1, m3);
  e0 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);

  e0 = _mm_sha1nexte_epu32(e0, eSave);
  abcd = _mm_add_epi32(abcd, abcdSave);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));

  if (writeBack) {
    // Word k of the block takes W(64 + k), little-endian: lane order reversed.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_shuffle_epi32(m0, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 16), _mm_shuffle_epi32(m1, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 32), _mm_shuffle_epi32(m2, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 48), _mm_shuffle_epi32(m3, 0x1B));
  }
}

#else

bool Sha1HardwareDetect() { return false; }
void Sha1HardwareTransform(uint32_t[5], uint8_t*, bool) {}

#endif
