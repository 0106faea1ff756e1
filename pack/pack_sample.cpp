#include "pack/pack_sample.h"

#include <cmath>
#include <cstring>

namespace {

const size_t kWindow = 16384;  // bytes of one sample
const int kSamples = 4;        // samples spread over the piece

// Order-0 entropy (bits per byte) and the share of positions whose next
// four bytes already occurred in the sample (a 4096-slot table of the most
// recent occurrence per hash, so the count is a slight underestimate).
void Measure(const uint8_t* p, size_t n, double* bitsPerByte, double* repeatShare) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < n; i++) counts[p[i]]++;
  double bits = 0;
  for (int c = 0; c < 256; c++)
    if (counts[c]) bits -= counts[c] * std::log2(double(counts[c]) / double(n));
  *bitsPerByte = bits / double(n);

  static const uint32_t kEmpty = 0xFFFFFFFFu;
  uint32_t seen[4096];
  memset(seen, 0xFF, sizeof seen);
  size_t repeats = 0;
  for (size_t i = 0; i + 4 <= n; i++) {
    uint32_t v;
    memcpy(&v, p + i, 4);
    uint32_t h = (v * 2654435761u) >> 20;
    if (seen[h] != kEmpty && memcmp(p + seen[h], p + i, 4) == 0) repeats++;
    seen[h] = uint32_t(i);
  }
  *repeatShare = n >= 4 ? double(repeats) / double(n - 3) : 0;
}

}  // namespace

bool PackLooksIncompressible(const uint8_t* data, size_t size) {
  if (size < 1024) return false;
  // Samples at the start, the end and evenly between (or the whole piece).
  int samples = size <= kWindow * kSamples ? 1 : kSamples;
  size_t length = samples == 1 ? size : kWindow;
  for (int k = 0; k < samples; k++) {
    size_t at = samples == 1 ? 0 : (size - length) / size_t(samples - 1) * size_t(k);
    double bits, repeats;
    Measure(data + at, length, &bits, &repeats);
    // Uniform bytes over a 16 KB sample measure about 7.99 bits; strings
    // of four bytes recur by chance about once in 100000 positions.
    if (bits < 7.9 || repeats > 0.01) return false;
  }
  return true;
}

bool PackLooksLikeText(const uint8_t* data, size_t size) {
  if (size == 0) return false;
  size_t n = size < 65536 ? size : 65536;
  size_t controls = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = data[i];
    if (c == 0) return false;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) controls++;
  }
  return controls * 200 <= n;
}
