// The writer's side of filters: the forward transforms of the standard
// filters (the decoder undoes them), the bytes of the standard programs, the
// filter record layout, and the choice of a filter per block of an entry.
//
// A standard program is recognised by the decoder only by its length and
// CRC32, after its check byte (the XOR of all following bytes) matched; the
// writer therefore makes bytes of the table's length whose check byte is
// right and whose CRC32 is the table's value (four bytes are solved for the
// CRC).  They are not meant to run on the interpreter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum PackFilterType {
  kPackFilterE8 = 1,
  kPackFilterE8E9 = 2,
  kPackFilterIa64 = 3,
  kPackFilterRgb = 4,
  kPackFilterAudio = 5,
  kPackFilterDelta = 6,
  kPackFilterUpperCase = 7,
};

// Block limits of the decoder: in-place filters take blocks below the first,
// filters that write behind their input blocks below the second.
constexpr uint32_t kPackFilterInPlaceLimit = 0x3C000;
constexpr uint32_t kPackFilterBehindLimit = 0x1E000;

// The program bytes of a standard filter (built once, then cached).
const std::vector<uint8_t>& PackStandardProgram(PackFilterType type);

// The CRC-32 that four bytes at `at` must get so that the whole of data
// (size bytes) has the finished CRC `want`; writes them.  at + 4 <= size.
void PackForceCrc(uint8_t* data, size_t size, size_t at, uint32_t want);

// A filter record as the writer emits it (the body after the flags and
// length fields; LzEncoder::AddFilterRecord adds those).
struct PackFilterRecord {
  bool hasNumber = false;  // flag 0x80: number follows (0 = reset and define filter 0, n = filter n - 1)
  uint32_t number = 0;
  uint32_t start = 0;  // block start relative to the decoder's position
  bool startPlus258 = false;
  bool hasLength = false;  // flag 0x20
  uint32_t length = 0;
  uint32_t registerMask = 0;  // flag 0x10 when not 0; bit i: R[i] follows
  uint32_t registers[7] = {};
  const std::vector<uint8_t>* program = nullptr;  // a new filter's program text
  std::vector<uint8_t> globalData;                // flag 0x08 when not empty
};

// The record's flag bits (0xF8 part) and its body bytes.
uint8_t PackFilterRecordBody(const PackFilterRecord& record, std::vector<uint8_t>* body);

// Forward transforms.  fileOffset: the block's position in the entry.
// x86: operands after E8 (and E9) become absolute; in place.
void PackX86Encode(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumps);
// IA-64: branch targets in 16-byte bundles become absolute; in place.
void PackIa64Encode(uint8_t* data, uint32_t size, uint32_t fileOffset);
// Delta: out receives size bytes, channel by channel.
void PackDeltaEncode(const uint8_t* data, uint32_t size, uint32_t channels, uint8_t* out);
// RGB: width in bytes (the record's R0 is width + 3), posR 0 to 2.  The
// decoder reproduces the data only for widths that are multiples of 3 (the
// byte one row up must belong to the same channel).
void PackRgbEncode(const uint8_t* data, uint32_t size, uint32_t width, uint32_t posR, uint8_t* out);
// Audio: out receives size bytes, channel by channel.
void PackAudioEncode(const uint8_t* data, uint32_t size, uint32_t channels, uint8_t* out);
// Upper-case: out gets the coded bytes (2 x for letters x - 32, 2 2 for 2).
void PackUpperCaseEncode(const uint8_t* data, uint32_t size, std::vector<uint8_t>* out);

// One filtered stretch of an entry chosen by PackChooseFilters.
struct PackFilterBlock {
  uint64_t offset;  // in the entry
  uint32_t size;
  PackFilterType type;
  uint32_t channels;  // delta and audio; width for RGB
  uint32_t posR = 0;  // RGB: where the first whole pixel of the block begins (0 to 2)
};

// The pixel rows of an uncompressed 24-bit bitmap file, as offsets in the
// entry.  Rows may run bottom-up or top-down: the image filter predicts from
// the row stored before, whichever that is.
struct PackImageLayout {
  uint64_t start = 0;   // first byte of the pixel rows
  uint64_t size = 0;    // stride times rows
  uint32_t stride = 0;  // bytes per row, padding included
};

// Recognises the file and information headers of a 24-bit uncompressed
// bitmap at the start of an entry (data holds the first size bytes).  False
// for anything else, including headers whose fields disagree.
bool PackFindBitmap(const uint8_t* data, size_t size, PackImageLayout* layout);

// Looks at an entry (or a piece of one that starts at entryOffset) and
// returns the blocks worth filtering: x86 code where call and jump targets
// repeat, fixed-width records for delta, and, given the entry's image
// layout, whole rows of pixels for the image filter (when a row is a whole
// number of pixels).  Blocks are sorted,
// disjoint and within the limits above.
void PackChooseFilters(const uint8_t* data, size_t size, uint64_t entryOffset, std::vector<PackFilterBlock>* blocks,
                       const PackImageLayout* image = nullptr);
