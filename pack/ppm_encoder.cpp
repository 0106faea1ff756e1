#include "pack/ppm_encoder.h"

namespace {

// Order code of the parameter byte: orders 2-16 are code + 1, the codes
// above 15 give 16 + 3 × (code - 15).
int OrderCode(int order) { return order <= 16 ? order - 1 : (order - 16) / 3 + 15; }

}  // namespace

void PpmCharEncoder::EncodeChar(int c) {
  coder.symbol = uint8_t(c);
  model.CodeChar(coder);
}

int PpmEncoder::EffectiveOrder(int order) {
  if (order < 2) order = 2;
  if (order > 64) order = 64;
  if (order <= 16) return order;
  return 16 + (order - 16) / 3 * 3;
}

PpmEncoder::PpmEncoder(const PpmOptions& options) {
  order = EffectiveOrder(options.order);
  megabytes = options.memoryMegabytes;
  if (megabytes < 1) megabytes = 1;
  if (megabytes > 256) megabytes = 256;
}

bool PpmEncoder::Compress(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  if (!Begin(out, data, size)) return false;
  Feed(data, size);
  End();
  return true;
}

bool PpmEncoder::Begin(std::vector<uint8_t>* out, const uint8_t* sample, size_t sampleSize) {
  bool restart = restartNext || !model.Started();
  if (restart) {
    // The rarest byte of the sample costs the least as escape character.
    size_t counts[256] = {};
    for (size_t i = 0; i < sampleSize; i++) counts[sample[i]]++;
    int best = 2;
    for (int c = 0; c < 256; c++)
      if (counts[c] < counts[best]) best = c;
    escapeChar = best;
    if (!model.Start(order, uint32_t(megabytes))) return false;
    restartNext = false;
  }
  // The escape character is written with every block: a solid run may mix
  // encoders, and one byte per entry is cheap.
  out->push_back(uint8_t(0x80 | (restart ? 0x20 : 0) | 0x40 | OrderCode(order)));
  if (restart) out->push_back(uint8_t(megabytes - 1));
  out->push_back(uint8_t(escapeChar));
  model.coder.Init(out);
  return true;
}

void PpmEncoder::Feed(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i++) {
    model.EncodeChar(data[i]);
    if (data[i] == escapeChar) model.EncodeChar(1);
  }
}

void PpmEncoder::End() {
  model.EncodeChar(escapeChar);
  model.EncodeChar(2);
  model.coder.Flush();
}
