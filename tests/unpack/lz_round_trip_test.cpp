// Round trips: the LZ encoder's streams decoded by the Unpacker, on text,
// x86 binaries, many small solid entries, incompressible data and more than
// a window of data; damaged streams; which symbols the test streams reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "lz_stream_builder.h"
#include "pack/lz_encoder.h"
#include "support/memory_unpack_io.h"
#include "unpack/unpacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Pack(LzEncoder* encoder, const Bytes& data, bool solid, size_t piece = 0) {
  Bytes out;
  encoder->Begin(solid);
  if (piece == 0) piece = data.size() + 1;
  size_t at = 0;
  do {
    size_t n = std::min(piece, data.size() - at);
    encoder->Encode(data.data() + at, n, at + n == data.size(), &out);
    at += n;
  } while (at < data.size());
  return out;
}

Bytes Pack(const Bytes& data, int level = LzEncoder::kDefaultLevel) {
  LzEncoder encoder(level);
  return Pack(&encoder, data, false);
}

// A decoder with its memory input; entries are decoded one after another.
struct Decoder {
  MemoryUnpackIO io;
  Unpacker unpacker{&io};
  Decoder() { unpacker.InitWindow(); }
  Bytes Unpack(const Bytes& packed, int64_t size, bool solid = false, size_t chunk = size_t(1) << 30) {
    io.SetInput(packed.data(), packed.size());
    io.chunk = chunk;
    unpacker.destSize = size;
    unpacker.Decode(29, solid);
    return io.output;
  }
  // True when the CRC the output side kept matches data's, as extraction checks.
  bool CrcMatches(const Bytes& data) const { return ~io.unpackedCrc == Crc32Of(data.data(), data.size()); }
#ifndef NDEBUG
  void AddStats(uint64_t* total) const {
    for (int i = 0; i < Unpacker::kStatCount; i++) total[i] += unpacker.stats[i];
  }
#endif
};

struct Random {
  uint32_t state;
  explicit Random(uint32_t seed) : state(seed) {}
  uint32_t Next() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  }
};

Bytes RandomBytes(size_t n, uint32_t seed) {
  Random r(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(r.Next());
  return b;
}

// Words with a skewed distribution: compresses like prose.
Bytes TextLike(size_t n, uint32_t seed) {
  static const char* words[] = {"the ",    "of ",   "and ",  "license ",    "software ", "copy ",
                                "to ",     "in ",   "a ",    "is ",         "that ",     "for ",
                                "distribute ", "program ", "work ", "any ", "you ",      "under ",
                                "terms ",  "source ", "code ", "with ", ".\n", "Debian ", "GNU "};
  Random r(seed);
  Bytes b;
  while (b.size() < n) {
    uint32_t x = r.Next() % 1000;
    const char* w = words[(x * x / 1000) % (sizeof(words) / sizeof(words[0]))];
    b.insert(b.end(), w, w + strlen(w));
    if (r.Next() % 50 == 0) b.push_back(uint8_t('0' + r.Next() % 10));
  }
  b.resize(n);
  return b;
}

// Records of 32 bytes, each a copy of a random earlier record with one byte
// changed: matches at distances that are multiples of 16, so their low
// distance bits repeat.
Bytes Records(size_t n, uint32_t seed) {
  Random r(seed);
  Bytes b = RandomBytes(32 * 64, seed);
  while (b.size() < n) {
    size_t records = b.size() / 32;
    size_t from = (records - 1 - r.Next() % std::min<size_t>(records, 3000)) * 32;
    for (int i = 0; i < 32; i++) b.push_back(b[from + i]);
    b[b.size() - 1 - r.Next() % 32] = uint8_t(r.Next());
  }
  b.resize(n);
  return b;
}

// Random data followed by copies of it from far back (bonus distances).
Bytes FarCopies(uint32_t seed) {
  Bytes b = RandomBytes(300000, seed);
  Random r(seed);
  for (int i = 0; i < 40; i++) {
    size_t from = r.Next() % 250000;
    size_t length = 100 + r.Next() % 2000;
    for (size_t k = 0; k < length; k++) b.push_back(b[from + k]);
    Bytes noise = RandomBytes(500, seed + uint32_t(i));
    b.insert(b.end(), noise.begin(), noise.end());
  }
  return b;
}

Bytes ReadFile(const char* name, size_t limit) {
  Bytes b;
  FILE* f = fopen(name, "rb");
  if (f == nullptr) return b;
  b.resize(limit);
  b.resize(fread(b.data(), 1, limit, f));
  fclose(f);
  return b;
}

// Text of the system's license files (empty where there are none).
Bytes SystemText() {
  Bytes text;
  for (const char* name : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/GPL-2",
                           "/usr/share/common-licenses/Apache-2.0", "/usr/share/common-licenses/LGPL-2.1",
                           "/usr/share/common-licenses/GFDL-1.3", "/usr/share/common-licenses/Artistic"}) {
    Bytes b = ReadFile(name, 1 << 20);
    text.insert(text.end(), b.begin(), b.end());
  }
  return text;
}

// x86-64 machine code: the first part of the C library.
Bytes SystemBinary(size_t limit) {
  Bytes b = ReadFile("/usr/lib/x86_64-linux-gnu/libc.so.6", limit);
  if (b.empty()) b = ReadFile("/lib/x86_64-linux-gnu/libc.so.6", limit);
  return b;
}

struct Corpus {
  const char* name;
  Bytes data;
  double maxRatio;  // packed / original at most
};

std::vector<Corpus> Corpora() {
  std::vector<Corpus> c;
  c.push_back({"synthetic text", TextLike(400000, 1), 0.40});
  c.push_back({"license text", SystemText(), 0.40});
  c.push_back({"x86 code", SystemBinary(600000), 0.60});
  c.push_back({"records", Records(300000, 2), 0.50});
  c.push_back({"far copies", FarCopies(3), 0.85});
  c.push_back({"incompressible", RandomBytes(200000, 4), 1.005});
  c.push_back({"one byte value", Bytes(100000, 'z'), 0.01});
  return c;
}

TEST(LzRoundTrip, SmallInputs) {
  LzEncoder encoder;
  Decoder decoder;
  for (const Bytes& data : {Bytes(), Bytes{'a'}, Bytes{'a', 'b'}, Bytes{0, 0, 0}, Bytes(1000, 'x'),
                            RandomBytes(3, 9), RandomBytes(300, 9)}) {
    Bytes packed = Pack(&encoder, data, false);
    EXPECT_EQ(decoder.Unpack(packed, int64_t(data.size())), data) << data.size();
    EXPECT_TRUE(decoder.CrcMatches(data));
  }
}

TEST(LzRoundTrip, CorporaAtEveryLevel) {
  for (const Corpus& c : Corpora()) {
    if (c.data.empty()) continue;  // the system file is missing
    size_t previous = 0;
    for (int level = LzEncoder::kMinLevel; level <= LzEncoder::kMaxLevel; level += 2) {
      Bytes packed = Pack(c.data, level);
      Decoder d;
      Bytes out = d.Unpack(packed, int64_t(c.data.size()));
      ASSERT_TRUE(out == c.data) << c.name << " level " << level;
      EXPECT_TRUE(d.CrcMatches(c.data));
      double ratio = double(packed.size()) / double(c.data.size());
      EXPECT_LE(ratio, c.maxRatio) << c.name << " level " << level;
      // Higher levels search harder: never much worse.
      if (previous) {
        EXPECT_LE(packed.size(), previous + previous / 100) << c.name << " level " << level;
      }
      previous = packed.size();
    }
  }
}

// Input given in pieces, and packed data read back in small pieces: the
// encoder's lookahead and the decoder's refill at every boundary.
TEST(LzRoundTrip, PiecesAndSmallReads) {
  Bytes data = TextLike(200000, 5);
  Bytes binary = SystemBinary(100000);
  data.insert(data.end(), binary.begin(), binary.end());
  for (int level : {2, 5}) {
    for (size_t piece : {size_t(1), size_t(255), size_t(4096), size_t(100001)}) {
      LzEncoder encoder(level);
      Bytes packed = Pack(&encoder, data, false, piece);
      for (size_t chunk : {size_t(16), size_t(1000), size_t(1) << 30}) {
        Decoder d;
        ASSERT_TRUE(d.Unpack(packed, int64_t(data.size()), false, chunk) == data)
            << level << " " << piece << " " << chunk;
      }
    }
  }
}

// Many small files in one solid stream: the window, distances and tables
// continue from entry to entry; a non-solid entry in between starts afresh.
TEST(LzRoundTrip, ManySmallSolidEntries) {
  std::vector<Bytes> files;
  Random r(6);
  for (int i = 0; i < 300; i++) {
    size_t size = r.Next() % 3000;
    files.push_back(i % 7 == 3 ? RandomBytes(size, uint32_t(i)) : TextLike(size, uint32_t(i % 40)));
  }
  files[10].clear();
  files[11].clear();
  LzEncoder solidEncoder(4), plainEncoder(4);
  std::vector<Bytes> solid, plain;
  size_t solidTotal = 0, plainTotal = 0;
  for (size_t i = 0; i < files.size(); i++) {
    solid.push_back(Pack(&solidEncoder, files[i], i != 150));
    plain.push_back(Pack(&plainEncoder, files[i], false));
    solidTotal += solid.back().size();
    plainTotal += plain.back().size();
  }
  Decoder d;
  for (size_t i = 0; i < files.size(); i++) {
    ASSERT_TRUE(d.Unpack(solid[i], int64_t(files[i].size()), i != 150) == files[i]) << i;
    ASSERT_TRUE(d.CrcMatches(files[i]));
  }
  EXPECT_LT(solidTotal, plainTotal * 7 / 10) << solidTotal << " " << plainTotal;
}

// A non-solid entry after others never refers to their data, though the
// encoder keeps its buffer and tables from entry to entry.
TEST(LzRoundTrip, NonSolidEntriesStartAfresh) {
  LzEncoder encoder(3);
  Bytes text = TextLike(200000, 14);
  Bytes big = RandomBytes(4500000, 15);  // makes the encoder's buffer slide
  Bytes first = Pack(&encoder, text, false);
  Pack(&encoder, big, false);
  for (int i = 0; i < 2; i++) {
    Bytes again = Pack(&encoder, text, false);
    EXPECT_GT(again.size(), first.size() * 9 / 10);
    Decoder fresh;
    EXPECT_TRUE(fresh.Unpack(again, int64_t(text.size())) == text);
  }
}

// More than a window: positions wrap, and matches reach back across the
// window's end.
TEST(LzRoundTrip, DataLargerThanTheWindow) {
  Bytes data = TextLike(2500000, 7);
  Bytes noise = RandomBytes(1500000, 8);
  data.insert(data.end(), noise.begin(), noise.end());
  Bytes more = TextLike(1800000, 9);
  data.insert(data.end(), more.begin(), more.end());
  data.insert(data.end(), noise.begin(), noise.begin() + 300000);  // about 3.3 MB back
  ASSERT_GT(data.size(), 5u << 20);
  Bytes packed = Pack(data, 1);
  Decoder d;
  ASSERT_TRUE(d.Unpack(packed, int64_t(data.size())) == data);
  EXPECT_TRUE(d.CrcMatches(data));
  EXPECT_LT(packed.size(), data.size() / 2);

  // The same in a solid chain of entries of 1 MB each.
  LzEncoder encoder(1);
  Decoder chain;
  for (size_t at = 0; at < data.size(); at += 1 << 20) {
    Bytes part(data.begin() + at, data.begin() + std::min(data.size(), at + (1 << 20)));
    Bytes p = Pack(&encoder, part, at != 0);
    ASSERT_TRUE(chain.Unpack(p, int64_t(part.size()), at != 0) == part) << at;
  }
}

// ---- damaged streams ----

TEST(LzDamage, BitFlipsTruncationAndGarbageEndInACrcMismatch) {
  Bytes data = TextLike(60000, 10);
  Bytes binary = SystemBinary(60000);
  data.insert(data.end(), binary.begin(), binary.end());
  Bytes packed = Pack(data, 2);
  Random r(11);
  int detected = 0, flips = 300;
  Decoder d;  // each non-solid entry starts afresh
  for (int i = 0; i < flips; i++) {
    Bytes bad = packed;
    bad[r.Next() % (bad.size() - 1)] ^= uint8_t(1 << (r.Next() % 8));
    Bytes out = d.Unpack(bad, int64_t(data.size()));
    ASSERT_LE(out.size(), data.size());
    if (!d.CrcMatches(data)) detected++;
  }
  // Almost every flip changes the output; a few may hit bits that are never
  // read (the padding of the last byte, codes of unused symbols).
  EXPECT_GE(detected, flips * 95 / 100);

  for (size_t keep = 0; keep + 8 < packed.size(); keep += 1 + packed.size() / 97) {
    Bytes cut(packed.begin(), packed.begin() + keep);
    d.Unpack(cut, int64_t(data.size()));
    EXPECT_FALSE(d.CrcMatches(data)) << keep;
  }

  // A read error part way.
  Decoder failing;
  failing.io.readErrorAfter = 1;
  failing.Unpack(packed, int64_t(data.size()), false, 4096);
  EXPECT_FALSE(failing.CrcMatches(data));
}

// Garbage after a valid table block, and garbage alone, at many seeds and
// sizes: decoding ends, nothing outside the buffers is touched (run this
// in the sanitizer build), at most destSize bytes come out.
TEST(LzDamage, RandomStreamsEndWithinBounds) {
  Decoder d;
  for (uint32_t seed = 1; seed <= 60; seed++) {
    Random r(seed);
    Bytes packed;
    if (seed % 2) {
      LzStreamBuilder b;
      for (int i = 0; i < 404; i++) b.lengths[i] = uint8_t(r.Next() % 16);
      b.Tables(false);
      packed = b.Finish();
    }
    Bytes garbage = RandomBytes(1000 + r.Next() % 70000, seed);
    packed.insert(packed.end(), garbage.begin(), garbage.end());
    for (int64_t size : {int64_t(0), int64_t(5000), int64_t(10000000)}) {
      Bytes out = d.Unpack(packed, size, false, 1 + r.Next() % 40000);
      ASSERT_LE(int64_t(out.size()), size);
    }
  }
}

// ---- coverage of the decoder's symbol kinds ----

#ifndef NDEBUG
TEST(LzCoverage, TestStreamsReachEveryKindOfSymbol) {
  uint64_t total[Unpacker::kStatCount] = {};
  for (const Corpus& c : Corpora()) {
    Decoder d;
    d.Unpack(Pack(c.data, 3), int64_t(c.data.size()));
    d.AddStats(total);
  }
  {
    // Solid entries and more than a window.
    Bytes data = RandomBytes(1500000, 13);
    Bytes text = TextLike(3000000, 12);  // across the window's end
    data.insert(data.end(), text.begin(), text.end());
    LzEncoder encoder(1);
    Decoder d;
    for (size_t at = 0; at < data.size(); at += 700000) {
      Bytes part(data.begin() + at, data.begin() + std::min(data.size(), at + 700000));
      ASSERT_TRUE(d.Unpack(Pack(&encoder, part, at != 0), int64_t(part.size()), at != 0) == part);
    }
    d.AddStats(total);
  }
  {
    // What the encoder never writes: a bit-length of 15, the end bits 0 1,
    // a repeat of the last match before any match, a filter record.
    LzStreamBuilder b;
    b.Tables();
    b.Symbol(LzStreamBuilder::kMain, 258);
    b.Literal('a');
    b.EndEntry(true);
    Bytes first = b.Finish();
    LzBitWriter w;
    w.Put(0, 2);
    w.Put(15, 4);
    w.Put(0, 4);  // symbol 0: length 15
    w.Put(1, 4);  // symbol 1: length 1
    for (int i = 2; i < 20; i++) w.Put(0, 4);
    for (int i = 0; i < 404; i++) w.Put(0, 1);  // 404 times value 1
    w.Put(0, 1);  // literal 0 (every main code is "0"... over-subscribed: what the limits select)
    w.AlignToByte();
    Bytes second;
    w.TakeBytes(&second);
    b.Tables();
    b.Symbol(LzStreamBuilder::kMain, 257);
    Bytes third = b.Finish();
    Decoder d;
    d.Unpack(first, 1);
    d.Unpack(second, 1, true);
    d.Unpack(third, 1);
    d.AddStats(total);
  }
  static const char* names[] = {
      "literal", "end, new tables", "end, keep tables", "end, tables follow", "filter record",
      "repeat last", "repeat last, none yet", "old distance 0", "old distance 1", "old distance 2",
      "old distance 3", "short match", "long, no extra bits", "long, small extra bits",
      "long, low distance code", "long, high distance bits", "low distance repeat marker",
      "low distance repeated", "bonus 1", "bonus 2", "table, plain", "table, differences",
      "table, repeat 3-10", "table, repeat 11-138", "table, zeros 3-10", "table, zeros 11-138",
      "bit length 15", "bit length zeros", "match across the window end"};
  static_assert(sizeof(names) / sizeof(names[0]) == Unpacker::kStatCount, "one name per kind");
  for (int i = 0; i < Unpacker::kStatCount; i++) EXPECT_GT(total[i], 0u) << names[i];
}
#endif

// The filter record hook refuses offsets behind data already taken and
// bodies the record length cannot express.
TEST(LzEncoderApi, FilterRecordHookChecksItsArguments) {
  LzEncoder encoder;
  encoder.Begin(false);
  uint8_t body[4] = {1, 2, 3, 4};
  Bytes out, data(100, 'a');
  EXPECT_TRUE(encoder.AddFilterRecord(50, 0x80, body, 4));
  EXPECT_FALSE(encoder.AddFilterRecord(40, 0x80, body, 4));  // not in increasing order
  encoder.Encode(data.data(), data.size(), false, &out);
  EXPECT_FALSE(encoder.AddFilterRecord(60, 0x80, body, 4));  // behind data already taken
  EXPECT_FALSE(encoder.AddFilterRecord(200, 0x80, body, 0));
  EXPECT_FALSE(encoder.AddFilterRecord(200, 0x80, body, 0x10000));
}

}  // namespace
