// PpmModel: the context model of PPM blocks (contexts of up to 64 bytes,
// information inheritance, one-symbol contexts with adaptive escapes,
// secondary escape estimation, restart when the memory runs out) and the
// range decoder that turns packed bytes into its decisions.
//
// Contexts and states live in PpmMemory's block as packed records addressed
// by 32-bit offsets; their layout is exact on every host.
#pragma once
#include <cstdint>

#include "unpack/ppm_memory.h"

#pragma pack(push, 1)
struct PpmState {
  uint8_t symbol;
  uint8_t freq;
  uint32_t successor;  // offset: a context, a text position, or 0
};
// A context with one state keeps it in place of freqSum and states (bytes 2
// to 7); rules that read freqSum of such a context read those bytes.
struct PpmContext {
  uint16_t stateCount;
  uint16_t freqSum;
  uint32_t states;
  uint32_t suffix;
};
#pragma pack(pop)
static_assert(sizeof(PpmState) == 6, "two states fill one 12-byte unit");
static_assert(sizeof(PpmContext) == PpmMemory::UnitSize, "a context is one unit");

struct SeeContext {
  uint16_t sum;
  uint8_t shift;
  uint8_t count;
};

// Where the range decoder takes its bytes from (the unpacker's input buffer,
// or a memory buffer in tests): a function and its context.
struct PpmByteSource {
  uint8_t (*read)(void* context) = nullptr;
  void* context = nullptr;
  uint8_t ReadPpmByte() { return read(context); }
};

struct RangeDecoder {
  uint32_t low = 0;
  uint32_t code = 0;
  uint32_t range = 0;
  uint32_t lowCount = 0;
  uint32_t highCount = 0;
  uint32_t scale = 0;
  PpmByteSource source;

  void InitDecoder(const PpmByteSource& input) {
    source = input;
    low = 0;
    code = 0;
    range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) code = (code << 8) | source.ReadPpmByte();
  }
  // Both return 0xFFFFFFFF when the interval is too narrow for the total,
  // which only damaged data can cause; callers treat it as out of range.
  uint32_t GetCount(uint32_t total) {
    scale = total;
    range /= total;
    if (range == 0) return 0xFFFFFFFFu;
    return (code - low) / range;
  }
  uint32_t GetCountShift(int bits) {
    range >>= bits;
    if (range == 0) return 0xFFFFFFFFu;
    return (code - low) / range;
  }
  void Consume() {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  void Normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= 0x1000000u) {
        if (range >= 0x8000u) break;
        range = (0u - low) & 0x7FFFu;
      }
      code = (code << 8) | source.ReadPpmByte();
      range <<= 8;
      low <<= 8;
    }
  }
};

struct PpmModel {
 public:
  PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads the block's parameter bytes (and the new escape character into
  // *escapeChar when the block carries one), then the range decoder's first
  // four bytes.  False when the block asks for order 1 or continues a model
  // that has no memory.
  bool StartPpmBlock(const PpmByteSource& source, int* escapeChar);
  // Next character 0-255, or -1 on damaged data.  Every context and state
  // list is checked against the memory block before use, and every loop is
  // bounded by the model's order, so damage ends decoding quickly.
  int DecodeChar();
  void StopMemory();

  // Test access.
  RangeDecoder& Decoder() { return decoder; }
  PpmMemory& Memory() { return memory; }
  int MaxOrder() const { return maxOrder; }
  uint32_t Restarts() const { return restarts; }

 private:
  PpmContext* Ctx(uint32_t offset) { return reinterpret_cast<PpmContext*>(memory.heap + offset); }
  PpmState* St(uint32_t offset) { return reinterpret_cast<PpmState*>(memory.heap + offset); }
  // offset > textPos and offset <= heapEnd, in one unsigned comparison
  // (textPos always lies below heapEnd).
  bool Valid(uint32_t offset) const { return offset - memory.textPos - 1 < memory.heapEnd - memory.textPos; }
  // Memory safety only, where the rules themselves test nothing: a context
  // or state list at such an offset lies inside the block and its slack.
  bool InBlock(uint32_t offset) const { return offset <= memory.heapEnd; }
  static uint32_t Single(uint32_t context) { return context + 2; }

  void StartModel(int order);
  void RestartModel();
  bool DecodeFirst();
  void DecodeOneSymbol();
  bool DecodeMasked();
  void Rescale();
  void UpdateModel();
  uint32_t CreateSuccessors(bool skip, uint32_t p1);
  void ClearMask();

  SeeContext seeContexts[25][16];
  SeeContext dummySee;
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
  RangeDecoder decoder;
  PpmMemory memory;
  uint32_t restarts = 0;  // model starts and restarts, for tests
};
