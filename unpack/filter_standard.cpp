// The seven standard filters as native loops over the machine's memory.
// R0 to R6 hold the invocation's registers; the block lies at address 0.
// Sizes come from registers a record may set to anything, so every loop is
// bounded by the limits below and every address stays inside memory.
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "unpack/filter_vm.h"

namespace {

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// Bit k set where byte k of the 64 at p is E8 (or, with jumps, E9).
inline uint64_t OpcodeMarks(const uint8_t* p, bool jumps) {
  uint64_t marks = 0;
#ifdef __SSE2__
  // Sixteen bytes a comparison where the processor surely has the
  // instructions (every x86-64 one).
  const __m128i e8 = _mm_set1_epi8(char(0xE8));
  for (int k = 0; k < 4; k++) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    if (jumps) v = _mm_andnot_si128(_mm_set1_epi8(1), v);
    marks |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, e8)))) << (16 * k);
  }
#else
  // Eight bytes a word (the host is little-endian; the filter machine
  // relies on it too): bit 7 of each byte that is zero after the xor, then
  // those eight bits gathered into the top byte by one multiplication (the
  // partial products never meet, so nothing carries).
  const uint64_t ones = 0x0101010101010101ull, low7 = 0x7F * ones;
  for (int k = 0; k < 8; k++) {
    uint64_t x = (jumps ? Load64(p + 8 * k) & ~ones : Load64(p + 8 * k)) ^ (0xE8 * ones);
    uint64_t zero = ~(((x & low7) + low7) | x | low7);
    marks |= (((zero >> 7) * 0x0102040810204080ull) >> 56) << (8 * k);
  }
#endif
  return marks;
}

// The call (E8) and jump (E9) operands were turned from relative into
// absolute addresses; turn them back.  offset arithmetic wraps at 32 bits.
// Opcodes are looked for at positions below size - 4; the four bytes after
// one are its operand and are not looked at again.
// The opcodes of 64 bytes at a time are marked first and then visited in
// turn, each clearing the marks of its operand (those past the 64 carry
// into the next group); the operand is rewritten without branches, as
// bytes that only look like an opcode give operands no predictor guesses.
// The marks read up to 63 bytes past size - 4, inside the machine's memory
// (size is below kInPlaceLimit); marks from there are cut off.
void X86Filter(uint8_t* mem, uint32_t size, uint32_t fileOffset, bool jumps) {
  static_assert(FilterVM::kInPlaceLimit + 64 <= FilterVM::kMemorySize, "marks read inside memory");
  if (size >= FilterVM::kInPlaceLimit || size <= 4) return;
  const uint32_t end = size - 4;
  uint64_t carry = 0;
  for (uint32_t base = 0; base < end; base += 64) {
    uint64_t marks = OpcodeMarks(mem + base, jumps) & ~carry;
    if (end - base < 64) marks &= (uint64_t(1) << (end - base)) - 1;
    carry = 0;
    while (marks != 0) {
      uint32_t i = uint32_t(__builtin_ctzll(marks));
      marks &= ~(uint64_t(0x1F) << i);
      carry = uint64_t(0x1F) >> 1 >> (63 - i);  // operand bytes past this group
      uint32_t at = base + i + 1;
      uint32_t offset = at + fileOffset;
      uint32_t addr = Load32(mem + at);
      // Negative addresses that the offset makes non-negative gain 2^24;
      // those below 2^24 lose the offset; the rest stay.
      uint32_t value = addr + (((addr & ~(addr + offset)) >> 31) << 24);
      if (addr < 0x1000000) value = addr - offset;
      Store32(mem + at, value);
    }
  }
}

// Little-endian bit fields of at most 25 bits inside a bundle.
inline uint32_t GetField(const uint8_t* data, uint32_t bit, uint32_t bits) {
  return (Load32(data + bit / 8) >> (bit & 7)) & ((1u << bits) - 1);
}
inline void SetField(uint8_t* data, uint32_t bit, uint32_t bits, uint32_t value) {
  uint32_t mask = ((1u << bits) - 1) << (bit & 7);
  uint32_t v = Load32(data + bit / 8);
  Store32(data + bit / 8, (v & ~mask) | ((value << (bit & 7)) & mask));
}

void Ia64Filter(uint8_t* mem, uint32_t size, uint32_t fileOffset) {
  static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (size >= FilterVM::kInPlaceLimit || size <= 21) return;
  fileOffset >>= 4;
  for (uint32_t p = 0; p < size - 21; p += 16, fileOffset++) {
    int templ = int(mem[p] & 0x1F) - 16;
    if (templ < 0) continue;
    uint32_t m = kSlotMasks[templ];
    for (uint32_t i = 0; i < 3; i++) {
      if (!(m & (1u << i))) continue;
      uint32_t s = 41 * i + 5;
      if (GetField(mem + p, s + 37, 4) != 5) continue;
      uint32_t v = GetField(mem + p, s + 13, 20);
      SetField(mem + p, s + 13, 20, (v - fileOffset) & 0xFFFFF);
    }
  }
}

void DeltaFilter(uint8_t* mem, uint32_t size, uint32_t channels) {
  if (size >= FilterVM::kBehindLimit) return;
  uint32_t src = 0;
  // Channels beyond the block have no bytes.
  for (uint32_t c = 0; c < channels && c < size; c++) {
    uint8_t prev = 0;
    // 64-bit steps: a channel count near 2^32 must not wrap back into the
    // block (each channel then has one byte, and the reads stay within it).
    for (uint64_t d = size + c; d < 2 * uint64_t(size); d += channels) {
      prev = uint8_t(prev - mem[src++]);
      mem[d] = prev;
    }
  }
}

inline int Abs(int v) { return v < 0 ? -v : v; }

void RgbFilter(uint8_t* mem, uint32_t size, uint32_t r0, uint32_t posR) {
  if (size >= FilterVM::kBehindLimit) return;
  const int64_t width = int64_t(int32_t(r0 - 3));
  uint8_t* dest = mem + size;
  const uint8_t* src = mem;
  const uint32_t mask = FilterVM::kMemoryMask;
  for (uint32_t c = 0; c < 3; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < size; i += 3) {
      uint32_t predicted = prev;
      int64_t upIndex = int64_t(i) - width;
      if (upIndex >= 3) {
        // Addresses wrap like every other access, whatever width says.
        uint32_t up = mem[(size + uint32_t(upIndex)) & mask];
        uint32_t upLeft = mem[(size + uint32_t(upIndex - 3)) & mask];
        int estimate = int(prev) + int(up) - int(upLeft);
        int pa = Abs(estimate - int(prev)), pb = Abs(estimate - int(up)), pc = Abs(estimate - int(upLeft));
        if (pa <= pb && pa <= pc)
          predicted = prev;
        else if (pb <= pc)
          predicted = up;
        else
          predicted = upLeft;
      }
      prev = uint8_t(predicted - *src++);
      dest[i] = prev;
    }
  }
  if (size >= 3)
    for (uint32_t i = posR; i < size - 2; i += 3) {
      uint8_t g = dest[i + 1];
      dest[i] = uint8_t(dest[i] + g);
      dest[i + 2] = uint8_t(dest[i + 2] + g);
    }
}

void AudioFilter(uint8_t* mem, uint32_t size, uint32_t channels) {
  if (size >= FilterVM::kBehindLimit) return;
  uint8_t* dest = mem + size;
  const uint8_t* src = mem;
  for (uint32_t c = 0; c < channels && c < size; c++) {
    uint32_t prevByte = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t dif[7] = {};
    uint32_t n = 0;
    for (uint64_t i = c; i < size; i += channels, n++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t predicted = 8 * prevByte + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3);
      predicted = (predicted >> 3) & 0xFF;
      uint32_t cur = *src++;
      predicted -= cur;
      dest[i] = uint8_t(predicted);
      prevDelta = int32_t(int8_t(uint8_t(predicted - prevByte)));
      prevByte = predicted;
      int32_t d = int32_t(int8_t(uint8_t(cur))) * 8;
      dif[0] += uint32_t(Abs(d));
      dif[1] += uint32_t(Abs(d - d1));
      dif[2] += uint32_t(Abs(d + d1));
      dif[3] += uint32_t(Abs(d - d2));
      dif[4] += uint32_t(Abs(d + d2));
      dif[5] += uint32_t(Abs(d - d3));
      dif[6] += uint32_t(Abs(d + d3));
      if ((n & 31) == 0) {
        uint32_t least = dif[0];
        int index = 0;
        for (int j = 1; j < 7; j++)
          if (dif[j] < least) {
            least = dif[j];
            index = j;
          }
        memset(dif, 0, sizeof(dif));
        switch (index) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
    }
  }
}

// 2 x stands for x - 32 (an upper-case letter), 2 2 for 2 itself.
uint32_t UpperCaseFilter(uint8_t* mem, uint32_t size) {
  uint32_t src = 0, dst = size;
  while (src < size) {
    uint8_t b = mem[src++];
    if (b == 2) {
      b = mem[src++];
      if (b != 2) b = uint8_t(b - 32);
    }
    mem[dst++] = b;
  }
  return dst - size;
}

}  // namespace

void FilterVM::RunStandardFilter(uint32_t type) {
  uint8_t* const global = memory + kGlobalAddress;
  const uint32_t size = R[4];
  switch (type) {
    case kFilterE8:
    case kFilterE8E9:
      X86Filter(memory, size, R[6], type == kFilterE8E9);
      break;
    case kFilterIa64:
      Ia64Filter(memory, size, R[6]);
      break;
    case kFilterDelta:
      Store32(global + kGlobalResultAddress, size);
      DeltaFilter(memory, size, R[0]);
      break;
    case kFilterRgb:
      Store32(global + kGlobalResultAddress, size);
      RgbFilter(memory, size, R[0], R[1]);
      break;
    case kFilterAudio:
      Store32(global + kGlobalResultAddress, size);
      AudioFilter(memory, size, R[0]);
      break;
    case kFilterUpperCase:
      if (size >= kBehindLimit) break;
      Store32(global + kGlobalBlockLength, UpperCaseFilter(memory, size));
      Store32(global + kGlobalResultAddress, size);
      break;
    default:
      break;
  }
}
