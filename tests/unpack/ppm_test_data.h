// Inputs for the PPM tests (made at test time from a seed) and a decode
// loop that treats the escape commands as the unpacker's PPM step does.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "unpack/ppm_decoder.h"

namespace ppmtest {

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 11);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

enum Kind { kText, kSource, kBinary, kRandom };

inline std::vector<uint8_t> MakeText(size_t size, uint64_t seed) {
  static const char* words[] = {"the", "model", "of", "a", "context", "and", "escape", "frequency", "symbol",
                                "memory", "unit", "list", "is", "to", "in", "decoder", "archive", "entry",
                                "with", "for", "when", "order", "statistics", "block", "range", "that",
                                "each", "it", "new", "free", "text", "area", "byte", "Inheritance", "state"};
  Rng r(seed);
  std::string s;
  while (s.size() < size) {
    int n = 4 + r.Below(14);
    for (int i = 0; i < n; i++) {
      s += words[(r.Below(35) * r.Below(35)) / 35];
      s += i + 1 < n ? " " : (r.Below(3) ? ". " : ".\n");
    }
    if (r.Below(8) == 0) s += "\n";
  }
  s.resize(size);
  return std::vector<uint8_t>(s.begin(), s.end());
}

inline std::vector<uint8_t> MakeSource(size_t size, uint64_t seed) {
  static const char* names[] = {"count", "offset", "state", "buffer", "size", "index", "context", "result"};
  Rng r(seed);
  std::string s;
  int fn = 0;
  while (s.size() < size) {
    s += "static int Function" + std::to_string(fn++) + "(const uint8_t* data, size_t size) {\n";
    int lines = 3 + r.Below(10);
    for (int i = 0; i < lines; i++) {
      const char* a = names[r.Below(8)];
      const char* b = names[r.Below(8)];
      switch (r.Below(4)) {
        case 0: s += std::string("  int ") + a + " = " + b + " + " + std::to_string(r.Below(100)) + ";\n"; break;
        case 1: s += std::string("  if (") + a + " < " + b + ") return -1;\n"; break;
        case 2: s += std::string("  for (size_t i = 0; i < ") + a + "; i++) " + b + "[i] = 0;\n"; break;
        default: s += std::string("  // ") + a + " follows " + b + "\n"; break;
      }
    }
    s += "  return 0;\n}\n\n";
  }
  s.resize(size);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Records of little-endian fields, slowly changing counters and some noise.
inline std::vector<uint8_t> MakeBinary(size_t size, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> v;
  uint32_t counter = 0x1000;
  while (v.size() < size) {
    counter += 1 + r.Below(16);
    uint8_t rec[16];
    memcpy(rec, &counter, 4);
    uint32_t flags = r.Below(4) << 8 | 0x80;
    memcpy(rec + 4, &flags, 4);
    float f = float(counter) * 0.25f;
    memcpy(rec + 8, &f, 4);
    for (int i = 12; i < 16; i++) rec[i] = uint8_t(r.Below(4) ? 0 : r.Next());
    v.insert(v.end(), rec, rec + 16);
  }
  v.resize(size);
  return v;
}

inline std::vector<uint8_t> MakeRandom(size_t size, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> v(size);
  for (auto& b : v) b = uint8_t(r.Next());
  return v;
}

inline std::vector<uint8_t> Make(Kind kind, size_t size, uint64_t seed) {
  switch (kind) {
    case kText: return MakeText(size, seed);
    case kSource: return MakeSource(size, seed);
    case kBinary: return MakeBinary(size, seed);
    default: return MakeRandom(size, seed);
  }
}

// pos counts the bytes read as the unpacker's input position does (signed
// 32-bit), so that it can stand for that position too.
struct MemorySource {
  const uint8_t* data;
  size_t size;
  int32_t pos = 0;
  MemorySource(const std::vector<uint8_t>& v) : data(v.data()), size(v.size()) {}
  static uint8_t Read(void* context) {
    MemorySource* m = static_cast<MemorySource*>(context);
    uint8_t b = size_t(m->pos) < m->size ? m->data[m->pos] : 0;
    m->pos++;
    return b;
  }
  PpmByteSource Source() {
    PpmByteSource s;
    s.read = Read;
    s.context = this;
    return s;
  }
};

enum DecodeEnd { kEndCommand, kDamaged, kStartFailed, kInputPassed, kTooLong };

// Decodes one entry's packed data the way the unpacker's PPM step does
// (escape, 0 reads another block header; escape, 2 ends; escape with any
// other command byte is the escape character itself).  Stops when the
// decoder has read more than a few bytes past the input or the output grows
// past limit, as the unpacker's input and size checks would.
inline DecodeEnd DecodeEntry(PpmDecoder& model, const std::vector<uint8_t>& packed, int* escape,
                             std::vector<uint8_t>* out, size_t limit) {
  MemorySource src(packed);
  if (!model.StartPpmBlock(src.Source(), escape)) return kStartFailed;
  for (;;) {
    if (size_t(src.pos) > packed.size() + 8) return kInputPassed;
    if (out->size() > limit) return kTooLong;
    int c = model.DecodeChar();
    if (c < 0) return kDamaged;
    if (c != *escape) {
      out->push_back(uint8_t(c));
      continue;
    }
    int k = model.DecodeChar();
    if (k < 0) return kDamaged;
    if (k == 2) return kEndCommand;
    if (k == 0) {
      if (!model.StartPpmBlock(src.Source(), escape)) return kStartFailed;
      continue;
    }
    out->push_back(uint8_t(*escape));
  }
}

}  // namespace ppmtest
