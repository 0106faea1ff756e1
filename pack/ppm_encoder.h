// PpmEncoder: compresses entries into PPM blocks for method-29 streams.
//
// Each Compress call produces the packed data of one entry: a PPM block
// header (parameter byte 0x80 | flags | order code; the memory byte when the
// model restarts; the escape character), the range-coded characters, the
// end-of-data command (escape character, 2) and the coder's four final
// bytes.  The first call after construction or Reset restarts the model
// (order and memory as given); later calls continue its statistics, which is
// what the next entry of a solid run needs: its stream starts with a header
// without the restart bit.  The decoder reads a table block at the start of
// such an entry only while its tables are not valid, which holds as long as
// the solid run has had no LZ block that left them valid.
//
// Data bytes equal to the escape character are coded as escape, 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/ppm_model.h"

// Carry-less range encoder: the decoder's low follows this low exactly, and
// it shifts in one byte wherever this one shifts one out.  It answers the
// model's coder steps (see unpack/ppm_model.h) from the character it codes.
struct RangeEncoder {
  uint32_t low = 0;
  uint32_t range = 0xFFFFFFFFu;
  uint8_t symbol = 0;  // the character being coded
  std::vector<uint8_t>* out = nullptr;

  void Init(std::vector<uint8_t>* output) {
    out = output;
    low = 0;
    range = 0xFFFFFFFFu;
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

  // Coder steps.
  static const bool ExactBelow = false;
  bool Scale(uint32_t total) {
    range /= total;
    return true;
  }
  bool Ends(uint32_t, uint8_t stateSymbol) const { return stateSymbol == symbol; }
  bool MaybeBelow(uint32_t) const { return true; }
  bool OneSymbolHit(uint32_t, uint8_t stateSymbol) {
    range >>= 14;
    return stateSymbol == symbol;
  }
  void Take(uint32_t lowCount, uint32_t highCount) {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
};

// The PPM model driven by the range encoder: codes characters as they
// stand (escape commands included).  PpmEncoder writes entries with it;
// tests write hand-made blocks.
struct PpmCharEncoder {
  PpmModel model;
  RangeEncoder coder;

  // Starts a fresh model (as a block with the restart bit does in the
  // decoder).  False when the memory cannot be had.
  bool Start(int order, uint32_t megabytes) { return model.Start(order, megabytes); }
  bool Started() const { return model.Started(); }
  // Codes one character (0-255) and updates the model.
  void EncodeChar(int c);
};

struct PpmOptions {
  int order = 6;          // 2 to 64; above 16 only 16 + 3k exist (rounded down)
  int memoryMegabytes = 64;  // 1 to 256
};

class PpmEncoder {
 public:
  explicit PpmEncoder(const PpmOptions& options);

  // Appends the entry's packed data to out.  False only when the model
  // memory cannot be allocated.
  bool Compress(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

  // The same in pieces, for entries too large to hold: Begin writes the
  // block header (a restart picks the escape character from sample, e.g.
  // the first piece), Feed codes data, End writes the end command and the
  // coder's last bytes.  The coder only ever appends, so the caller may
  // hand on and clear out between calls.
  bool Begin(std::vector<uint8_t>* out, const uint8_t* sample, size_t sampleSize);
  void Feed(const uint8_t* data, size_t size);
  void End();
  // The next Compress starts a fresh model (a non-solid entry).
  void Reset() { restartNext = true; }

  // The order the stream announces for the requested one.
  static int EffectiveOrder(int order);
  int Order() const { return order; }
  int Escape() const { return escapeChar; }

 private:
  PpmCharEncoder model;
  int order;
  int megabytes;
  int escapeChar = 2;
  bool restartNext = true;
};
