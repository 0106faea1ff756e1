// PpmDecoder: PPM blocks of the packed stream, decoded.  The block start
// (parameter bytes, model start or continuation, escape character) and the
// range decoder that answers the model's decisions from the packed bytes.
#pragma once
#include <cstdint>

#include "unpack/ppm_model.h"

// Where the range decoder takes its bytes from (the unpacker's input buffer,
// or a memory buffer in tests): a function and its context.
struct PpmByteSource {
  uint8_t (*read)(void* context) = nullptr;
  void* context = nullptr;
  uint8_t ReadPpmByte() { return read(context); }
};

// The range decoder, and the coder steps PpmModel::CodeChar asks of it
// (see ppm_model.h).  Each decision is found from count, the position of
// the code value within the range divided by the range per unit of the
// decision's total: count < cumulative is tested as position < cumulative
// × range, which is the same in whole numbers and spares the processor a
// division on the way from the state list to the decision.
struct RangeDecoder {
  uint32_t low = 0;
  uint32_t code = 0;
  uint32_t range = 0;
  uint32_t position = 0;  // code - low at the last Scale
  PpmByteSource source;

  void InitDecoder(const PpmByteSource& input) {
    source = input;
    low = 0;
    code = 0;
    range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) code = (code << 8) | source.ReadPpmByte();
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

  // Coder steps.
  static const bool ExactBelow = true;
  // A range too narrow for the total only comes from damaged data.
  bool Scale(uint32_t total) {
    range /= total;
    if (range == 0) return false;
    position = code - low;
    return Below(total);
  }
  bool Ends(uint32_t cumulative, uint8_t) const { return Below(cumulative); }
  bool MaybeBelow(uint32_t cumulative) const { return Below(cumulative); }
  // count < cumulative.  64-bit: a damaged model's cumulative frequencies
  // may pass its total, and the product must not wrap.
  bool Below(uint32_t cumulative) const { return position < uint64_t(cumulative) * range; }
  // count < cell, with count = (code - low) / (range >> 14), without the
  // division: range stays at least 0x8000, so the product fits 32 bits.
  bool OneSymbolHit(uint32_t cell, uint8_t) {
    range >>= 14;
    return code - low < cell * range;
  }
  void Take(uint32_t lowCount, uint32_t highCount) {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
};

class PpmDecoder {
 public:
  // Reads the block's parameter bytes (and the new escape character into
  // *escapeChar when the block carries one), then the range decoder's first
  // four bytes.  False when the block asks for order 1 or continues a model
  // that has no memory.  A model memory that cannot be allocated is the
  // fatal out-of-memory error.
  bool StartPpmBlock(const PpmByteSource& source, int* escapeChar);
  // Next character 0-255, or -1 on damaged data (PpmModel::CodeChar).
  int DecodeChar();
  // Decodes characters into out until count of them (at least 1) are
  // stored, the character escape has been decoded (it is not stored), or,
  // after a stored character, *inputPos has passed inputBorder (the byte
  // source moves it).  *stored counts the characters stored.  Returns 1 when
  // escape ended the run, 0 when count or the border did, -1 on damaged data
  // (the characters before it are stored).  One call per run keeps the range
  // decoder in registers and saves a call per character.
  int DecodeRun(uint8_t* out, uint32_t count, int escape, const int32_t* inputPos, int32_t inputBorder,
                uint32_t* stored);

  // Test access.
  PpmModel& Model() { return model; }
  RangeDecoder& Decoder() { return decoder; }

 private:
  PpmModel model;
  RangeDecoder decoder;
};
