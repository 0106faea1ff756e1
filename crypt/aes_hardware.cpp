// AES-NI form of the CBC loops.  Compiled with per-function target
// attributes so the rest of the program needs no global -maes; only called
// after cpuid has shown the instructions.
#include "crypt/aes_internal.h"
#include "platform/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

// On 32-bit Windows the stack is only 4-byte aligned at entry; realign it so
// spilled 128-bit values are safe there.
#if defined(__i386__)
#define ZET_AESNI __attribute__((target("aes,sse2"), force_align_arg_pointer))
#else
#define ZET_AESNI __attribute__((target("aes,sse2")))
#endif

bool AesHardwareDetect() {
  if (!OsProcessorPathsAllowed()) return false;
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool hasAes = (c & (1u << 25)) != 0;
  const bool hasSse2 = (d & (1u << 26)) != 0;
  return hasAes && hasSse2;
}

ZET_AESNI void AesHardwareCbcDecrypt(const uint8_t roundKeys[11][16], uint8_t chainBlock[16],
                                     const uint8_t* in, uint8_t* out, int64_t blocks) {
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chainBlock));

  // Four blocks at a time: CBC decryption is parallel, and interleaving hides
  // the latency of the round instruction.  Every input block is loaded before
  // any output is stored, so in-place work is safe.
  while (blocks >= 4) {
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    const __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
    __m128i s0 = _mm_xor_si128(c0, k[10]);
    __m128i s1 = _mm_xor_si128(c1, k[10]);
    __m128i s2 = _mm_xor_si128(c2, k[10]);
    __m128i s3 = _mm_xor_si128(c3, k[10]);
    for (int r = 9; r >= 1; r--) {
      s0 = _mm_aesdec_si128(s0, k[r]);
      s1 = _mm_aesdec_si128(s1, k[r]);
      s2 = _mm_aesdec_si128(s2, k[r]);
      s3 = _mm_aesdec_si128(s3, k[r]);
    }
    s0 = _mm_xor_si128(_mm_aesdeclast_si128(s0, k[0]), chain);
    s1 = _mm_xor_si128(_mm_aesdeclast_si128(s1, k[0]), c0);
    s2 = _mm_xor_si128(_mm_aesdeclast_si128(s2, k[0]), c1);
    s3 = _mm_xor_si128(_mm_aesdeclast_si128(s3, k[0]), c2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), s1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), s2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), s3);
    chain = c3;
    in += 64;
    out += 64;
    blocks -= 4;
  }
  while (blocks > 0) {
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i s0 = _mm_xor_si128(c0, k[10]);
    for (int r = 9; r >= 1; r--) s0 = _mm_aesdec_si128(s0, k[r]);
    s0 = _mm_xor_si128(_mm_aesdeclast_si128(s0, k[0]), chain);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), s0);
    chain = c0;
    in += 16;
    out += 16;
    blocks--;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chainBlock), chain);
}

ZET_AESNI void AesHardwareCbcEncrypt(const uint8_t roundKeys[11][16], uint8_t chainBlock[16],
                                     const uint8_t* in, uint8_t* out, int64_t blocks) {
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chainBlock));
  // CBC encryption is serial: each block needs the previous ciphertext.
  for (; blocks > 0; blocks--, in += 16, out += 16) {
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), chain);
    s = _mm_xor_si128(s, k[0]);
    for (int r = 1; r <= 9; r++) s = _mm_aesenc_si128(s, k[r]);
    chain = _mm_aesenclast_si128(s, k[10]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chain);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chainBlock), chain);
}

#else

bool AesHardwareDetect() { return false; }
void AesHardwareCbcDecrypt(const uint8_t[11][16], uint8_t[16], const uint8_t*, uint8_t*, int64_t) {}
void AesHardwareCbcEncrypt(const uint8_t[11][16], uint8_t[16], const uint8_t*, uint8_t*, int64_t) {}

#endif
