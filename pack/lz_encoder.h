// LzEncoder: the compressor of method 29 LZ streams (unpack version 29).
//
// Match finders over the whole 4 MB window: hash chains with greedy
// (level 1) or lazy parsing (level 2), binary trees searched 16, 32 or 64
// deep with optimal parsing (levels 3 to 5), which weighs every choice by
// its price in bits under the tables in use (old distances, repeats of the
// last match and the low-distance repeat used where they pay); Huffman
// tables per block built from the block's statistics (code lengths at most
// 15).  Memory: about 36 MB per encoder with chains, 52 MB with trees.  A
// block keeps the previous tables when that is cheaper than sending new
// ones; a table block is sent as plain lengths or as differences from the
// previous block, whichever is shorter.
//
// Use, one entry at a time:
//   LzEncoder encoder(level);
//   encoder.Begin(solid);                 // before each entry
//   encoder.Encode(data, n, false, &out); // any number of pieces...
//   encoder.Encode(data, n, true, &out);  // ...the last one with final = true
// Every call appends the packed bytes finished so far to out; after the
// final call out holds the entry's complete packed data (whole bytes).  A
// solid entry (Begin(true)) continues the window, distances and tables of
// the previous entry, as the decoder does for solid entries; Begin(false)
// starts afresh.  The first entry after construction is always a fresh
// start.  Empty entries produce a short valid stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct LzEncoderState;

class LzEncoder {
 public:
  static const int kMinLevel = 1;      // fastest: short chains, greedy parsing
  static const int kMaxLevel = 5;      // long chains, optimal parsing (slowest)
  static const int kDefaultLevel = 3;  // optimal parsing over short chains: a few MB/s

  explicit LzEncoder(int level = kDefaultLevel);
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  void Begin(bool solid);
  void Encode(const uint8_t* data, size_t size, bool final, std::vector<uint8_t>* out);

  // Independent runs, for coding one stream in pieces on several threads.
  // Restart makes the encoder as it was after construction, so that what
  // follows is coded the same whatever it coded before.  It codes for a
  // decoder whose state it does not know: in the middle of an entry after a
  // kEndBlock end, or at the start of a solid entry after a
  // kEndEntryNewTables end.  It therefore sends a table block of plain
  // lengths first and uses no old distance until it has set one itself.
  // Prime then adds bytes the decoder already holds (the stream before the
  // run) to the window: later bytes may refer to them, they are not coded.
  // Then Encode, with Begin(true) between the entries of a solid run, and
  // Finish at the end of each entry or of the run.
  void Restart();
  void Prime(const uint8_t* data, size_t size);
  // Bytes given to Encode from now on are coded as literals: for data that
  // looked incompressible, where a match search would be time lost.
  void SetLiteralOnly(bool on);
  enum {
    kEndEntry = 0,           // the entry ends; the next solid entry keeps the tables
    kEndEntryNewTables = 1,  // the entry ends; the next solid entry starts with a table block
    kEndBlock = 2,           // the entry goes on with a table block (the next run's)
  };
  // Codes what is left and ends it as `how` says; out receives the rest of
  // the packed bytes (whole bytes).  Encode(data, n, true, out) is
  // Encode(data, n, false, out) followed by Finish(kEndEntry, out).
  void Finish(int how, std::vector<uint8_t>* out);

  // Extension point for filters: queues a filter record (main symbol 257)
  // to be sent when the decoder's output reaches entryOffset bytes of the
  // current entry; no match is allowed to span that offset, so the record's
  // block start may be given relative to it.  flags: the record's flag bits
  // 0x80 to 0x08 (the length bits are filled in); body: the record bytes
  // after the flags and length fields.  Must be called before the data at
  // entryOffset is passed to Encode, offsets in increasing order.  False
  // when the offset lies behind data already taken or the body exceeds
  // 65535 bytes.
  bool AddFilterRecord(uint64_t entryOffset, uint8_t flags, const uint8_t* body, uint32_t bodySize);

 private:
  LzEncoderState* s;
};
