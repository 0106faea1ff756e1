// PPM blocks decoded by the Unpacker: entries packed by the writer's PPM
// encoder, hand-made blocks with every escape command, solid continuation,
// damaged entries.
#include <gtest/gtest.h>

#include <vector>

#include "base/crc32.h"
#include "pack/ppm_encoder.h"
#include "ppm_test_data.h"
#include "support/memory_unpack_io.h"
#include "unpack/unpacker.h"

using namespace ppmtest;

namespace {

typedef std::vector<uint8_t> Bytes;

struct Decoder {
  MemoryUnpackIO io;
  Unpacker unpacker{&io};
  Decoder() { unpacker.InitWindow(); }
  Bytes Unpack(const Bytes& packed, int64_t size, bool solid = false) {
    io.SetInput(packed.data(), packed.size());
    unpacker.destSize = size;
    unpacker.Decode(29, solid);
    return io.output;
  }
};

uint32_t Crc(const Bytes& b) { return Crc32Update(0xFFFFFFFFu, b.data(), b.size()); }

// A PPM block coding the given characters as they stand (commands
// included), with a restart header: order, megabytes, escape character (or
// -1 for none, keeping the decoder's).  More blocks may follow it when the
// characters end with escape, 0.
void RawBlock(Bytes* out, int orderCode, int megabytes, int escape, const Bytes& chars) {
  out->push_back(uint8_t(0xA0 | (escape >= 0 ? 0x40 : 0) | orderCode));
  out->push_back(uint8_t(megabytes - 1));
  if (escape >= 0) out->push_back(uint8_t(escape));
  PpmCharEncoder model;
  int order = orderCode + 1;
  if (order > 16) order = 16 + (order - 16) * 3;
  ASSERT_TRUE(model.Start(order, uint32_t(megabytes)));
  model.coder.Init(out);
  for (uint8_t c : chars) model.EncodeChar(c);
  model.coder.Flush();
}

Bytes Str(const char* s) { return Bytes(s, s + strlen(s)); }

TEST(PpmUnpacker, EntriesOfEveryKindWithSmallReads) {
  const Kind kinds[] = {kText, kSource, kBinary, kRandom};
  for (int k = 0; k < 4; k++) {
    Bytes data = Make(kinds[k], 300000, 40 + k);
    PpmOptions o;
    o.order = 4 + 2 * k;
    o.memoryMegabytes = 2;
    PpmEncoder enc(o);
    Bytes packed;
    ASSERT_TRUE(enc.Compress(data.data(), data.size(), &packed));
    Decoder d;
    d.io.chunk = 1000 + 777 * k;  // refills at every kind of boundary
    Bytes out = d.Unpack(packed, int64_t(data.size()));
    EXPECT_FALSE(d.unpacker.ppmError);
    EXPECT_EQ(out.size(), data.size()) << k;
    EXPECT_EQ(d.io.unpackedCrc, Crc(data)) << k;
  }
}

TEST(PpmUnpacker, SolidEntriesContinueModelAndEscape) {
  PpmOptions o;
  o.order = 6;
  o.memoryMegabytes = 4;
  PpmEncoder enc(o);
  Bytes a = MakeText(50000, 1), b = MakeText(50000, 2), c = MakeSource(30000, 3);
  Bytes pa, pb, pc;
  ASSERT_TRUE(enc.Compress(a.data(), a.size(), &pa));
  ASSERT_TRUE(enc.Compress(b.data(), b.size(), &pb));
  ASSERT_TRUE(enc.Compress(c.data(), c.size(), &pc));
  Decoder d;
  EXPECT_TRUE(d.Unpack(pa, int64_t(a.size())) == a);
  EXPECT_TRUE(d.Unpack(pb, int64_t(b.size()), true) == b);
  EXPECT_TRUE(d.Unpack(pc, int64_t(c.size()), true) == c);
  // Without the earlier entries the continuing block has no model.
  Decoder fresh;
  EXPECT_TRUE(fresh.Unpack(pb, int64_t(b.size())).empty());
}

TEST(PpmUnpacker, EscapeCommands) {
  struct Case {
    const char* name;
    int escape;  // -1: none in the header (the default 2 applies)
    Bytes chars;
    Bytes expected;
  };
  Bytes abc = Str("abcdefgh");
  Bytes matched = abc;
  for (int i = 0; i < 32 + 5; i++) matched.push_back(matched[matched.size() - 8]);
  Bytes run = Str("xy");
  for (int i = 0; i < 4 + 6; i++) run.push_back('y');
  std::vector<Case> cases = {
      {"default escape 2, command 1", -1, {'a', 2, 1, 'b', 2, 2}, {'a', 2, 'b'}},
      {"escape Z, command 1 and 9", 'Z', {'Z', 1, 'q', 'Z', 9, 'Z', 2}, {'Z', 'q', 'Z'}},
      {"match: distance 6 + 2, length 5 + 32", 0x7F, {}, matched},
      {"run: last byte 6 + 4 times", 0x7F, {'x', 'y', 0x7F, 5, 6, 0x7F, 2}, run},
      {"end command stops before the rest", 0x7F, {'o', 'k', 0x7F, 2, 'n', 'o'}, Str("ok")},
  };
  cases[2].chars = abc;
  for (uint8_t x : {0x7F, 4, 0, 0, 6, 5, 0x7F, 2}) cases[2].chars.push_back(x);
  for (const Case& c : cases) {
    Bytes packed;
    RawBlock(&packed, 5, 1, c.escape, c.chars);
    Decoder d;
    Bytes out = d.Unpack(packed, int64_t(c.expected.size()));
    EXPECT_TRUE(out == c.expected) << c.name;
    EXPECT_FALSE(d.unpacker.ppmError) << c.name;
  }
}

TEST(PpmUnpacker, CommandZeroReadsANewBlockThatMayRestartTheModel) {
  Bytes packed;
  RawBlock(&packed, 5, 1, 0x01, {'o', 'n', 'e', 0x01, 0});
  RawBlock(&packed, 31, 2, 0x02, {'t', 'w', 'o', 0x02, 0});
  // A continuing block: parameter byte without the restart bit.
  packed.push_back(0x80);
  Bytes tail;
  {
    // Continuation must code with the model state the decoder has: replay.
    PpmCharEncoder model;
    ASSERT_TRUE(model.Start(64, 2));
    Bytes scratch;
    model.coder.Init(&scratch);
    for (int c : {int('t'), int('w'), int('o'), 2, 0}) model.EncodeChar(c);
    model.coder.Flush();
    model.coder.Init(&tail);
    for (int c : {int('!'), 2, 2}) model.EncodeChar(c);
    model.coder.Flush();
  }
  packed.insert(packed.end(), tail.begin(), tail.end());
  Decoder d;
  EXPECT_TRUE(d.Unpack(packed, 7) == Str("onetwo!"));
  EXPECT_FALSE(d.unpacker.ppmError);
}

TEST(PpmUnpacker, RefusedBlocksAndSizeLimits) {
  // Order code 0 (order 1) refuses the block: nothing is decoded.
  Bytes order1 = {0xA0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  Decoder d;
  EXPECT_TRUE(d.Unpack(order1, 10).empty());
  // A stream longer than the entry's size: the excess is not written.
  Bytes data = MakeText(20000, 8);
  PpmOptions o;
  PpmEncoder enc(o);
  Bytes packed;
  ASSERT_TRUE(enc.Compress(data.data(), data.size(), &packed));
  Decoder d2;
  Bytes out = d2.Unpack(packed, 1000);
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

TEST(PpmUnpacker, DamagedEntriesEndInACrcMismatch) {
  Bytes data = MakeText(60000, 12);
  Bytes src = MakeBinary(20000, 12);
  data.insert(data.end(), src.begin(), src.end());
  Rng r(99);
  for (int order : {2, 8, 64}) {
    PpmOptions o;
    o.order = order;
    o.memoryMegabytes = 1;
    PpmEncoder enc(o);
    Bytes packed;
    ASSERT_TRUE(enc.Compress(data.data(), data.size(), &packed));
    for (int trial = 0; trial < 25; trial++) {
      Bytes bad = packed;
      if (trial % 3 == 0)
        bad.resize(8 + r.Below(uint32_t(bad.size() - 8)));
      else
        for (int k = 0; k <= trial % 5; k++) bad[4 + r.Below(uint32_t(bad.size() - 4))] ^= uint8_t(1 + r.Below(255));
      Decoder d;
      d.io.chunk = 4096;
      Bytes out = d.Unpack(bad, int64_t(data.size()));
      EXPECT_LE(out.size(), data.size());
      EXPECT_NE(d.io.unpackedCrc, Crc(data)) << order << " " << trial;
    }
  }
}

}  // namespace
