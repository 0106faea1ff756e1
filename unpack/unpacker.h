// Unpacker: the decoder of compression method 29 (entries of unpack version
// 29 and 36).  Huffman-coded LZ with a 4 MB window, PPM blocks and filter
// records.  One Unpacker serves a whole extraction: solid entries continue
// its window, distances, tables, PPM model and filters.
//
// The LZ part lives in lz_decoder.cpp.  The PPM blocks (unpacker_ppm.cpp)
// and the filter records with their machine (unpacker_filters.cpp) are
// reached through the methods declared in their own sections below.
#pragma once
#include <cstdint>

#include "unpack/bit_input.h"
#include "unpack/huffman.h"

class UnpackStream;
class PpmDecoder;    // made and freed by unpacker_ppm.cpp
struct FilterState;  // owned and defined by unpacker_filters.cpp

class Unpacker : public BitInput {
 public:
  static const uint32_t kWindowSize = 0x400000;
  static const uint32_t kWindowMask = kWindowSize - 1;
  // Bytes allocated after the window's end, never part of it: a match
  // copied in 16-byte steps may read and write (and then restore) up to 16
  // bytes past the end of the match.
  static const uint32_t kWindowSpare = 16;
  // The longest LZ match (length slot 258 plus the bonus of 2 for far
  // distances); the window is flushed before fewer bytes than this are free.
  static const uint32_t kMaxLzMatch = 260;
  static const uint32_t kMainCount = 299;
  static const uint32_t kDistanceCount = 60;
  static const uint32_t kLowDistanceCount = 17;
  static const uint32_t kRepeatLengthCount = 28;
  static const uint32_t kBitLengthCount = 20;
  static const uint32_t kTableSize = kMainCount + kDistanceCount + kLowDistanceCount + kRepeatLengthCount;
  static_assert(kTableSize == 404, "the table block carries 404 code lengths");
  static_assert((kWindowSize & kWindowMask) == 0, "the window size is a power of two");

  // io: source of packed bytes and sink of unpacked bytes, not owned.  The
  // window is allocated by InitWindow.
  explicit Unpacker(UnpackStream* io);
  ~Unpacker();
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Allocates the window (running out of memory is fatal) and starts a
  // non-solid stream.
  void InitWindow();

  // Decodes one entry.  Expects: InitWindow done, destSize set to the
  // entry's unpacked size, io positioned at the entry's packed data.  Writes
  // at most destSize bytes (plus filter output) to io.  Any other unpack
  // version than 29 or 36 decodes nothing.  Damaged or truncated data never
  // leaves the window or buffers: decoding simply stops, and the CRC of what io
  // received tells the caller.
  void Decode(int unpackVersion, bool solid);

  // Resets the per-entry input state; a non-solid start also forgets the
  // window position, distances, tables, escape character and filters.
  void Init(bool solid);

  // Keeps the input buffer filled; false once bytePos has passed the valid
  // input or on a read error.  A read of 0 bytes still returns true.
  bool RefillInput();

  // The next whole byte for the range decoder of PPM blocks (ignores bitPos).
  // Past the valid input it returns bytes that do not matter, never reading
  // outside the buffer.
  int ReadInputByte();

  // Reads a table block (or starts a PPM block).  False when the input ran
  // out or the PPM model refused to start.
  bool ReadTables();

  // Copies length bytes from distance bytes back; source and destination
  // may overlap, positions wrap around the window.
  void CopyMatch(uint32_t length, uint32_t distance);

  // Hands the pending window bytes (flushedPos to windowPos) on, through the
  // pending filters when there are any.
  void WriteBuffer();
  // Writes the window bytes from start to end (wrapping when end < start).
  void WriteArea(uint32_t start, uint32_t end);
  // Hands size bytes on, capped at destSize; counts all of them.  size is
  // 32-bit on purpose: a piece is at most one window.
  void WriteData(const uint8_t* data, uint32_t size);

  uint32_t DecodeSymbol(const HuffmanTable& table) { return ::DecodeSymbol(this, &table); }

  // ---- PPM blocks (unpacker_ppm.cpp) ----
  // Called by ReadTables for a block whose first bit is 1, byte-aligned:
  // reads the parameter byte(s), starts or continues the model, and may set
  // ppmEscape.  False when the block cannot be decoded.
  bool StartPpmBlock();
  // One step of the decode loop inside a PPM block (a character or an
  // escape command).  False leaves the loop (end of data, damage, failed
  // table block or filter record); sets ppmError on damaged data.
  bool PpmStep();
  // Frees the model's memory (called by the destructor).
  void FreePpm();

  // ---- filters (unpacker_filters.cpp) ----
  // A filter record after main symbol 257 / after PPM command 3; false when
  // the record is damaged.
  bool ReadFilterRecordLz();
  bool ReadFilterRecordPpm();
  // Parses the record bytes that follow the flags and length fields,
  // defines or reuses a filter and queues its invocation.
  bool ParseFilterRecord(uint32_t flags, const uint8_t* bytes, uint32_t length);
  // Forgets all filters and pending invocations (non-solid Init).
  void ResetFilters();
  // True when invocations are queued: WriteBuffer then calls
  // WriteBufferFiltered instead of writing the window directly.
  bool FiltersPending() const;
  void WriteBufferFiltered();
  // Frees filters, invocations and the machine (called by the destructor).
  void FreeFilters();

  // ---- state ----
  UnpackStream* io;
  int32_t inputEnd = 0;     // valid bytes in buffer
  int32_t inputBorder = 0;  // inputEnd - 30: refill once bytePos passes it

  HuffmanTable mainTable;
  HuffmanTable distanceTable;
  HuffmanTable lowDistanceTable;
  HuffmanTable repeatLengthTable;
  HuffmanTable bitLengthTable;
  uint8_t previousLengths[kTableSize] = {};
  bool tablesValid = false;

  // Window positions and distances are 32-bit on purpose: they are taken
  // modulo the 4 MB window.  Entry sizes and counters are 64-bit.
  uint8_t* window = nullptr;
  uint32_t windowPos = 0;
  uint32_t flushedPos = 0;  // output handed on up to here
  uint32_t oldDistances[4] = {};
  uint32_t lastLength = 0;
  uint32_t previousLowDistance = 0;
  int32_t lowDistanceRepeat = 0;
  int32_t blockIsPpm = 0;
  int32_t ppmEscape = 2;
  bool ppmError = false;
  int64_t destSize = 0;
  int64_t writtenSize = 0;

  PpmDecoder* ppmDecoder = nullptr;
  FilterState* filterState = nullptr;

  // Debug builds count what the decoder met, so that tests can show their
  // streams reach every kind of symbol; release builds count nothing.
  enum StatKind {
    kStatLiteral, kStatEndNewTables, kStatEndKeepTables, kStatEndTablesFollow,
    kStatFilterRecord, kStatRepeatLast, kStatRepeatLastNone, kStatOldDistance0,
    kStatOldDistance1, kStatOldDistance2, kStatOldDistance3, kStatShortMatch,
    kStatLongNoExtra, kStatLongSmallExtra, kStatLongLowCode, kStatLongHighBits,
    kStatLowRepeatMarker, kStatLowRepeatUsed, kStatBonus1, kStatBonus2,
    kStatTablePlain, kStatTableDifference, kStatTableRepeatShort, kStatTableRepeatLong,
    kStatTableZerosShort, kStatTableZerosLong, kStatBitLength15, kStatBitLengthZeros,
    kStatWindowWrap, kStatCount
  };
#ifndef NDEBUG
  uint64_t stats[kStatCount] = {};
  void Count(int kind) { stats[kind]++; }
#else
  void Count(int) {}
#endif

 private:
  // Decodes LZ symbols while the worst case of one more symbol fits both the
  // input slack and the free window space; false leaves the decode loop.
  bool DecodeLzRun();
};
