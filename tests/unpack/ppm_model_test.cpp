// Round trips through the writer's PPM encoder and the reader's model, the
// block header rules, and damaged streams.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pack/ppm_encoder.h"
#include "ppm_test_data.h"
#include "unpack/ppm_decoder.h"

using namespace ppmtest;

namespace {

std::vector<uint8_t> Pack(const std::vector<uint8_t>& data, int order, int megabytes) {
  PpmOptions o;
  o.order = order;
  o.memoryMegabytes = megabytes;
  PpmEncoder e(o);
  std::vector<uint8_t> out;
  EXPECT_TRUE(e.Compress(data.data(), data.size(), &out));
  return out;
}

void ExpectRoundTrip(const std::vector<uint8_t>& data, int order, int megabytes, const char* what) {
  std::vector<uint8_t> packed = Pack(data, order, megabytes);
  PpmDecoder model;
  int escape = 2;
  std::vector<uint8_t> out;
  ASSERT_EQ(DecodeEntry(model, packed, &escape, &out, data.size() + 1), kEndCommand)
      << what << " order " << order << " mem " << megabytes;
  EXPECT_EQ(model.Model().MaxOrder(), PpmEncoder::EffectiveOrder(order));
  ASSERT_EQ(out.size(), data.size()) << what;
  EXPECT_TRUE(out == data) << what << " order " << order << " mem " << megabytes;
}

TEST(PpmRoundTrip, KindsOrdersAndMemorySizes) {
  const Kind kinds[] = {kText, kSource, kBinary, kRandom};
  const char* names[] = {"text", "source", "binary", "random"};
  const int orders[] = {2, 4, 6, 8, 16, 32, 64};
  for (int k = 0; k < 4; k++)
    for (int order : orders) {
      std::vector<uint8_t> data = Make(kinds[k], 48 * 1024, order * 7 + k);
      ExpectRoundTrip(data, order, order <= 8 ? 1 : 4, names[k]);
    }
  // Larger memories with small inputs (the block is allocated, little used).
  const int memories[] = {2, 16, 64, 128, 256};
  for (int mb : memories) ExpectRoundTrip(MakeText(8 * 1024, mb), 6, mb, "text");
}

TEST(PpmRoundTrip, PacksTextWell) {
  std::vector<uint8_t> data = MakeText(200 * 1024, 3);
  std::vector<uint8_t> packed = Pack(data, 6, 16);
  EXPECT_LT(packed.size() * 4, data.size());
  std::vector<uint8_t> random = MakeRandom(64 * 1024, 3);
  // Incompressible data grows only a little.
  EXPECT_LT(Pack(random, 6, 16).size(), random.size() + random.size() / 25);
}

TEST(PpmRoundTrip, SmallMemoryRestartsManyTimes) {
  // 1 MB of model memory against 1.5 MB of varied input: the model runs
  // out of units and restarts again and again, identically on both sides.
  std::vector<uint8_t> data;
  for (int part = 0; part < 8; part++) {
    std::vector<uint8_t> piece = Make(Kind(part % 3), 192 * 1024, 100 + part);
    data.insert(data.end(), piece.begin(), piece.end());
  }
  for (int order : {4, 64}) {
    std::vector<uint8_t> packed = Pack(data, order, 1);
    PpmDecoder model;
    int escape = 2;
    std::vector<uint8_t> out;
    ASSERT_EQ(DecodeEntry(model, packed, &escape, &out, data.size() + 1), kEndCommand);
    EXPECT_TRUE(out == data) << order;
    // The first start counts too.
    EXPECT_GE(model.Model().Restarts(), order == 4 ? 3u : 20u) << order;
  }
}

TEST(PpmRoundTrip, EdgeInputs) {
  std::vector<std::vector<uint8_t>> inputs;
  inputs.push_back({});
  inputs.push_back({2});
  inputs.push_back(std::vector<uint8_t>(100000, 'a'));     // long run: one-symbol contexts
  inputs.push_back(std::vector<uint8_t>(5000, 0));
  std::vector<uint8_t> all;                                 // every byte, so one is the escape
  for (int r = 0; r < 64; r++)
    for (int c = 0; c < 256; c++) all.push_back(uint8_t(c));
  inputs.push_back(all);
  std::vector<uint8_t> alternating;
  for (int i = 0; i < 20000; i++) alternating.push_back(i & 1 ? 0xFF : 0x00);
  inputs.push_back(alternating);
  for (size_t i = 0; i < inputs.size(); i++)
    for (int order : {2, 6, 64}) ExpectRoundTrip(inputs[i], order, 1, ("edge " + std::to_string(i)).c_str());
}

TEST(PpmRoundTrip, SolidEntriesContinueTheModel) {
  PpmOptions o;
  o.order = 8;
  o.memoryMegabytes = 8;
  PpmEncoder enc(o);
  std::vector<std::vector<uint8_t>> entries = {MakeText(30000, 1), MakeSource(20000, 2), MakeText(30000, 1),
                                               {}, MakeBinary(10000, 4)};
  std::vector<std::vector<uint8_t>> packed(entries.size());
  for (size_t i = 0; i < entries.size(); i++)
    ASSERT_TRUE(enc.Compress(entries[i].data(), entries[i].size(), &packed[i]));
  // Only the first block carries the restart bit.
  EXPECT_EQ(packed[0][0] & 0xA0, 0xA0);
  for (size_t i = 1; i < packed.size(); i++) EXPECT_EQ(packed[i][0] & 0xA0, 0x80) << i;
  // The repeated third entry finds the statistics of the first.
  EXPECT_LT(packed[2].size() * 5, packed[0].size() * 4);

  PpmDecoder model;
  int escape = 2;
  for (size_t i = 0; i < entries.size(); i++) {
    std::vector<uint8_t> out;
    ASSERT_EQ(DecodeEntry(model, packed[i], &escape, &out, entries[i].size() + 1), kEndCommand) << i;
    EXPECT_TRUE(out == entries[i]) << i;
  }
  EXPECT_EQ(model.Model().Restarts(), 1u);

  // Reset makes the next entry a fresh start.
  enc.Reset();
  std::vector<uint8_t> fresh;
  ASSERT_TRUE(enc.Compress(entries[2].data(), entries[2].size(), &fresh));
  EXPECT_EQ(fresh[0] & 0x20, 0x20);
  EXPECT_EQ(fresh.size(), packed[0].size());
}

// Block headers: byte f = 0x80 | 0x20 restart | 0x40 escape | order code;
// a memory byte follows the restart bit, the escape byte its flag, then the
// range decoder's four bytes.
std::vector<uint8_t> Block(uint8_t f, int memoryByte, int escapeByte, std::vector<uint8_t> rest) {
  std::vector<uint8_t> v{f};
  if (memoryByte >= 0) v.push_back(uint8_t(memoryByte));
  if (escapeByte >= 0) v.push_back(uint8_t(escapeByte));
  v.insert(v.end(), rest.begin(), rest.end());
  return v;
}

TEST(PpmBlockHeader, OrderCodes) {
  struct Case {
    int code, order;
  } cases[] = {{1, 2}, {5, 6}, {15, 16}, {16, 19}, {17, 22}, {30, 61}, {31, 64}};
  for (const Case& c : cases) {
    PpmDecoder model;
    int escape = 2;
    std::vector<uint8_t> b = Block(uint8_t(0xA0 | c.code), 0, -1, {0, 0, 0, 0});
    MemorySource src(b);
    ASSERT_TRUE(model.StartPpmBlock(src.Source(), &escape)) << c.code;
    EXPECT_EQ(model.Model().MaxOrder(), c.order) << c.code;
    EXPECT_EQ(size_t(src.pos), b.size());
    EXPECT_EQ(model.Model().Memory().heapSize, 1048576u);
  }
  const int requested[] = {2, 16, 17, 18, 19, 32, 63, 64, 100, 1};
  const int announced[] = {2, 16, 16, 16, 19, 31, 61, 64, 64, 2};
  for (int i = 0; i < 10; i++) EXPECT_EQ(PpmEncoder::EffectiveOrder(requested[i]), announced[i]) << requested[i];
}

TEST(PpmBlockHeader, OrderOneStopsTheModelAndContinuingNeedsMemory) {
  PpmDecoder model;
  int escape = 2;
  // A continuing block with no model yet.
  std::vector<uint8_t> cont = Block(0x80, -1, -1, {0, 0, 0, 0});
  MemorySource s0(cont);
  EXPECT_FALSE(model.StartPpmBlock(s0.Source(), &escape));

  std::vector<uint8_t> start = Block(0xE5, 3, 0x41, {0, 0, 0, 0});
  MemorySource s1(start);
  ASSERT_TRUE(model.StartPpmBlock(s1.Source(), &escape));
  EXPECT_EQ(escape, 0x41);
  EXPECT_EQ(model.Model().Memory().heapSize, 4u << 20);

  // Continuing keeps the model (and its memory), re-reading the coder bytes.
  MemorySource s2(cont);
  EXPECT_TRUE(model.StartPpmBlock(s2.Source(), &escape));
  EXPECT_EQ(s2.pos, 5);
  EXPECT_EQ(escape, 0x41);

  std::vector<uint8_t> stop = Block(0xA0, 7, -1, {0, 0, 0, 0});
  MemorySource s3(stop);
  EXPECT_FALSE(model.StartPpmBlock(s3.Source(), &escape));
  EXPECT_EQ(model.Model().Memory().heapSize, 0u);
  MemorySource s4(cont);
  EXPECT_FALSE(model.StartPpmBlock(s4.Source(), &escape));
}

#if defined(__SANITIZE_ADDRESS__)
#define ZET_ADDRESS_SPACE_RESERVED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZET_ADDRESS_SPACE_RESERVED 1
#endif
#endif

#ifndef ZET_ADDRESS_SPACE_RESERVED
// Leaves this process (a death test's child) 64 MB of address space beyond
// what it maps now, so that a 256 MB model memory cannot be had.
void LimitAddressSpace() {
  unsigned long pages = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr || fscanf(f, "%lu", &pages) != 1) _exit(99);
  fclose(f);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = rlim_t(pages) * 4096 + (rlim_t(64) << 20);
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
}

// Model memory the heap cannot give: for the decoder the fatal
// out-of-memory error (code 8), for the writer's encoder a failed entry.
void StartBlockWithoutMemory() {
  LimitAddressSpace();
  PpmDecoder model;
  int escape = 2;
  std::vector<uint8_t> b = Block(0xA5, 255, -1, {0, 0, 0, 0});
  MemorySource src(b);
  model.StartPpmBlock(src.Source(), &escape);
  _exit(0);
}

void CompressWithoutMemory() {
  LimitAddressSpace();
  PpmOptions o;
  o.memoryMegabytes = 256;
  PpmEncoder enc(o);
  std::vector<uint8_t> out;
  const uint8_t data[] = {'a', 'b'};
  _exit(enc.Compress(data, sizeof(data), &out) ? 1 : 0);
}
#endif

TEST(PpmBlockHeaderDeath, ModelMemoryThatCannotBeHad) {
#ifdef ZET_ADDRESS_SPACE_RESERVED
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit leaves";
#else
  EXPECT_EXIT(StartBlockWithoutMemory(), ::testing::ExitedWithCode(8), "");
  EXPECT_EXIT(CompressWithoutMemory(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(PpmModelRules, FirstCharacterUsesTheFlatRootAndAnEscapeThereIsDamage) {
  // Right after a start the root has 256 symbols of frequency 1 and a total
  // of 257: code values 0..255 select the byte itself, 256 is the escape,
  // which the root cannot take.
  for (uint32_t value : {0u, 1u, 0x41u, 255u}) {
    PpmDecoder model;
    int escape = 2;
    uint32_t code = uint32_t((uint64_t(value) * 0xFFFFFFFFu) / 257 + 1);
    std::vector<uint8_t> b =
        Block(0xA5, 0, -1, {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code)});
    MemorySource src(b);
    ASSERT_TRUE(model.StartPpmBlock(src.Source(), &escape));
    EXPECT_EQ(model.DecodeChar(), int(value));
  }
  PpmDecoder model;
  int escape = 2;
  std::vector<uint8_t> b = Block(0xA5, 0, -1, {0xFF, 0xFF, 0xFF, 0xFF});
  MemorySource src(b);
  ASSERT_TRUE(model.StartPpmBlock(src.Source(), &escape));
  EXPECT_EQ(model.DecodeChar(), -1);
}

// Runs of characters end exactly where single characters under the same
// rules would: after count characters, at the escape character (not
// stored), after the character that moved the input past the border, or at
// damage with the characters before it stored; the decoder has then read
// the same bytes.  Intact and damaged streams, borders from "always passed"
// to "never".
TEST(PpmDecodeRun, EndsWhereSingleCharactersWould) {
  std::vector<uint8_t> data = MakeText(30000, 21);
  std::vector<uint8_t> binary = MakeBinary(6000, 21);
  data.insert(data.end(), binary.begin(), binary.end());
  // Every byte value, so that the escape character occurs in the data too.
  for (int i = 0; i < 4 * 256; i++) data.push_back(uint8_t(i * 37));
  const std::vector<uint8_t> packed = Pack(data, 6, 1);
  std::vector<uint8_t> damaged = packed;
  damaged[damaged.size() / 2] ^= 0x5A;
  struct Case {
    const std::vector<uint8_t>* stream;
    uint32_t count;
    int32_t borderStep;  // the border lies this many bytes past the position at the run's start
  };
  const Case cases[] = {
      {&packed, 1, 1 << 30}, {&packed, 7, 1 << 30}, {&packed, 4096, 1 << 30}, {&packed, 4096, 0},
      {&packed, 4096, 1},    {&packed, 300, 3},     {&damaged, 4096, 1 << 30}, {&damaged, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " border step " << c.borderStep
                                    << (c.stream == &damaged ? " damaged" : ""));
    MemorySource runInput(*c.stream), charInput(*c.stream);
    PpmDecoder runs, chars;
    int runEscape = 2, charEscape = 2;
    ASSERT_TRUE(runs.StartPpmBlock(runInput.Source(), &runEscape));
    ASSERT_TRUE(chars.StartPpmBlock(charInput.Source(), &charEscape));
    ASSERT_EQ(runEscape, charEscape);
    int escapes = 0;
    bool endCommand = false;
    for (int run = 0; run < 200000 && !endCommand; run++) {
      int32_t border = runInput.pos + c.borderStep;
      std::vector<uint8_t> got(c.count + 1, 0xEE);
      uint32_t stored = 99999;
      int ended = runs.DecodeRun(got.data(), c.count, runEscape, &runInput.pos, border, &stored);
      // The same under single characters.
      std::vector<uint8_t> want;
      int wantEnded = 0;
      for (;;) {
        int ch = chars.DecodeChar();
        if (ch < 0 || ch == charEscape) {
          wantEnded = ch < 0 ? -1 : 1;
          break;
        }
        want.push_back(uint8_t(ch));
        if (want.size() == c.count || charInput.pos > border) break;
      }
      ASSERT_EQ(ended, wantEnded) << "run " << run;
      ASSERT_EQ(stored, want.size()) << "run " << run;
      ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "run " << run;
      EXPECT_EQ(got[stored], 0xEE) << "run " << run;  // nothing stored past the count
      ASSERT_EQ(runInput.pos, charInput.pos) << "run " << run;
      if (ended < 0) break;
      if (ended == 1) {
        escapes++;
        int command = runs.DecodeChar();
        ASSERT_EQ(command, chars.DecodeChar());
        endCommand = command == 2;
        if (command != 1 && !endCommand) break;  // damage may give any command
      }
    }
    if (c.stream == &packed) {
      EXPECT_TRUE(endCommand);
      EXPECT_GT(escapes, 1);  // the escape character inside the data, and the end
    }
  }
}

TEST(PpmDamage, DamagedStreamsEndWithoutHangOrWrongSuccess) {
  // Flipped bytes, truncation and garbage tails: decoding ends (damage, the
  // end command, or the input/size limits the unpacker applies) and never
  // reproduces the input by accident.
  std::vector<uint8_t> data = MakeText(40000, 9);
  std::vector<uint8_t> source = MakeSource(20000, 9);
  data.insert(data.end(), source.begin(), source.end());
  Rng r(77);
  int damagedEnds = 0;
  for (int order : {2, 6, 64}) {
    std::vector<uint8_t> packed = Pack(data, order, 1);
    for (int trial = 0; trial < 40; trial++) {
      std::vector<uint8_t> bad = packed;
      switch (trial % 4) {
        case 0: bad[7 + r.Below(uint32_t(bad.size() - 7))] ^= uint8_t(1 + r.Below(255)); break;
        case 1: bad.resize(7 + r.Below(uint32_t(bad.size() / 2))); break;
        case 2:
          for (size_t i = 7 + r.Below(uint32_t(bad.size() - 7)); i < bad.size(); i++) bad[i] = uint8_t(r.Next());
          break;
        default:
          for (int k = 0; k < 20; k++) bad[3 + r.Below(uint32_t(bad.size() - 3))] = uint8_t(r.Next());
          break;
      }
      PpmDecoder model;
      int escape = 2;
      std::vector<uint8_t> out;
      DecodeEnd end = DecodeEntry(model, bad, &escape, &out, data.size() + 300);
      if (end == kDamaged) damagedEnds++;
      EXPECT_FALSE(end == kEndCommand && out == data) << order << " " << trial;
    }
  }
  EXPECT_GT(damagedEnds, 0);
}

TEST(PpmDamage, RandomStreamsStayInsideTheModel) {
  // Pure noise after a valid header, at several orders and a small memory so
  // that restarts happen: every call returns, every access stays inside
  // (the sanitizer build checks the latter).
  Rng r(5);
  for (int trial = 0; trial < 60; trial++) {
    std::vector<uint8_t> noise(20000);
    for (auto& b : noise) b = uint8_t(r.Next());
    noise[0] = uint8_t(0xA0 | (trial % 32 == 0 ? 1 : trial % 32));
    noise[1] = 0;
    PpmDecoder model;
    int escape = 2;
    std::vector<uint8_t> out;
    DecodeEntry(model, noise, &escape, &out, 200000);
  }
}

}  // namespace
