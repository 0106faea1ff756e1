// The LZ decoder on hand-built streams: Huffman tables, table blocks, the
// input refill, every match kind and the entry ends.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lz_stream_builder.h"
#include "support/memory_unpack_io.h"
#include "unpack/huffman.h"
#include "unpack/unpacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct Decoder {
  MemoryUnpackIO io;
  Unpacker unpacker{&io};
  Decoder() { unpacker.InitWindow(); }
  Bytes Unpack(const Bytes& packed, int64_t size, bool solid = false, int version = 29) {
    io.SetInput(packed.data(), packed.size());
    unpacker.destSize = size;
    unpacker.Decode(version, solid);
    return io.output;
  }
};

Bytes Str(const char* s) { return Bytes(s, s + strlen(s)); }

// Applies a copy the way the format defines it, for expected outputs.
void Copy(Bytes* out, uint32_t length, uint32_t distance) {
  for (uint32_t i = 0; i < length; i++) {
    uint8_t b = (*out)[out->size() - distance];
    out->push_back(b);
  }
}

// ---- Huffman tables ----

struct Reader : BitInput {
  explicit Reader(const Bytes& bytes) { memcpy(buffer, bytes.data(), bytes.size()); }
};

TEST(HuffmanTable, LoneSymbolAndCappedLimits) {
  HuffmanTable t;
  const uint8_t lone[3] = {0, 1, 0};
  BuildHuffmanTable(lone, 3, &t);
  for (int L = 1; L < 16; L++) EXPECT_EQ(t.limit[L], 0x8000u) << L;
  Reader zero(Bytes{0x00, 0x00, 0x00});
  EXPECT_EQ(DecodeSymbol(&zero, &t), 1u);
  EXPECT_EQ(zero.bytePos * 8 + zero.bitPos, 1);
  // A first bit 1 selects length 15 and falls back to symbols[0], the same symbol.
  // In a one-symbol alphabet the index is out of range; in a larger one it
  // lands on a zero-filled entry of symbols.
  Reader one(Bytes{0x80, 0x00, 0x00});
  EXPECT_EQ(DecodeSymbol(&one, &t), 0u);
  EXPECT_EQ(one.bytePos * 8 + one.bitPos, 15);
  const uint8_t alone[1] = {1};
  BuildHuffmanTable(alone, 1, &t);
  Reader again(Bytes{0x80, 0x00, 0x00});
  EXPECT_EQ(DecodeSymbol(&again, &t), 0u);
  EXPECT_EQ(again.bytePos * 8 + again.bitPos, 15);
  BuildHuffmanTable(lone, 3, &t);
  for (int L = 1; L < 16; L++) EXPECT_EQ(t.limit[L], 0x8000u) << L;

  // Lengths 1, 2, ..., 14, 15, 15 fill the code space; all ones is the last
  // 15-bit code, reached because the lowest peeked bit is cleared.
  uint8_t full[16];
  for (int i = 0; i < 15; i++) full[i] = uint8_t(i + 1);
  full[15] = 15;
  BuildHuffmanTable(full, 16, &t);
  EXPECT_EQ(t.limit[15], 0xFFFFu);
  Reader ones(Bytes{0xFF, 0xFF, 0xFF});
  EXPECT_EQ(DecodeSymbol(&ones, &t), 15u);
  EXPECT_EQ(ones.bytePos * 8 + ones.bitPos, 15);
  Reader almost(Bytes{0xFF, 0xFC, 0x00});  // 14 ones, then 0: symbol 14
  EXPECT_EQ(DecodeSymbol(&almost, &t), 14u);
}

// The one-lookup path must agree with the plain length search for every
// 16-bit value, also for over- and under-subscribed length sets.
TEST(HuffmanTable, QuickLookupAgreesWithTheLimitSearch) {
  uint32_t seed = 7;
  auto next = [&]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 40; round++) {
    uint8_t lengths[299];
    uint32_t n = round < 20 ? 299 : 20;
    for (uint32_t i = 0; i < n; i++) lengths[i] = uint8_t(round % 3 == 0 ? next() % 16 : 6 + next() % 10);
    HuffmanTable t;
    BuildHuffmanTable(lengths, n, &t);
    for (uint32_t v = 0; v < 0x10000; v += 1 + (next() & 7)) {
      uint32_t bits = v & 0xFFFE;
      uint32_t L = 1;
      while (L < 15 && bits >= t.limit[L]) L++;
      uint32_t index = ((bits - t.limit[L - 1]) >> (16 - L)) + t.firstIndex[L];
      uint32_t expected = t.symbols[index < t.count ? index : 0];
      Reader r(Bytes{uint8_t(v >> 8), uint8_t(v), 0});
      ASSERT_EQ(DecodeSymbol(&r, &t), expected) << round << " " << v;
      ASSERT_EQ(uint32_t(r.bytePos * 8 + r.bitPos), L) << round << " " << v;
    }
  }
}

// ---- input refill ----

TEST(LzInput, RefillMovesTheTailOnlyPastHalfTheBuffer) {
  Bytes data(70000);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + i / 256);
  for (int32_t at : {16384, 16385}) {
    Decoder d;
    d.io.SetInput(data.data(), data.size());
    d.unpacker.Init(false);
    ASSERT_TRUE(d.unpacker.RefillInput());
    ASSERT_EQ(d.unpacker.inputEnd, 32768);
    d.unpacker.bytePos = at;
    ASSERT_TRUE(d.unpacker.RefillInput());
    if (at == 16384) {  // appended (nothing: the buffer is full), no move
      EXPECT_EQ(d.unpacker.bytePos, 16384);
      EXPECT_EQ(d.unpacker.inputEnd, 32768);
    } else {  // moved, then topped up by a multiple of 16
      EXPECT_EQ(d.unpacker.bytePos, 0);
      EXPECT_EQ(d.unpacker.inputEnd, 16383 + 16384);
      EXPECT_EQ(d.unpacker.buffer[0], data[16385]);
      EXPECT_EQ(d.unpacker.buffer[16383], data[32768]);
    }
    EXPECT_EQ(d.unpacker.inputBorder, d.unpacker.inputEnd - 30);
  }
}

// ---- table blocks ----

TEST(LzTables, DifferencesApplyToPlainValuesOnly) {
  LzStreamBuilder b;
  b.lengths[0] = 14;                           // literal 0
  for (int i = 20; i < 30; i++) b.lengths[i] = 7;  // a run
  b.Tables();
  uint8_t first[404];
  memcpy(first, b.lengths, 404);
  b.Literal('a');
  b.Symbol(LzStreamBuilder::kMain, 256);
  b.Bits(1, 1);
  // Second block, as differences: value 5 on top of 14 gives 3.
  b.lengths[0] = 3;
  b.Tables(true, first);
  b.Literal(0);
  b.EndEntry();
  Decoder d;
  EXPECT_EQ(d.Unpack(b.Finish(), 2), (Bytes{'a', 0}));
  EXPECT_EQ(d.unpacker.previousLengths[0], 3);
  EXPECT_EQ(d.unpacker.previousLengths[20], 7);

  // A difference block whose runs write new values as they stand: entry 0
  // is 0 + 3, the repeat copies that 3 (not 3 + 9), the zero runs clear the
  // rest (not keep the previous lengths).
  LzBitWriter w;
  w.Put(0, 1);
  w.Put(1, 1);
  for (int i = 0; i < 20; i++) w.Put(5, 4);  // symbol v = code v, 5 bits
  w.Put(0, 5);
  w.Put(16, 5);
  w.Put(0, 3);  // 3 repeats
  w.Put(19, 5);
  w.Put(127, 7);
  w.Put(19, 5);
  w.Put(127, 7);
  w.Put(19, 5);
  w.Put(127, 7);
  w.AlignToByte();
  Bytes packed;
  w.TakeBytes(&packed);
  d.io.SetInput(packed.data(), packed.size());
  d.unpacker.Init(true);
  ASSERT_TRUE(d.unpacker.RefillInput());
  ASSERT_TRUE(d.unpacker.ReadTables());
  Bytes expected(404, 0);
  for (int k = 0; k < 4; k++) expected[k] = 3;
  EXPECT_EQ(Bytes(d.unpacker.previousLengths, d.unpacker.previousLengths + 404), expected);
}

// Bit-length escapes and runs that would pass the end of their arrays.
TEST(LzTables, EscapesAndRunsStopAtTheEnd) {
  LzBitWriter w;
  w.Put(0, 1);  // LZ block
  w.Put(0, 1);  // plain lengths
  // Bit lengths: symbol 0 = 15 (15, 0), symbol 1 = 1, symbols 2-4 = 0
  // (15, 1), symbols 5-17 = 0 (15, 11), symbol 18 = 2, then a run of 16
  // zeros from symbol 19 that stops after it.
  w.Put(15, 4); w.Put(0, 4);
  w.Put(1, 4);
  w.Put(15, 4); w.Put(1, 4);
  w.Put(15, 4); w.Put(11, 4);
  w.Put(2, 4);
  w.Put(15, 4); w.Put(14, 4);
  // Codes: symbol 1 = "0", symbol 18 = "10", symbol 0 = "11" + 13 zeros.
  // Lengths: entry 0 = 1 (for literal 0), entries 1-257 zero via symbol 18
  // runs of 10 and a last one, 258 = 15 (symbol 0 is "value 0" = length 0,
  // so use symbol 1 = length 1), then zeros to the end with a run that
  // overshoots entry 403.
  w.Put(0, 1);  // entry 0: value 1
  int i = 1;
  while (i + 10 <= 256) {
    w.Put(2, 2); w.Put(7, 3);  // 10 zeros
    i += 10;
  }
  while (i < 256) {
    w.Put(0, 1);  // value 1
    i++;
  }
  w.Put(0, 1);  // entry 256 (end of block): value 1
  i++;
  w.Put(0x6000, 15);  // symbol 0: value 0 for entry 257
  i++;
  while (i < 404) {  // the last run asks for 10 but only the rest is left
    w.Put(2, 2); w.Put(7, 3);
    i += 10;
  }
  w.AlignToByte();
  Bytes packed;
  w.TakeBytes(&packed);
  Decoder d;
  d.io.SetInput(packed.data(), packed.size());
  d.unpacker.Init(false);
  ASSERT_TRUE(d.unpacker.RefillInput());
  ASSERT_TRUE(d.unpacker.ReadTables());
  const HuffmanTable& bl = d.unpacker.bitLengthTable;
  EXPECT_EQ(bl.firstIndex[2] - bl.firstIndex[1], 1u);  // one code of length 1 (symbol 1)
  EXPECT_EQ(bl.firstIndex[3] - bl.firstIndex[2], 1u);  // one of length 2 (symbol 18)
  EXPECT_EQ(bl.firstIndex[15], 2u);                    // then symbol 0 with length 15
  EXPECT_EQ(bl.symbols[bl.firstIndex[15]], 0u);
  Bytes expected(404, 0);
  expected[0] = 1;
  for (int k = 251; k < 257; k++) expected[k] = 1;
  EXPECT_EQ(Bytes(d.unpacker.previousLengths, d.unpacker.previousLengths + 404), expected);
}

TEST(LzTables, RepeatAtTheFirstEntryRepeatsZero) {
  LzBitWriter w;
  w.Put(0, 2);
  for (int i = 0; i < 20; i++) w.Put(5, 4);  // symbol v = code v, 5 bits
  w.Put(17, 5); w.Put(127, 7);  // repeat 138 times at entry 0
  w.Put(1, 5);                  // entry 138 = 1
  w.Put(16, 5); w.Put(7, 3);    // repeat it 10 times
  w.Put(19, 5); w.Put(127, 7);  // 138 zeros
  w.Put(19, 5); w.Put(127, 7);  // the rest
  w.AlignToByte();
  Bytes packed;
  w.TakeBytes(&packed);
  Decoder d;
  d.io.SetInput(packed.data(), packed.size());
  d.unpacker.Init(false);
  ASSERT_TRUE(d.unpacker.RefillInput());
  ASSERT_TRUE(d.unpacker.ReadTables());
  Bytes expected(404, 0);
  for (int k = 138; k < 149; k++) expected[k] = 1;
  EXPECT_EQ(Bytes(d.unpacker.previousLengths, d.unpacker.previousLengths + 404), expected);
}

// ---- matches ----

TEST(LzMatches, OverlapBonusesAndRepeats) {
  struct Case {
    const char* name;
    uint32_t prefix;    // pseudo-random literals before the match
    uint32_t distance;  // of a long match coded with length 3
    uint32_t expectedLength;
  } cases[] = {
      {"distance 1 repeats", 5, 1, 3},       {"no bonus below 8192", 8200, 8191, 3},
      {"bonus at 8192", 8200, 8192, 4},      {"one bonus below 262144", 262200, 262143, 4},
      {"two at 262144", 262200, 262144, 5},  {"largest slot", 4194304, 4194304, 5},
  };
  for (const Case& c : cases) {
    LzStreamBuilder b;
    b.Tables();
    Bytes expected;
    uint32_t x = 1;
    for (uint32_t i = 0; i < c.prefix; i++) {
      x = x * 69069 + 1;
      expected.push_back(uint8_t(x >> 24));
      b.Literal(expected.back());
    }
    uint32_t bonus = (c.distance >= 0x2000) + (c.distance >= 0x40000);
    b.LongMatch(3 + bonus, c.distance);
    Copy(&expected, c.expectedLength, c.distance);
    b.EndEntry();
    Decoder d;
    Bytes out = d.Unpack(b.Finish(), int64_t(expected.size()));
    EXPECT_TRUE(out == expected) << c.name;
  }
}

TEST(LzMatches, EveryKindOfMatch) {
  LzStreamBuilder b;
  b.Tables();
  Bytes expected;
  auto literals = [&](const char* s) {
    b.Literals(s);
    expected.insert(expected.end(), s, s + strlen(s));
  };
  literals("x");
  b.Symbol(LzStreamBuilder::kMain, 258);  // repeat last before any match: nothing
  literals("abcdefghijklmnopqrstuvwxyz0123456789");
  b.LongMatch(10, 1);  // overlap: the last byte ten times
  Copy(&expected, 10, 1);
  b.LongMatch(4, 20);
  Copy(&expected, 4, 20);
  b.LongMatch(5, 30);
  Copy(&expected, 5, 30);
  b.LongMatch(6, 40);
  Copy(&expected, 6, 40);
  b.Symbol(LzStreamBuilder::kMain, 258);  // 6 at 40 again
  Copy(&expected, 6, 40);
  // Short matches: slot 4 (base 32, 5 bits) with distance 60, slot 0 with 3.
  b.Symbol(LzStreamBuilder::kMain, 263 + 4);
  b.Bits(60 - 1 - 32, 5);
  Copy(&expected, 2, 60);
  b.Symbol(LzStreamBuilder::kMain, 263);
  b.Bits(2, 2);
  Copy(&expected, 2, 3);
  // Old distances now: 3, 60, 40, 30.  Old 3 (30) moves to the front.
  b.OldMatch(3, 7);
  Copy(&expected, 7, 30);
  b.OldMatch(2, 2);  // 60 (order now 30, 3, 60, 40)
  Copy(&expected, 2, 60);
  b.OldMatch(1, 257);  // 30, longest repeat length
  Copy(&expected, 257, 30);
  b.OldMatch(0, 3);  // 30 again
  Copy(&expected, 3, 30);
  b.Symbol(LzStreamBuilder::kMain, 258);
  Copy(&expected, 3, 30);
  b.EndEntry();
  Decoder d;
  EXPECT_EQ(d.Unpack(b.Finish(), int64_t(expected.size())), expected);
  EXPECT_EQ(d.unpacker.oldDistances[0], 30u);
  EXPECT_EQ(d.unpacker.oldDistances[1], 60u);
  EXPECT_EQ(d.unpacker.oldDistances[2], 3u);
  EXPECT_EQ(d.unpacker.oldDistances[3], 40u);
}

// The marker 16 makes this and the next 15 far matches reuse the previous
// low bits without a code; the 17th reads a code again.
TEST(LzMatches, LowDistanceRepeatMarker) {
  LzStreamBuilder b;
  b.Tables();
  Bytes expected;
  uint32_t x = 3;
  for (int i = 0; i < 5000; i++) {
    x = x * 69069 + 1;
    expected.push_back(uint8_t(x >> 24));
    b.Literal(expected.back());
  }
  // Distance 1000 + 16k + 1 (distance - 1 = 1000 + 16k: low bits 8).
  b.LongMatch(3, 1001);  // low bits 8 through a code
  Copy(&expected, 3, 1001);
  b.LongMatch(3, 1001 + 16, 16);  // marker
  Copy(&expected, 3, 1001 + 16);
  for (int k = 0; k < 15; k++) {
    b.LongMatch(4, 1993 + 16 * k, -2);  // no low code (1992 + 16k: low bits 8)
    Copy(&expected, 4, 1993 + 16 * k);
  }
  b.LongMatch(3, 1003);  // low bits 10 through a code again
  Copy(&expected, 3, 1003);
  b.LongMatch(3, 17);  // slot 9 or less: plain extra bits, no low code
  Copy(&expected, 3, 17);
  b.EndEntry();
  Decoder d;
  EXPECT_EQ(d.Unpack(b.Finish(), int64_t(expected.size())), expected);
  EXPECT_EQ(d.unpacker.lowDistanceRepeat, 0);
  EXPECT_EQ(d.unpacker.previousLowDistance, 10u);
}

// ---- entry ends ----

TEST(LzEntries, EndBitsDecideWhetherTheNextSolidEntryReadsTables) {
  LzStreamBuilder b;
  b.Tables();
  b.Literals("one");
  b.EndEntry(false);  // 0 0: keep the tables
  Bytes first = b.Finish();
  b.Literals("two");
  b.LongMatch(3, 6);
  b.EndEntry(true);  // 0 1: tables follow
  Bytes second = b.Finish();
  b.lengths['t'] = 4;
  b.Tables();
  b.Literals("three");
  b.EndEntry(false);
  Bytes third = b.Finish();

  Decoder d;
  EXPECT_EQ(d.Unpack(first, 3), Str("one"));
  EXPECT_TRUE(d.unpacker.tablesValid);
  EXPECT_EQ(d.Unpack(second, 6, true), Str("twoone"));
  EXPECT_FALSE(d.unpacker.tablesValid);
  EXPECT_EQ(d.Unpack(third, 5, true), Str("three"));
  // The same third entry without the tables block would be misread.
  EXPECT_EQ(d.unpacker.previousLengths['t'], 4);
}

TEST(LzEntries, OutputStopsAtDestSizeAndOtherVersionsDecodeNothing) {
  LzStreamBuilder b;
  b.Tables();
  b.Literals("abc");
  b.LongMatch(258, 3);
  for (int i = 0; i < 40; i++) b.Symbol(LzStreamBuilder::kMain, 258);
  b.EndEntry();
  Bytes packed = b.Finish();
  Decoder d;
  Bytes out = d.Unpack(packed, 100);
  ASSERT_EQ(out.size(), 100u);
  for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], "abc"[i % 3]);
  EXPECT_EQ(d.Unpack(packed, 100, false, 36).size(), 100u);
  for (int version : {0, 15, 20, 26, 28, 30}) EXPECT_TRUE(d.Unpack(packed, 100, false, version).empty()) << version;
}

}  // namespace

namespace {

// A longest match (260 bytes) that arrives when exactly 260 bytes of the
// window are free must not make the write position meet the flushed
// position: that state reads as "nothing pending" and a whole window of
// output would be lost.
TEST(LzWindow, LongestMatchIntoTheLastFreeBytesKeepsTheWindow) {
  LzStreamBuilder b;
  b.Tables();
  Bytes expected;
  uint32_t x = 7;
  for (uint32_t i = 0; i < 300000; i++) {
    x = x * 69069 + 1;
    expected.push_back(uint8_t(x >> 24));
    b.Literal(expected.back());
  }
  const uint32_t before = 4194304 - 260;
  while (expected.size() < before) {
    uint32_t n = std::min<uint32_t>(258, before - uint32_t(expected.size()));
    if (n < 3) n = 3;
    b.LongMatch(n, 1);
    Copy(&expected, n, 1);
  }
  ASSERT_EQ(expected.size(), before);
  b.LongMatch(260, 262144);
  Copy(&expected, 260, 262144);
  b.Literals("end");
  expected.insert(expected.end(), {'e', 'n', 'd'});
  b.EndEntry();
  Decoder d;
  Bytes out = d.Unpack(b.Finish(), int64_t(expected.size()));
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
}

// Matches are copied in whole 16- or 8-byte steps that pass their end; the
// bytes after the end still count as history (4 MB back) and must read as
// they were when the next match takes them at once.
TEST(LzWindow, StepsPastAMatchLeaveTheOldestHistoryAsItWas) {
  struct Case {
    uint32_t length, distance;  // the match whose last step passes its end
    uint32_t behind;            // the next match reads from this far back
  } cases[] = {
      {5, 100, 4194304},     {5, 100, 4194304 - 7}, {21, 40, 4194304 - 3},
      {9, 12, 4194304 - 2},  {3, 9, 4194304},        {16, 16, 4194304 - 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " at " << c.distance << ", then " << c.behind);
    LzStreamBuilder b;
    b.Tables();
    Bytes expected;
    // A period that 4 MB is no multiple of: the bytes 4 MB back differ from
    // those a few bytes back.
    const uint32_t kPeriod = 65521;
    uint32_t x = 11;
    for (uint32_t i = 0; i < kPeriod; i++) {
      x = x * 69069 + 1;
      expected.push_back(uint8_t(x >> 24));
      b.Literal(expected.back());
    }
    const uint32_t before = 4194304 + 1000;
    while (expected.size() < before) {
      uint32_t n = std::min<uint32_t>(258, before - uint32_t(expected.size()));
      if (n < 3) n = 3;
      b.LongMatch(n, kPeriod);
      Copy(&expected, n, kPeriod);
    }
    b.LongMatch(c.length, c.distance);
    Copy(&expected, c.length, c.distance);
    b.LongMatch(20, c.behind);
    Copy(&expected, 20, c.behind);
    b.EndEntry();
    Decoder d;
    Bytes out = d.Unpack(b.Finish(), int64_t(expected.size()));
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(std::equal(out.end() - 100, out.end(), expected.end() - 100));
  }
}

}  // namespace
