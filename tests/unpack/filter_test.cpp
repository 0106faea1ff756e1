// Filters in decoded streams: the native standard filters against the same
// transforms as interpreted programs, round trips through the writer's
// forward transforms, record bookkeeping (reuse, reset, lengths, chaining,
// blocks in the next window pass, many filters in a solid stream, records
// inside PPM blocks) and damaged records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "filter_programs.h"
#include "pack/filter_encoder.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "support/memory_unpack_io.h"
#include "support/vm_assembler.h"
#include "unpack/filter_vm.h"
#include "unpack/unpacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;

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

// Machine code of this test program: real x86 calls and jumps.
Bytes OwnCode(size_t n) {
  Bytes b;
  FILE* f = fopen("/proc/self/exe", "rb");
  if (f != nullptr) {
    Bytes all(8 << 20);
    all.resize(fread(all.data(), 1, all.size(), f));
    fclose(f);
    if (all.size() > n + 0x2000) b.assign(all.begin() + 0x2000, all.begin() + 0x2000 + long(n));
  }
  if (b.size() < n) b = RandomBytes(n, 99);
  return b;
}

// Random bytes with calls and jumps of short reach planted every 97 bytes,
// back and forth.
Bytes RandomWithCalls(size_t n, uint32_t seed) {
  Bytes b = RandomBytes(n, seed);
  Random r(seed + 1);
  for (size_t i = 0; i + 5 <= n; i += 97) {
    b[i] = r.Next() % 2 ? 0xE8 : 0xE9;
    uint32_t rel = (r.Next() % (1u << 20)) - (1u << 19);
    memcpy(&b[i + 1], &rel, 4);
  }
  return b;
}

// Mostly opcode bytes: runs of calls and jumps whose operands hold more
// opcodes and reach across every alignment.
Bytes DenseOpcodes(size_t n, uint32_t seed) {
  Bytes b = RandomBytes(n, seed);
  for (auto& x : b)
    if (x % 3 != 0) x = x % 3 == 1 ? 0xE8 : 0xE9;
  return b;
}

// 16-bit stereo sound: two sines with a little noise.
Bytes Sound(size_t n) {
  Bytes b(n);
  Random r(5);
  for (size_t i = 0; i + 4 <= n; i += 4) {
    double t = double(i / 4);
    int16_t left = int16_t(9000 * std::sin(t / 23.0) + int(r.Next() % 64));
    int16_t right = int16_t(7000 * std::sin(t / 41.0 + 1) + int(r.Next() % 64));
    memcpy(&b[i], &left, 2);
    memcpy(&b[i + 2], &right, 2);
  }
  return b;
}

// A 24-bit picture with gradients and a few edges, width bytes per row.
Bytes Picture(size_t n, uint32_t width) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    size_t row = i / width, col = (i % width) / 3, channel = i % 3;
    uint32_t v = uint32_t(row * 2 + col * (channel + 1)) + ((col / 17 + row / 13) % 2 ? 40 : 0);
    b[i] = uint8_t(v);
  }
  return b;
}

// A record to be sent when the decoder reaches `at` bytes of the entry.
struct RecordAt {
  uint64_t at;
  PackFilterRecord record;
  Bytes program;  // the record's program text, when it defines a filter
  Bytes rawBody;  // when not empty: sent as it stands with rawFlags
  uint8_t rawFlags = 0;
};

RecordAt Define(uint64_t at, uint32_t number, const Bytes& program, uint32_t length, uint32_t r0 = 0,
                uint32_t r1 = 0) {
  RecordAt r;
  r.at = at;
  r.program = program;
  r.record.hasNumber = true;
  r.record.number = number;
  r.record.hasLength = true;
  r.record.length = length;
  if (r0 != 0 || r1 != 0) {
    r.record.registerMask = 3;
    r.record.registers[0] = r0;
    r.record.registers[1] = r1;
  }
  return r;
}

RecordAt Reuse(uint64_t at, uint32_t number, uint32_t length, uint32_t r0 = 0) {
  RecordAt r;
  r.at = at;
  r.record.hasNumber = true;
  r.record.number = number;
  if (length != 0) {
    r.record.hasLength = true;
    r.record.length = length;
  }
  if (r0 != 0) {
    r.record.registerMask = 1;
    r.record.registers[0] = r0;
  }
  return r;
}

Bytes PackEntry(LzEncoder* encoder, const Bytes& data, std::vector<RecordAt> records, bool solid) {
  encoder->Begin(solid);
  for (RecordAt& r : records) {
    if (!r.program.empty()) r.record.program = &r.program;
    Bytes body = r.rawBody;
    uint8_t flags = r.rawFlags;
    if (body.empty()) flags = PackFilterRecordBody(r.record, &body);
    EXPECT_TRUE(encoder->AddFilterRecord(r.at, flags, body.data(), uint32_t(body.size())));
  }
  Bytes out;
  encoder->Encode(data.data(), data.size(), true, &out);
  return out;
}

Bytes PackEntry(const Bytes& data, const std::vector<RecordAt>& records) {
  LzEncoder encoder;
  return PackEntry(&encoder, data, records, false);
}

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

Bytes Unpack(const Bytes& packed, int64_t size) {
  Decoder d;
  return d.Unpack(packed, size);
}

Bytes Concat(const Bytes& a, const Bytes& b, const Bytes& c = Bytes()) {
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  r.insert(r.end(), c.begin(), c.end());
  return r;
}

Bytes Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "Filters transform stretches of the output before they are written. ";
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

const Bytes& Standard(PackFilterType type) { return PackStandardProgram(type); }

TEST(Filters, StandardProgramsAreRecognisedByLengthAndCrc) {
  FilterVM vm;
  vm.InitMemory();
  for (const StandardFilterId& id : kStandardFilters) {
    SCOPED_TRACE(id.type);
    const Bytes& code = Standard(PackFilterType(id.type));
    ASSERT_EQ(code.size(), id.length);
    EXPECT_EQ(Crc32Of(code.data(), code.size()), id.crc);
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    EXPECT_EQ(code[0], x);
    VmProgram p;
    vm.PrepareProgram(code.data(), uint32_t(code.size()), &p);
    ASSERT_EQ(p.instructionCount, 2);
    EXPECT_EQ(p.instructions[0].opcode, uint32_t(kVmStandard));
    EXPECT_EQ(p.instructions[0].op1.value, uint32_t(id.type));
    // The same length and CRC with a wrong check byte is no standard program.
    Bytes bad = code;
    bad[0] ^= 0x40;
    vm.PrepareProgram(bad.data(), uint32_t(bad.size()), &p);
    EXPECT_EQ(p.instructionCount, 1);
  }
}

// Each native standard filter and the same transform as an interpreted
// program give the same bytes, in a stream where the block starts behind
// some plain bytes (so the block's position is not 0).
TEST(Filters, NativeFiltersAgreeWithInterpretedPrograms) {
  struct Case {
    const char* name;
    PackFilterType type;
    std::string source;
    uint32_t r0, r1;
  };
  const Case cases[] = {
      {"e8", kPackFilterE8, X86FilterSource(false), 0, 0},
      {"e8e9", kPackFilterE8E9, X86FilterSource(true), 0, 0},
      {"ia64", kPackFilterIa64, kIa64FilterSource, 0, 0},
      {"delta 1", kPackFilterDelta, kDeltaFilterSource, 1, 0},
      {"delta 3", kPackFilterDelta, kDeltaFilterSource, 3, 0},
      {"delta 13", kPackFilterDelta, kDeltaFilterSource, 13, 0},
      {"rgb", kPackFilterRgb, kRgbFilterSource, 600 + 3, 0},
      {"rgb red at 2", kPackFilterRgb, kRgbFilterSource, 96 + 3, 2},
      {"audio 1", kPackFilterAudio, kAudioFilterSource, 1, 0},
      {"audio 4", kPackFilterAudio, kAudioFilterSource, 4, 0},
      {"upper case", kPackFilterUpperCase, kUpperCaseFilterSource, 0, 0},
  };
  const uint32_t kBlock = 40000;
  const Bytes prefix = Text(3001);
  const Bytes suffix = Text(500);
  const Bytes data[] = {RandomBytes(kBlock, 7), OwnCode(kBlock), Sound(kBlock), Picture(kBlock, 600),
                       DenseOpcodes(kBlock, 8)};
  for (const Case& c : cases) {
    Bytes program = AssembleVmOrDie(c.source);
    bool changed = false;
    for (size_t k = 0; k < sizeof(data) / sizeof(data[0]); k++) {
      SCOPED_TRACE(std::string(c.name) + " data " + std::to_string(k));
      Bytes block = data[k];
      if (c.type == kPackFilterUpperCase)
        for (size_t i = 0; i + 1 < block.size(); i += 7) block[i] = 2;  // pairs of every kind
      Bytes stream = Concat(prefix, block, suffix);
      Bytes native = Unpack(PackEntry(stream, {Define(prefix.size(), 1, Standard(c.type), kBlock, c.r0, c.r1)}),
                            int64_t(stream.size()));
      Bytes interpreted =
          Unpack(PackEntry(stream, {Define(prefix.size(), 1, program, kBlock, c.r0, c.r1)}), int64_t(stream.size()));
      ASSERT_GE(native.size(), prefix.size());
      EXPECT_TRUE(native == interpreted);
      if (c.type != kPackFilterUpperCase) {
        EXPECT_EQ(native.size(), stream.size());
      }
      changed = changed || native != stream;
    }
    EXPECT_TRUE(changed) << c.name << " changed nothing";
  }
}

// The writer's forward transforms undone by the decoder's native filters.
TEST(Filters, RoundTripsThroughEveryStandardFilter) {
  const uint32_t kBlock = 0x1D000;
  const Bytes prefix = Text(777);
  struct Case {
    const char* name;
    PackFilterType type;
    Bytes original;
    uint32_t param;
  };
  const Case cases[] = {
      {"e8 code", kPackFilterE8, OwnCode(kBlock), 0},
      {"e8e9 code", kPackFilterE8E9, OwnCode(kBlock), 0},
      {"e8e9 random", kPackFilterE8E9, RandomWithCalls(kBlock, 3), 0},
      {"ia64 random", kPackFilterIa64, RandomBytes(kBlock, 4), 0},
      {"delta", kPackFilterDelta, Sound(kBlock), 4},
      {"audio", kPackFilterAudio, Sound(kBlock), 2},
      {"rgb", kPackFilterRgb, Picture(kBlock / 600 * 600, 600), 600},
      {"upper case", kPackFilterUpperCase, Text(30000), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t n = uint32_t(c.original.size());
    Bytes coded(n);
    RecordAt record;
    switch (c.type) {
      case kPackFilterE8:
      case kPackFilterE8E9:
        coded = c.original;
        PackX86Encode(coded.data(), n, uint32_t(prefix.size()), c.type == kPackFilterE8E9);
        record = Define(prefix.size(), 1, Standard(c.type), n);
        break;
      case kPackFilterIa64:
        coded = c.original;
        PackIa64Encode(coded.data(), n, uint32_t(prefix.size()));
        record = Define(prefix.size(), 1, Standard(c.type), n);
        break;
      case kPackFilterDelta:
        PackDeltaEncode(c.original.data(), n, c.param, coded.data());
        record = Define(prefix.size(), 1, Standard(c.type), n, c.param);
        break;
      case kPackFilterAudio:
        PackAudioEncode(c.original.data(), n, c.param, coded.data());
        record = Define(prefix.size(), 1, Standard(c.type), n, c.param);
        break;
      case kPackFilterRgb:
        PackRgbEncode(c.original.data(), n, c.param, 0, coded.data());
        record = Define(prefix.size(), 1, Standard(c.type), n, c.param + 3, 0);
        break;
      default:
        PackUpperCaseEncode(c.original.data(), n, &coded);
        record = Define(prefix.size(), 1, Standard(c.type), uint32_t(coded.size()));
        break;
    }
    EXPECT_TRUE(coded != c.original) << "the transform changed nothing";
    Bytes stream = Concat(prefix, coded, prefix);
    Bytes expected = Concat(prefix, c.original, prefix);
    Bytes packed = PackEntry(stream, {record});
    Decoder d;
    Bytes out = d.Unpack(packed, int64_t(expected.size()));
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(~d.io.unpackedCrc, Crc32Of(expected.data(), expected.size()));
  }
}

// Small blocks through one standard program: the block set up as a record
// would, run, and the result read back.
Bytes RunStandard(PackFilterType type, const Bytes& block, uint32_t r0 = 0, uint64_t position = 0) {
  FilterVM vm;
  vm.InitMemory();
  VmProgram p;
  const Bytes& code = Standard(type);
  vm.PrepareProgram(code.data(), uint32_t(code.size()), &p);
  p.initRegisters[0] = r0;
  p.initRegisters[3] = FilterVM::kGlobalAddress;
  p.initRegisters[4] = uint32_t(block.size());
  p.globalData.SetCount(FilterVM::kFixedGlobalSize);
  memset(p.globalData.items, 0, FilterVM::kFixedGlobalSize);
  uint32_t length = uint32_t(block.size());
  memcpy(p.globalData.items + FilterVM::kGlobalBlockLength, &length, 4);
  vm.SetMemory(0, block.data(), length);
  vm.Execute(&p, position);
  return Bytes(p.filteredData, p.filteredData + p.filteredSize);
}

TEST(Filters, StandardFilterEdges) {
  // E8: a block of 4 bytes or fewer is left alone; the last 4 bytes are
  // never taken as a marker.
  EXPECT_EQ(RunStandard(kPackFilterE8, {0xE8, 1, 0, 0}), Bytes({0xE8, 1, 0, 0}));
  EXPECT_EQ(RunStandard(kPackFilterE8, {0, 0, 0, 0, 0xE8, 1, 0, 0}), Bytes({0, 0, 0, 0, 0xE8, 1, 0, 0}));
  // Absolute 0x10 at operand position 1 + 0x100 becomes relative 0x10 - 0x101.
  EXPECT_EQ(RunStandard(kPackFilterE8, {0xE8, 0x10, 0, 0, 0}, 0, 0x100), Bytes({0xE8, 0x0F, 0xFF, 0xFF, 0xFF}));
  // E9 only counts for type 2.
  EXPECT_EQ(RunStandard(kPackFilterE8, {0xE9, 0x10, 0, 0, 0}), Bytes({0xE9, 0x10, 0, 0, 0}));
  EXPECT_EQ(RunStandard(kPackFilterE8E9, {0xE9, 0x10, 0, 0, 0}), Bytes({0xE9, 0x0F, 0, 0, 0}));
  // Negative absolute values that stay negative, and values of 0x1000000 or
  // more, are left as they are.
  EXPECT_EQ(RunStandard(kPackFilterE8, {0xE8, 0, 0, 0, 0x80, 0}), Bytes({0xE8, 0, 0, 0, 0x80, 0}));
  EXPECT_EQ(RunStandard(kPackFilterE8, {0xE8, 0, 0, 0, 1, 0}), Bytes({0xE8, 0, 0, 0, 1, 0}));
  EXPECT_EQ(RunStandard(kPackFilterE8, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0x100), Bytes({0xE8, 0xFF, 0xFF, 0xFF, 0}));
  // Delta over three channels: two source bytes per channel.
  EXPECT_EQ(RunStandard(kPackFilterDelta, {1, 2, 3, 4, 5, 6}, 3), Bytes({255, 253, 251, 253, 249, 245}));
  // Upper case: 2 97 is 'A', 2 2 is 2.
  EXPECT_EQ(RunStandard(kPackFilterUpperCase, {2, 97, 98, 2, 2, 2, 122}), Bytes({65, 98, 2, 90}));
  // Blocks too large for a filter are left alone.
  // (the result area behind the block keeps what fresh memory held).
  Bytes big(FilterVM::kBehindLimit, 7);
  EXPECT_TRUE(RunStandard(kPackFilterDelta, big, 1) == Bytes(FilterVM::kBehindLimit, 0));
}

// Two invocations for the same block, the second's length equal to the
// first's result: the second filters the first's output.
TEST(Filters, ChainedFiltersRunOnThePreviousResult) {
  const Bytes prefix = Text(5000);
  Bytes original = OwnCode(60000);
  const uint32_t n = uint32_t(original.size());
  Bytes x86 = original;
  PackX86Encode(x86.data(), n, uint32_t(prefix.size()), true);
  Bytes coded(n);
  PackDeltaEncode(x86.data(), n, 2, coded.data());
  Bytes stream = Concat(prefix, coded, prefix);
  Bytes packed = PackEntry(stream, {Define(prefix.size(), 1, Standard(kPackFilterDelta), n, 2),
                                    Define(prefix.size(), 2, Standard(kPackFilterE8E9), n)});
  EXPECT_TRUE(Unpack(packed, int64_t(stream.size())) == Concat(prefix, original, prefix));
}

// Filters defined once and invoked again by number, with and without a new
// length; a record without number reuses the last one; number 0 forgets
// all filters and defines filter 0 anew (at the start of a solid entry,
// when no invocation is pending: a reset drops pending ones too).
TEST(Filters, RecordsReuseLengthsNumbersAndReset) {
  const uint32_t n = 8000;
  Bytes original, stream;
  std::vector<RecordAt> records;
  auto add = [&](uint32_t size, uint32_t channels) {
    Bytes part = Sound(size + 4 * channels);
    part.resize(size);
    Bytes coded(size);
    PackDeltaEncode(part.data(), size, channels, coded.data());
    original.insert(original.end(), part.begin(), part.end());
    stream.insert(stream.end(), coded.begin(), coded.end());
  };
  // Filter 0 (delta, 2 channels), then again by number without a length.
  records.push_back(Define(0, 1, Standard(kPackFilterDelta), n, 2));
  add(n, 2);
  records.push_back(Reuse(stream.size(), 1, 0, 2));
  add(n, 2);
  // A second filter, some plain text, then the first with a new length.
  records.push_back(Define(stream.size(), 2, Standard(kPackFilterDelta), n, 4));
  add(n, 4);
  Bytes text = Text(300);
  original.insert(original.end(), text.begin(), text.end());
  stream.insert(stream.end(), text.begin(), text.end());
  records.push_back(Reuse(stream.size(), 1, n / 2, 2));
  add(n / 2, 2);
  // No number: the last one (filter 0) with its last length (n / 2).
  RecordAt last;
  last.at = stream.size();
  last.record.registerMask = 1;
  last.record.registers[0] = 2;
  records.push_back(last);
  add(n / 2, 2);

  LzEncoder encoder;
  Decoder d;
  Bytes out = d.Unpack(PackEntry(&encoder, stream, records, false), int64_t(original.size()));
  EXPECT_TRUE(out == original);
  EXPECT_EQ(~d.io.unpackedCrc, Crc32Of(original.data(), original.size()));

  // Next solid entry: number 0 resets and defines filter 0 (upper case);
  // number 2 then names a new filter again, since the reset forgot the old
  // filter 1 (which would otherwise be reused without a program).
  original.clear();
  stream.clear();
  records.clear();
  Bytes upper = Text(2000);
  for (size_t i = 0; i < upper.size(); i += 5) upper[i] = uint8_t(toupper(upper[i]));
  Bytes upperCoded;
  PackUpperCaseEncode(upper.data(), uint32_t(upper.size()), &upperCoded);
  records.push_back(Define(0, 0, Standard(kPackFilterUpperCase), uint32_t(upperCoded.size())));
  original = upper;
  stream = upperCoded;
  records.push_back(Define(stream.size(), 2, Standard(kPackFilterDelta), n / 2, 1));
  add(n / 2, 1);
  out = d.Unpack(PackEntry(&encoder, stream, records, true), int64_t(original.size()), true);
  EXPECT_TRUE(out == original);
}

// A block that begins in the next pass over the window: the record comes
// while most of the window is pending, so the flush at the wrap must skip
// it once, and the following flush applies it.
TEST(Filters, BlockInTheNextWindowPass) {
  const size_t kWindow = Unpacker::kWindowSize;
  const size_t recordAt = 1 << 20;
  const size_t blockAt = kWindow + (kWindow / 8);
  const size_t blockSize = 0x30000;
  // Text with call markers everywhere: applied to the wrong pass, the
  // filter would change it.
  Bytes original = Text(blockAt + blockSize + 1000);
  for (size_t i = 0; i < original.size(); i += 1024) original[i] = 0xE8;
  Bytes code = OwnCode(blockSize);
  memcpy(&original[blockAt], code.data(), code.size());
  Bytes stream = original;
  PackX86Encode(&stream[blockAt], uint32_t(blockSize), uint32_t(blockAt), true);
  RecordAt r = Define(recordAt, 1, Standard(kPackFilterE8E9), uint32_t(blockSize));
  r.record.start = uint32_t(blockAt - recordAt);
  Decoder d;
  Bytes out = d.Unpack(PackEntry(stream, {r}), int64_t(original.size()));
  EXPECT_TRUE(out == original);
}

// Many filters over a solid stream of entries: numbers persist from entry
// to entry, and each block's position counts from its own entry's start.
TEST(Filters, ManyFiltersInOneSolidStream) {
  const PackFilterType kTypes[3] = {kPackFilterE8E9, kPackFilterDelta, kPackFilterAudio};
  const uint32_t kChannels[3] = {0, 4, 2};
  LzEncoder encoder;
  Decoder d;
  Random rnd(17);
  for (int entry = 0; entry < 12; entry++) {
    SCOPED_TRACE(entry);
    Bytes original, stream;
    std::vector<RecordAt> records;
    for (uint32_t block = 0; block < 6; block++) {
      Bytes text = Text(100 + rnd.Next() % 3000);
      original.insert(original.end(), text.begin(), text.end());
      stream.insert(stream.end(), text.begin(), text.end());
      // The first entry defines filter k + 1 for kind k in its first blocks.
      const bool define = entry == 0 && block < 3;
      const uint32_t kind = define ? block : rnd.Next() % 3;
      Bytes part = kind == 0 ? OwnCode(10000 + rnd.Next() % 20000) : Sound(5000 + rnd.Next() % 10000);
      const uint32_t n = uint32_t(part.size());
      Bytes coded = part;
      if (kind == 0) PackX86Encode(coded.data(), n, uint32_t(stream.size()), true);
      if (kind == 1) PackDeltaEncode(part.data(), n, kChannels[kind], coded.data());
      if (kind == 2) PackAudioEncode(part.data(), n, kChannels[kind], coded.data());
      records.push_back(define ? Define(stream.size(), kind + 1, Standard(kTypes[kind]), n, kChannels[kind])
                               : Reuse(stream.size(), kind + 1, n, kChannels[kind]));
      original.insert(original.end(), part.begin(), part.end());
      stream.insert(stream.end(), coded.begin(), coded.end());
    }
    Bytes packed = PackEntry(&encoder, stream, records, entry > 0);
    Bytes out = d.Unpack(packed, int64_t(original.size()), entry > 0);
    ASSERT_TRUE(out == original);
  }
}

// A filter record carried inside a PPM block (escape, command 3).
TEST(Filters, RecordInsidePpmBlock) {
  const Bytes prefix = Text(4000);
  Bytes original = OwnCode(30000);
  Bytes coded = original;
  PackX86Encode(coded.data(), uint32_t(coded.size()), uint32_t(prefix.size()), true);
  RecordAt r = Define(0, 1, Standard(kPackFilterE8E9), uint32_t(coded.size()));
  r.record.program = &r.program;
  Bytes body;
  uint8_t flags = PackFilterRecordBody(r.record, &body);

  const int escape = 1;
  PpmCharEncoder model;
  ASSERT_TRUE(model.Start(6, 16));
  Bytes packed = {uint8_t(0x80 | 0x20 | 0x40 | 5), 16 - 1, uint8_t(escape)};
  model.coder.Init(&packed);
  auto put = [&](const Bytes& data) {
    for (uint8_t c : data) {
      model.EncodeChar(c);
      if (c == escape) model.EncodeChar(1);
    }
  };
  put(prefix);
  model.EncodeChar(escape);
  model.EncodeChar(3);
  // Flags with the length code 7 (a 16-bit length follows, high byte first).
  model.EncodeChar(flags | 7);
  model.EncodeChar(int(body.size() >> 8));
  model.EncodeChar(int(body.size() & 0xFF));
  for (uint8_t c : body) model.EncodeChar(c);
  put(coded);
  put(prefix);
  model.EncodeChar(escape);
  model.EncodeChar(2);
  model.coder.Flush();

  Bytes expected = Concat(prefix, original, prefix);
  Decoder d;
  Bytes out = d.Unpack(packed, int64_t(expected.size()));
  EXPECT_TRUE(out == expected);
}

// An endless program ends after the budget: the entry decodes to the wrong
// bytes (a CRC error for the caller), and every later run of that filter
// returns at once, leaving its block as it is.
TEST(Filters, EndlessProgramEndsWithWrongDataNotAHang) {
  Bytes program = AssembleVmOrDie("mov [0], 0x41414141\nl: jmp l");
  Bytes a = Text(20000), b = Text(20000);
  Bytes stream = Concat(a, b);
  Bytes packed = PackEntry(stream, {Define(0, 1, program, 1000), Reuse(a.size(), 1, 1000)});
  Decoder d;
  Bytes out = d.Unpack(packed, int64_t(stream.size()));
  ASSERT_EQ(out.size(), stream.size());
  // First block: the store happened before the loop; the globals still
  // describe the whole block at address 0.
  EXPECT_EQ(out[0], 0x41);
  EXPECT_NE(~d.io.unpackedCrc, Crc32Of(stream.data(), stream.size()));
  // Second block: the program now starts with a return.
  EXPECT_TRUE(Bytes(out.begin() + long(a.size()), out.begin() + long(a.size()) + 1000) ==
              Bytes(b.begin(), b.begin() + 1000));
}

// A program whose check byte is wrong runs as an empty program; damaged
// records end the entry with nothing half-made left behind.
TEST(Filters, BadProgramsAndDamagedRecords) {
  Bytes text = Text(50000);
  Bytes bad = AssembleVmOrDie("mov [0], 0x41414141\nret");
  bad[0] ^= 0x55;
  EXPECT_TRUE(Unpack(PackEntry(text, {Define(100, 1, bad, 5000)}), int64_t(text.size())) == text);

  struct Case {
    const char* name;
    RecordAt record;
  };
  RecordAt beyond = Reuse(1000, 5, 100);  // filter 4 while none is defined
  RecordAt noProgram = Define(1000, 1, Bytes(), 100);  // size 0
  // Global data of 0x10000 bytes announced (the bytes themselves need not follow).
  RecordAt hugeGlobal;
  {
    VmBitWriter w;
    w.PutNumber(1);
    w.PutNumber(0);
    w.PutNumber(100);
    const Bytes& e8 = Standard(kPackFilterE8);
    w.PutNumber(uint32_t(e8.size()));
    for (uint8_t b : e8) w.PutByte(b);
    w.PutNumber(0x10000);
    hugeGlobal.rawBody = w.bytes;
    hugeGlobal.rawFlags = 0x80 | 0x20 | 0x08;
  }
  const Case cases[] = {{"number beyond", beyond}, {"program size 0", noProgram}, {"global data too big", hugeGlobal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The damaged record ends the first entry; a solid entry after it
    // defines filter 0 afresh and must decode exactly.
    LzEncoder encoder;
    Decoder d;
    RecordAt damaged = c.record;
    damaged.at = text.size();  // after all the data: only the record is lost
    Bytes out = d.Unpack(PackEntry(&encoder, text, {damaged}, false), int64_t(text.size()));
    EXPECT_TRUE(out == text);
    Bytes original = OwnCode(20000);
    Bytes coded = original;
    PackX86Encode(coded.data(), uint32_t(coded.size()), 0, false);
    Bytes packed = PackEntry(&encoder, coded, {Define(0, 1, Standard(kPackFilterE8), uint32_t(coded.size()))}, true);
    EXPECT_TRUE(d.Unpack(packed, int64_t(original.size()), true) == original);
  }
}

}  // namespace
