// PpmEncoderModel: the writer's own copy of the PPM context model with the
// range encoder that matches the reader's range decoder.  The update rules
// are the decoder's, step for step; only the coding of each decision
// differs (the encoder knows the symbol and writes its interval).
#pragma once
#include <cstdint>
#include <vector>

#include "pack/ppm_encoder_memory.h"

#pragma pack(push, 1)
struct PpmEncoderState {
  uint8_t symbol;
  uint8_t freq;
  uint32_t successor;
};
// A context with one state keeps it in place of freqSum and states.
struct PpmEncoderContext {
  uint16_t stateCount;
  uint16_t freqSum;
  uint32_t states;
  uint32_t suffix;
};
#pragma pack(pop)
static_assert(sizeof(PpmEncoderState) == 6, "two states fill one 12-byte unit");
static_assert(sizeof(PpmEncoderContext) == PpmEncoderMemory::UnitSize, "a context is one unit");

// Carry-less range encoder: the decoder's low follows this low exactly, and
// it shifts in one byte wherever this one shifts one out.
struct RangeEncoder {
  uint32_t low = 0;
  uint32_t range = 0xFFFFFFFFu;
  std::vector<uint8_t>* out = nullptr;

  void Init(std::vector<uint8_t>* output) {
    out = output;
    low = 0;
    range = 0xFFFFFFFFu;
  }
  void Encode(uint32_t lowCount, uint32_t highCount, uint32_t total) {
    range /= total;
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  void EncodeShift(uint32_t lowCount, uint32_t highCount, int bits) {
    range >>= bits;
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  void Normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= 0x1000000u) {
        if (range >= 0x8000u) break;
        range = (0u - low) & 0x7FFFu;
      }
      out->push_back(uint8_t(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  void Flush() {
    for (int i = 0; i < 4; i++) {
      out->push_back(uint8_t(low >> 24));
      low <<= 8;
    }
  }
};

class PpmEncoderModel {
 public:
  PpmEncoderModel();
  PpmEncoderModel(const PpmEncoderModel&) = delete;
  PpmEncoderModel& operator=(const PpmEncoderModel&) = delete;

  // Allocates the memory and starts the model (as a block with the restart
  // bit does in the decoder).  False when the memory cannot be had.
  bool Start(int order, uint32_t megabytes);
  bool Started() const { return currentContext != 0; }
  // Codes one character (0-255) and updates the model.
  void EncodeChar(int c);

  RangeEncoder coder;

 private:
  PpmEncoderContext* Ctx(uint32_t offset) { return reinterpret_cast<PpmEncoderContext*>(memory.heap + offset); }
  PpmEncoderState* St(uint32_t offset) { return reinterpret_cast<PpmEncoderState*>(memory.heap + offset); }
  bool Valid(uint32_t offset) const { return offset > memory.textPos && offset <= memory.heapEnd; }
  bool InBlock(uint32_t offset) const { return offset <= memory.heapEnd; }
  static uint32_t Single(uint32_t context) { return context + 2; }

  void StartModel(int order);
  void RestartModel();
  void EncodeFirst(int c);
  void EncodeOneSymbol(int c);
  bool EncodeMasked(int c);
  void Rescale();
  void UpdateModel();
  uint32_t CreateSuccessors(bool skip, uint32_t p1);
  void ClearMask();

  struct See {
    uint16_t sum;
    uint8_t shift;
    uint8_t count;
  };
  See seeContexts[25][16];
  See dummySee;
  uint32_t currentContext = 0;
  uint32_t longestContext = 0;
  uint32_t matchedState = 0;
  int32_t maskedCount = 0;
  int32_t escapeInit = 0;
  int32_t orderDrop = 0;
  int32_t maxOrder = 0;
  int32_t runLength = 0;
  int32_t runLengthInit = 0;
  uint8_t symbolMask[256];
  uint8_t stateCountIndex[256];
  uint8_t suffixCountIndex[256];
  uint8_t highBitFlag[256];
  uint8_t escapeCount = 0;
  uint8_t lastHit = 0;
  uint8_t lastHighBits = 0;
  uint16_t oneSymbolFreqs[128][64];
  PpmEncoderMemory memory;
};
