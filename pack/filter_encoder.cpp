#include "pack/filter_encoder.h"

#include <cmath>
#include <cstring>

#include "base/crc32.h"

namespace {

struct StandardId {
  uint32_t length;
  uint32_t crc;
};

StandardId StandardIdOf(PackFilterType type) {
  switch (type) {
    case kPackFilterE8: return {53, 0xAD576887u};
    case kPackFilterE8E9: return {57, 0x3CD7E57Eu};
    case kPackFilterIa64: return {120, 0x3769893Fu};
    case kPackFilterRgb: return {149, 0x1C2C5DC8u};
    case kPackFilterAudio: return {216, 0xBC85E701u};
    case kPackFilterDelta: return {29, 0x0E06077Du};
    case kPackFilterUpperCase: return {40, 0x46B9C560u};
  }
  return {0, 0};
}

// MSB-first bits with the variable-length number of filter records.
struct RecordBits {
  std::vector<uint8_t>* out;
  int used = 0;  // bits used in the last byte, 0 = none open
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; i--) {
      if (used == 0) out->push_back(0);
      if ((value >> i) & 1) out->back() |= uint8_t(0x80 >> used);
      used = (used + 1) & 7;
    }
  }
  void Number(uint32_t v) {
    if (v < 16) {
      Put(0, 2);
      Put(v, 4);
    } else if (v < 256) {
      Put(1, 2);
      Put(v, 8);
    } else if (v >= 0xFFFFFF00u) {
      Put(0x10, 6);
      Put(v & 0xFF, 8);
    } else if (v < 0x10000) {
      Put(2, 2);
      Put(v, 16);
    } else {
      Put(3, 2);
      Put(v >> 16, 16);
      Put(v & 0xFFFF, 16);
    }
  }
};

// The decoder's rule for one operand (32-bit wrapping arithmetic).
uint32_t X86Decode(uint32_t value, uint32_t offset) {
  int32_t addr = int32_t(value);
  if (addr < 0) {
    if (int32_t(value + offset) >= 0) return value + 0x1000000u;
  } else if (addr < 0x1000000) {
    return value - offset;
  }
  return value;
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

inline int Abs(int v) { return v < 0 ? -v : v; }

}  // namespace

void PackForceCrc(uint8_t* data, size_t size, size_t at, uint32_t want) {
  BuildCrc32Table();
  uint8_t reverse[256];
  for (int i = 0; i < 256; i++) reverse[Crc32Table[i] >> 24] = uint8_t(i);
  // The register needed after the four bytes: undo the bytes behind them.
  uint32_t r = ~want;
  for (size_t k = size; k > at + 4; k--) {
    uint8_t idx = reverse[r >> 24];
    r = ((r ^ Crc32Table[idx]) << 8) | uint8_t(idx ^ data[k - 1]);
  }
  // Four bytes XOR into the register as a word: undo four zero bytes.
  for (int k = 0; k < 4; k++) {
    uint8_t idx = reverse[r >> 24];
    r = ((r ^ Crc32Table[idx]) << 8) | idx;
  }
  uint32_t before = Crc32Update(0xFFFFFFFFu, data, at);
  Store32(data + at, r ^ before);
}

const std::vector<uint8_t>& PackStandardProgram(PackFilterType type) {
  static std::vector<uint8_t> programs[8];
  std::vector<uint8_t>& p = programs[type & 7];
  if (!p.empty()) return p;
  StandardId id = StandardIdOf(type);
  std::vector<uint8_t> b(id.length);
  for (uint32_t i = 0; i < id.length; i++) b[i] = uint8_t(i * 37 + uint32_t(type));
  // The check byte takes part in the CRC: try values until the forced CRC
  // bytes leave the XOR of the others equal to it.
  for (uint32_t attempt = 0;; attempt++) {
    b[0] = uint8_t(attempt);
    b[1] = uint8_t(attempt >> 8);
    PackForceCrc(b.data(), b.size(), b.size() - 4, id.crc);
    uint8_t x = 0;
    for (uint32_t i = 1; i < id.length; i++) x ^= b[i];
    if (x == b[0]) break;
  }
  p = b;
  return p;
}

uint8_t PackFilterRecordBody(const PackFilterRecord& record, std::vector<uint8_t>* body) {
  body->clear();
  RecordBits bits;
  bits.out = body;
  uint8_t flags = 0;
  if (record.hasNumber) {
    flags |= 0x80;
    bits.Number(record.number);
  }
  bits.Number(record.start);
  if (record.startPlus258) flags |= 0x40;
  if (record.hasLength) {
    flags |= 0x20;
    bits.Number(record.length);
  }
  if (record.registerMask != 0) {
    flags |= 0x10;
    // Bit 0 of the mask is the last of the seven bits.
    bits.Put(record.registerMask & 0x7F, 7);
    for (int i = 0; i < 7; i++)
      if (record.registerMask & (1u << i)) bits.Number(record.registers[i]);
  }
  if (record.program != nullptr) {
    bits.Number(uint32_t(record.program->size()));
    for (uint8_t b : *record.program) bits.Put(b, 8);
  }
  if (!record.globalData.empty()) {
    flags |= 0x08;
    bits.Number(uint32_t(record.globalData.size()));
    for (uint8_t b : record.globalData) bits.Put(b, 8);
  }
  if (body->empty()) body->push_back(0);
  return flags;
}

void PackX86Encode(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumps) {
  if (size >= kPackFilterInPlaceLimit || size <= 4) return;
  const uint8_t second = jumps ? 0xE9 : 0xE8;
  // The decoder finds the same markers: it skips the four operand bytes
  // after each, and leaves every other byte as it is.
  for (uint32_t p = 0; p < size - 4;) {
    uint8_t b = data[p++];
    if (b != 0xE8 && b != second) continue;
    uint32_t offset = p + fileOffset;
    uint32_t rel = Load32(data + p);
    // Of the three codings the decoder can undo, take the one it maps back.
    uint32_t candidates[3] = {rel + offset, rel - 0x1000000u, rel};
    for (uint32_t c : candidates)
      if (X86Decode(c, offset) == rel) {
        Store32(data + p, c);
        break;
      }
    p += 4;
  }
}

void PackIa64Encode(uint8_t* data, uint32_t size, uint32_t fileOffset) {
  static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (size >= kPackFilterInPlaceLimit || size <= 21) return;
  fileOffset >>= 4;
  // The opcode bits the decoder tests lie above the 20-bit target, which is
  // all the transform changes: both sides pick the same slots.
  for (uint32_t p = 0; p < size - 21; p += 16, fileOffset++) {
    int templ = int(data[p] & 0x1F) - 16;
    if (templ < 0) continue;
    uint32_t m = kSlotMasks[templ];
    for (uint32_t i = 0; i < 3; i++) {
      if (!(m & (1u << i))) continue;
      uint32_t s = 41 * i + 5;
      uint32_t op = (Load32(data + p + (s + 37) / 8) >> ((s + 37) & 7)) & 15;
      if (op != 5) continue;
      uint32_t q = s + 13;
      uint8_t* at = data + p + q / 8;
      uint32_t word = Load32(at);
      uint32_t mask = 0xFFFFFu << (q & 7);
      uint32_t v = ((word >> (q & 7)) + fileOffset) & 0xFFFFF;
      Store32(at, (word & ~mask) | (v << (q & 7)));
    }
  }
}

void PackDeltaEncode(const uint8_t* data, uint32_t size, uint32_t channels, uint8_t* out) {
  uint32_t k = 0;
  for (uint32_t c = 0; c < channels && c < size; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < size; i += channels) {
      out[k++] = uint8_t(prev - data[i]);
      prev = data[i];
    }
  }
}

void PackRgbEncode(const uint8_t* data, uint32_t size, uint32_t width, uint32_t posR, uint8_t* out) {
  // The decoder predicts from bytes whose red and blue still carry green's
  // difference, then adds green back: code those bytes.
  std::vector<uint8_t> d(data, data + size);
  if (size >= 3)
    for (uint32_t i = posR; i < size - 2; i += 3) {
      d[i] = uint8_t(d[i] - d[i + 1]);
      d[i + 2] = uint8_t(d[i + 2] - d[i + 1]);
    }
  uint32_t k = 0;
  for (uint32_t c = 0; c < 3; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < size; i += 3) {
      uint32_t predicted = prev;
      if (int64_t(i) - int64_t(width) >= 3) {
        uint32_t up = d[i - width], upLeft = d[i - width - 3];
        int estimate = int(prev) + int(up) - int(upLeft);
        int pa = Abs(estimate - int(prev)), pb = Abs(estimate - int(up)), pc = Abs(estimate - int(upLeft));
        if (pa <= pb && pa <= pc)
          predicted = prev;
        else if (pb <= pc)
          predicted = up;
        else
          predicted = upLeft;
      }
      out[k++] = uint8_t(predicted - d[i]);
      prev = d[i];
    }
  }
}

void PackAudioEncode(const uint8_t* data, uint32_t size, uint32_t channels, uint8_t* out) {
  // The decoder's predictor run forwards, choosing each coded byte so that
  // its output is the original byte.
  uint32_t k = 0;
  for (uint32_t c = 0; c < channels && c < size; c++) {
    uint32_t prevByte = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t dif[7] = {};
    uint32_t n = 0;
    for (uint32_t i = c; i < size; i += channels, n++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t predicted = 8 * prevByte + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3);
      predicted = (predicted >> 3) & 0xFF;
      uint32_t cur = (predicted - data[i]) & 0xFF;
      out[k++] = uint8_t(cur);
      predicted -= cur;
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

void PackUpperCaseEncode(const uint8_t* data, uint32_t size, std::vector<uint8_t>* out) {
  out->clear();
  for (uint32_t i = 0; i < size; i++) {
    uint8_t b = data[i];
    if (b >= 'A' && b <= 'Z') {
      out->push_back(2);
      out->push_back(uint8_t(b + 32));
    } else if (b == 2) {
      out->push_back(2);
      out->push_back(2);
    } else {
      out->push_back(b);
    }
  }
}

namespace {

// Order-0 entropy in bits of a histogram over n bytes.
double Entropy(const uint32_t* counts, uint32_t n) {
  if (n == 0) return 0;
  double bits = 0;
  for (int i = 0; i < 256; i++)
    if (counts[i]) bits -= counts[i] * std::log2(double(counts[i]) / n);
  return bits;
}

// Calls and jumps whose operand is a short relative displacement: their
// absolute form repeats where the same function is called from many places.
void CountX86(const uint8_t* data, uint32_t size, uint32_t* calls, uint32_t* jumps) {
  *calls = *jumps = 0;
  for (uint32_t p = 0; p + 5 <= size;) {
    uint8_t b = data[p];
    if ((b == 0xE8 || b == 0xE9) && (data[p + 4] == 0 || data[p + 4] == 0xFF)) {
      (b == 0xE8 ? *calls : *jumps) += 1;
      p += 5;
    } else {
      p++;
    }
  }
}

}  // namespace

namespace {

// x86 code and fixed-width records in a stretch of a piece, in blocks of a
// fixed size.
void ChooseGeneric(const uint8_t* data, size_t size, uint64_t entryOffset, std::vector<PackFilterBlock>* blocks) {
  // Blocks of a fixed size let code and tables in one file each get their
  // own filter; tiny stretches are not worth a record.
  const uint32_t kBlock = 0x10000;
  const uint32_t kMinBlock = 4096;
  std::vector<uint8_t> scratch(kBlock);
  for (size_t at = 0; at < size; at += kBlock) {
    uint32_t n = uint32_t(size - at < kBlock ? size - at : kBlock);
    if (n < kMinBlock) break;
    const uint8_t* d = data + at;
    PackFilterBlock block;
    block.offset = entryOffset + at;
    block.size = n;
    block.channels = 0;

    uint32_t calls, jumps;
    CountX86(d, n, &calls, &jumps);
    // Code has a call every few dozen bytes, random data one in 16 KB;
    // blocks with one in 512 bytes or more (code mixed with tables) still
    // gain from the filter.
    if (calls * 512 >= n) {
      block.type = jumps * 3 >= calls ? kPackFilterE8E9 : kPackFilterE8;
      blocks->push_back(block);
      continue;
    }

    // Fixed-width records: a delta over the record width must beat the
    // bytes as they are by a clear margin of order-0 entropy.
    uint32_t counts[256] = {};
    for (uint32_t i = 0; i < n; i++) counts[d[i]]++;
    double plain = Entropy(counts, n);
    static const uint32_t kWidths[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    double best = plain * 0.8;
    uint32_t bestWidth = 0;
    PackFilterType bestType = kPackFilterDelta;
    for (uint32_t w : kWidths) {
      uint32_t dc[256] = {};
      for (uint32_t i = 0; i < n; i++) dc[uint8_t(d[i] - (i >= w ? d[i - w] : 0))]++;
      double e = Entropy(dc, n);
      if (e < best) {
        best = e;
        bestWidth = w;
        bestType = kPackFilterDelta;
      }
      if (w <= 4) {
        // Sampled sound: the adaptive predictor of the audio filter.
        PackAudioEncode(d, n, w, scratch.data());
        uint32_t ac[256] = {};
        for (uint32_t i = 0; i < n; i++) ac[scratch[i]]++;
        double a = Entropy(ac, n);
        if (a < best) {
          best = a;
          bestWidth = w;
          bestType = kPackFilterAudio;
        }
      }
    }
    if (bestWidth != 0) {
      block.type = bestType;
      block.channels = bestWidth;
      blocks->push_back(block);
    }
  }
}

inline uint32_t Load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Order-0 entropy of n bytes.
double EntropyOf(const uint8_t* data, uint32_t n) {
  uint32_t counts[256] = {};
  for (uint32_t i = 0; i < n; i++) counts[data[i]]++;
  return Entropy(counts, n);
}

// Whether the image filter pays on a stretch of pixel rows: its residue
// must beat the bytes as they are by a clear margin, and a plain delta
// over the pixel width, which the other choice would try first.
bool RgbPays(const uint8_t* data, uint32_t n, uint32_t stride, uint32_t posR, std::vector<uint8_t>* scratch) {
  scratch->resize(n);
  PackRgbEncode(data, n, stride, posR, scratch->data());
  double rgb = EntropyOf(scratch->data(), n);
  double plain = EntropyOf(data, n);
  PackDeltaEncode(data, n, 3, scratch->data());
  double delta = EntropyOf(scratch->data(), n);
  return rgb < plain * 0.8 && rgb <= delta;
}

}  // namespace

bool PackFindBitmap(const uint8_t* data, size_t size, PackImageLayout* layout) {
  const size_t kHeaders = 14 + 40;
  if (size < kHeaders || data[0] != 'B' || data[1] != 'M') return false;
  uint32_t fileSize = Load32(data + 2), pixelOffset = Load32(data + 10);
  uint32_t infoSize = Load32(data + 14);
  int32_t width = int32_t(Load32(data + 18)), height = int32_t(Load32(data + 22));
  uint32_t planes = Load16(data + 26), bits = Load16(data + 28);
  uint32_t compression = Load32(data + 30), imageSize = Load32(data + 34);
  // The information header sizes in use; the longer ones add colour space
  // fields that do not change the pixel layout.
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124) return false;
  if (planes != 1 || bits != 24 || compression != 0) return false;
  // Heights are negative for rows stored top-down.
  const int32_t kMaxSide = 1 << 20;
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide) return false;
  uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : int64_t(height));
  uint64_t stride = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
  uint64_t pixels = stride * rows;
  if (pixelOffset < 14 + infoSize || pixelOffset > 0x10000) return false;
  // Sizes the headers state (0 = not given) must leave room for the rows.
  if (fileSize != 0 && fileSize < pixelOffset + pixels) return false;
  if (imageSize != 0 && imageSize < pixels) return false;
  layout->start = pixelOffset;
  layout->size = pixels;
  layout->stride = uint32_t(stride);
  return true;
}

void PackChooseFilters(const uint8_t* data, size_t size, uint64_t entryOffset, std::vector<PackFilterBlock>* blocks,
                       const PackImageLayout* image) {
  const uint64_t end = entryOffset + size;
  // Each image block holds whole rows from the start of the pixels, as many
  // as the filter takes, so that only its first row lacks the row above;
  // a block that a piece boundary cuts is sent in two parts.
  // The decoder rebuilds the three channels one after the other and predicts
  // each from the byte one row up: unless the stride is a whole number of
  // pixels, that byte belongs to a channel it may not have rebuilt yet.
  if (image == nullptr || image->stride == 0 || image->stride % 3 != 0 ||
      image->stride >= (kPackFilterBehindLimit - 1) / 2 ||
      image->start >= end || image->start + image->size <= entryOffset) {
    ChooseGeneric(data, size, entryOffset, blocks);
    return;
  }
  const uint64_t stride = image->stride;
  const uint64_t span = (kPackFilterBehindLimit - 1) / stride * stride;
  const uint64_t pixelsBegin = image->start > entryOffset ? image->start : entryOffset;
  const uint64_t pixelsEnd = image->start + image->size < end ? image->start + image->size : end;
  const uint32_t kMinRgb = 1024;
  ChooseGeneric(data, size_t(pixelsBegin - entryOffset), entryOffset, blocks);
  std::vector<uint8_t> scratch;
  for (uint64_t at = pixelsBegin; at < pixelsEnd;) {
    uint64_t next = image->start + ((at - image->start) / span + 1) * span;
    if (next > pixelsEnd) next = pixelsEnd;
    uint32_t n = uint32_t(next - at);
    const uint8_t* d = data + (at - entryOffset);
    // Red and blue are coded against green of the same pixel: the block's
    // triples start on the pixel grid of the row it begins in.
    uint64_t rowStart = image->start + (at - image->start) / stride * stride;
    uint32_t posR = uint32_t((3 - (at - rowStart) % 3) % 3);
    if (n >= kMinRgb && RgbPays(d, n, uint32_t(stride), posR, &scratch)) {
      PackFilterBlock block;
      block.offset = at;
      block.size = n;
      block.type = kPackFilterRgb;
      block.channels = uint32_t(stride);
      block.posR = posR;
      blocks->push_back(block);
    } else {
      ChooseGeneric(d, n, at, blocks);
    }
    at = next;
  }
  ChooseGeneric(data + (pixelsEnd - entryOffset), size_t(end - pixelsEnd), pixelsEnd, blocks);
}
