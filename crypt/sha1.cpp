#include "crypt/sha1.h"

#include <cstring>

#include "crypt/sha1_internal.h"

namespace {

// 0 not yet looked at, 1 portable code, 2 the processor's SHA instructions.
int sha1Path = 0;
bool sha1HardwareAvailable = false;

void ChoosePath() {
  sha1HardwareAvailable = Sha1HardwareDetect();
  sha1Path = sha1HardwareAvailable ? 2 : 1;
}

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The compression function.  The schedule runs in a 16-word ring w[t & 15];
// the block's word k ends up holding W(64 + k), which is what is written back
// (little-endian) into the block when the caller's block is the one in use.
// With preserveInput the ring lives in a stack copy instead (the caller's
// bytes are only read), so the write-back is simply skipped.
void PortableTransform(uint32_t state[5], uint8_t* block, bool preserveInput) {
  uint32_t w[16];
  for (int k = 0; k < 16; k++) w[k] = LoadBe32(block + 4 * k);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

#define ZET_SHA_W(t) (w[(t) & 15] = Rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define ZET_SHA_R0(v, x, y, z, u, t) u += ((x & (y ^ z)) ^ z) + w[t] + 0x5A827999u + Rol(v, 5); x = Rol(x, 30);
#define ZET_SHA_R1(v, x, y, z, u, t) u += ((x & (y ^ z)) ^ z) + ZET_SHA_W(t) + 0x5A827999u + Rol(v, 5); x = Rol(x, 30);
#define ZET_SHA_R2(v, x, y, z, u, t) u += (x ^ y ^ z) + ZET_SHA_W(t) + 0x6ED9EBA1u + Rol(v, 5); x = Rol(x, 30);
#define ZET_SHA_R3(v, x, y, z, u, t) u += (((x | y) & z) | (x & y)) + ZET_SHA_W(t) + 0x8F1BBCDCu + Rol(v, 5); x = Rol(x, 30);
#define ZET_SHA_R4(v, x, y, z, u, t) u += (x ^ y ^ z) + ZET_SHA_W(t) + 0xCA62C1D6u + Rol(v, 5); x = Rol(x, 30);

  // Five rounds per line rotate the roles of a..e back to where they began.
  ZET_SHA_R0(a, b, c, d, e, 0) ZET_SHA_R0(e, a, b, c, d, 1) ZET_SHA_R0(d, e, a, b, c, 2)
  ZET_SHA_R0(c, d, e, a, b, 3) ZET_SHA_R0(b, c, d, e, a, 4)
  ZET_SHA_R0(a, b, c, d, e, 5) ZET_SHA_R0(e, a, b, c, d, 6) ZET_SHA_R0(d, e, a, b, c, 7)
  ZET_SHA_R0(c, d, e, a, b, 8) ZET_SHA_R0(b, c, d, e, a, 9)
  ZET_SHA_R0(a, b, c, d, e, 10) ZET_SHA_R0(e, a, b, c, d, 11) ZET_SHA_R0(d, e, a, b, c, 12)
  ZET_SHA_R0(c, d, e, a, b, 13) ZET_SHA_R0(b, c, d, e, a, 14)
  ZET_SHA_R0(a, b, c, d, e, 15) ZET_SHA_R1(e, a, b, c, d, 16) ZET_SHA_R1(d, e, a, b, c, 17)
  ZET_SHA_R1(c, d, e, a, b, 18) ZET_SHA_R1(b, c, d, e, a, 19)
  ZET_SHA_R2(a, b, c, d, e, 20) ZET_SHA_R2(e, a, b, c, d, 21) ZET_SHA_R2(d, e, a, b, c, 22)
  ZET_SHA_R2(c, d, e, a, b, 23) ZET_SHA_R2(b, c, d, e, a, 24)
  ZET_SHA_R2(a, b, c, d, e, 25) ZET_SHA_R2(e, a, b, c, d, 26) ZET_SHA_R2(d, e, a, b, c, 27)
  ZET_SHA_R2(c, d, e, a, b, 28) ZET_SHA_R2(b, c, d, e, a, 29)
  ZET_SHA_R2(a, b, c, d, e, 30) ZET_SHA_R2(e, a, b, c, d, 31) ZET_SHA_R2(d, e, a, b, c, 32)
  ZET_SHA_R2(c, d, e, a, b, 33) ZET_SHA_R2(b, c, d, e, a, 34)
  ZET_SHA_R2(a, b, c, d, e, 35) ZET_SHA_R2(e, a, b, c, d, 36) ZET_SHA_R2(d, e, a, b, c, 37)
  ZET_SHA_R2(c, d, e, a, b, 38) ZET_SHA_R2(b, c, d, e, a, 39)
  ZET_SHA_R3(a, b, c, d, e, 40) ZET_SHA_R3(e, a, b, c, d, 41) ZET_SHA_R3(d, e, a, b, c, 42)
  ZET_SHA_R3(c, d, e, a, b, 43) ZET_SHA_R3(b, c, d, e, a, 44)
  ZET_SHA_R3(a, b, c, d, e, 45) ZET_SHA_R3(e, a, b, c, d, 46) ZET_SHA_R3(d, e, a, b, c, 47)
  ZET_SHA_R3(c, d, e, a, b, 48) ZET_SHA_R3(b, c, d, e, a, 49)
  ZET_SHA_R3(a, b, c, d, e, 50) ZET_SHA_R3(e, a, b, c, d, 51) ZET_SHA_R3(d, e, a, b, c, 52)
  ZET_SHA_R3(c, d, e, a, b, 53) ZET_SHA_R3(b, c, d, e, a, 54)
  ZET_SHA_R3(a, b, c, d, e, 55) ZET_SHA_R3(e, a, b, c, d, 56) ZET_SHA_R3(d, e, a, b, c, 57)
  ZET_SHA_R3(c, d, e, a, b, 58) ZET_SHA_R3(b, c, d, e, a, 59)
  ZET_SHA_R4(a, b, c, d, e, 60) ZET_SHA_R4(e, a, b, c, d, 61) ZET_SHA_R4(d, e, a, b, c, 62)
  ZET_SHA_R4(c, d, e, a, b, 63) ZET_SHA_R4(b, c, d, e, a, 64)
  ZET_SHA_R4(a, b, c, d, e, 65) ZET_SHA_R4(e, a, b, c, d, 66) ZET_SHA_R4(d, e, a, b, c, 67)
  ZET_SHA_R4(c, d, e, a, b, 68) ZET_SHA_R4(b, c, d, e, a, 69)
  ZET_SHA_R4(a, b, c, d, e, 70) ZET_SHA_R4(e, a, b, c, d, 71) ZET_SHA_R4(d, e, a, b, c, 72)
  ZET_SHA_R4(c, d, e, a, b, 73) ZET_SHA_R4(b, c, d, e, a, 74)
  ZET_SHA_R4(a, b, c, d, e, 75) ZET_SHA_R4(e, a, b, c, d, 76) ZET_SHA_R4(d, e, a, b, c, 77)
  ZET_SHA_R4(c, d, e, a, b, 78) ZET_SHA_R4(b, c, d, e, a, 79)

#undef ZET_SHA_W
#undef ZET_SHA_R0
#undef ZET_SHA_R1
#undef ZET_SHA_R2
#undef ZET_SHA_R3
#undef ZET_SHA_R4

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  if (!preserveInput) {
    for (int k = 0; k < 16; k++) StoreLe32(block + 4 * k, w[k]);
  }
}

inline void Transform(uint32_t state[5], uint8_t* block, bool preserveInput) {
  if (sha1Path == 2) {
    Sha1HardwareTransform(state, block, !preserveInput);
  } else {
    PortableTransform(state, block, preserveInput);
  }
}

}  // namespace

bool Sha1HardwareAvailable() {
  if (sha1Path == 0) ChoosePath();
  return sha1HardwareAvailable;
}

bool Sha1UseHardware(bool enable) {
  if (sha1Path == 0) ChoosePath();
  const bool previous = sha1Path == 2;
  sha1Path = enable && sha1HardwareAvailable ? 2 : 1;
  return previous;
}

void Sha1Init(Sha1Context* context) {
  if (sha1Path == 0) ChoosePath();
  context->state[0] = 0x67452301u;
  context->state[1] = 0xEFCDAB89u;
  context->state[2] = 0x98BADCFEu;
  context->state[3] = 0x10325476u;
  context->state[4] = 0xC3D2E1F0u;
  context->bitCountLow = 0;
  context->bitCountHigh = 0;
}

void Sha1Update(Sha1Context* context, uint8_t* data, size_t length, bool preserveInput) {
  size_t j = (context->bitCountLow >> 3) & 63;
  uint32_t low = context->bitCountLow + uint32_t(length << 3);
  if (low < context->bitCountLow) context->bitCountHigh++;
  context->bitCountLow = low;
  // 64-bit counts: the high word takes the bits of length above 2^29.
  context->bitCountHigh += uint32_t(uint64_t(length) >> 29);

  size_t i = 0;
  if (j + length >= 64) {
    i = 64 - j;
    memcpy(context->buffer + j, data, i);
    Transform(context->state, context->buffer, preserveInput);
    // Full blocks are hashed where they lie; without preserveInput each one
    // is left holding its schedule words W64..W79.
    for (; i + 63 < length; i += 64) Transform(context->state, data + i, preserveInput);
    j = 0;
  }
  if (i < length) memcpy(context->buffer + j, data + i, length - i);
}

void Sha1Update(Sha1Context* context, const uint8_t* data, size_t length) {
  // With preserveInput true the transform only reads the block.
  Sha1Update(context, const_cast<uint8_t*>(data), length, true);
}

void Sha1Final(Sha1Context* context, uint32_t digest[5], bool preserveInput) {
  uint8_t count[8];
  StoreBe32(count, context->bitCountHigh);
  StoreBe32(count + 4, context->bitCountLow);
  // 0x80, then zeros up to 56 bytes modulo 64, then the bit count.  None of
  // these pieces is long enough to be hashed in place, so preserveInput only
  // decides how the context's own buffer is used.
  uint8_t pad[64];
  memset(pad, 0, sizeof(pad));
  pad[0] = 0x80;
  size_t waiting = (context->bitCountLow >> 3) & 63;
  size_t padLength = waiting < 56 ? 56 - waiting : 120 - waiting;
  Sha1Update(context, pad, padLength, preserveInput);
  Sha1Update(context, count, 8, preserveInput);
  for (int k = 0; k < 5; k++) digest[k] = context->state[k];
  memset(context, 0, sizeof(*context));
}

void Sha1DigestBytes(const uint32_t digest[5], uint8_t out[20]) {
  for (int k = 0; k < 5; k++) StoreBe32(out + 4 * k, digest[k]);
}
