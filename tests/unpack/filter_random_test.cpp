// Programs and records made of random bytes: whatever they say, parsing
// and running stay inside their buffers and the machine's memory (the
// sanitizer build checks every access), and nothing hangs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pack/filter_encoder.h"
#include "unpack/filter_vm.h"
#include "unpack/unpack_stream.h"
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
  uint32_t Word() { return (Next() << 16) ^ Next(); }
  // Mostly small values, now and then any 32-bit value.
  uint32_t Value() {
    switch (Next() % 4) {
      case 0: return Next() % 16;
      case 1: return Next() % 0x50000;
      case 2: return 0xFFFFFFFFu - Next() % 16;
      default: return Word();
    }
  }
};

Bytes RandomProgram(Random* r, size_t size) {
  Bytes code(size);
  for (auto& b : code) b = uint8_t(r->Next());
  uint8_t x = 0;
  for (size_t i = 1; i < size; i++) x ^= code[i];
  code[0] = x;
  return code;
}

TEST(FilterRandom, ProgramsStayInsideTheMachine) {
  FilterVM vm;
  vm.InitMemory();
  vm.budget = 20000;
  Random r(2024);
  for (int i = 0; i < 3000; i++) {
    Bytes code = RandomProgram(&r, 1 + r.Next() % 300);
    VmProgram p;
    vm.PrepareProgram(code.data(), uint32_t(code.size()), &p);
    ASSERT_GE(p.instructionCount, 1);
    for (int k = 0; k < 7; k++) p.initRegisters[k] = r.Value();
    // Twice: the second run meets immediates the first may have changed.
    vm.Execute(&p, r.Word());
    vm.Execute(&p, r.Word());
    EXPECT_LE(p.filteredData + p.filteredSize, vm.memory + FilterVM::kMemorySize);
  }
}

TEST(FilterRandom, StandardFiltersWithAnyRegisters) {
  FilterVM vm;
  vm.InitMemory();
  Random r(7);
  const PackFilterType types[] = {kPackFilterE8,  kPackFilterE8E9,  kPackFilterIa64,     kPackFilterRgb,
                                  kPackFilterAudio, kPackFilterDelta, kPackFilterUpperCase};
  for (int i = 0; i < 700; i++) {
    const Bytes& code = PackStandardProgram(types[i % 7]);
    VmProgram p;
    vm.PrepareProgram(code.data(), uint32_t(code.size()), &p);
    for (int k = 0; k < 7; k++) p.initRegisters[k] = r.Value();
    // Sizes near the limits matter most.
    if (i % 3 == 0) p.initRegisters[4] = FilterVM::kBehindLimit - 1 - r.Next() % 3;
    if (i % 3 == 1) p.initRegisters[4] = FilterVM::kInPlaceLimit - 1 - r.Next() % 3;
    for (uint32_t a = 0; a < FilterVM::kGlobalAddress; a += 4) {
      uint32_t w = r.Word();
      memcpy(vm.memory + a, &w, 4);
    }
    vm.Execute(&p, (uint64_t(r.Word()) << 32) | r.Word());
    EXPECT_LE(p.filteredData + p.filteredSize, vm.memory + FilterVM::kMemorySize);
  }
}

// Output goes nowhere; the test is about reaching every path safely.
class DiscardIO : public UnpackStream {
 public:
  int ReadPacked(uint8_t*, int) override { return 0; }
  void WriteUnpacked(const uint8_t*, uint32_t size) override { written += size; }
  uint64_t written = 0;
};

TEST(FilterRandom, RecordsAndFlushesInAnyOrder) {
  DiscardIO io;
  Unpacker unpacker(&io);
  unpacker.InitWindow();
  Random r(99);
  Bytes bad = RandomProgram(&r, 40);
  bad[0] ^= 1;  // runs as an empty program
  for (int i = 0; i < 4000; i++) {
    Bytes body;
    uint32_t flags;
    if (r.Next() % 4 == 0) {
      // Bytes as they come.
      body.resize(r.Next() % 80);
      for (auto& b : body) b = uint8_t(r.Next());
      flags = r.Next() & 0xF8;
    } else {
      PackFilterRecord record;
      record.hasNumber = r.Next() % 2 != 0;
      record.number = r.Next() % 6;
      record.start = r.Next() % 3 == 0 ? r.Value() : r.Next() % 70000;
      record.startPlus258 = r.Next() % 4 == 0;
      record.hasLength = r.Next() % 4 != 0;
      record.length = r.Next() % 3 == 0 ? r.Value() : r.Next() % 70000;
      record.registerMask = r.Next() % 2 ? r.Next() & 0x7F : 0;
      for (int k = 0; k < 7; k++) record.registers[k] = r.Value();
      uint32_t kind = r.Next() % 9;
      if (kind < 7)
        record.program = &PackStandardProgram(PackFilterType(kind + 1));
      else if (kind == 7)
        record.program = &bad;
      if (r.Next() % 5 == 0) record.globalData.resize(r.Next() % 0x2100, uint8_t(r.Next()));
      flags = PackFilterRecordBody(record, &body);
    }
    unpacker.ParseFilterRecord(flags, body.data(), uint32_t(body.size()));
    // The decoder moves on by any amount, sometimes flushing.
    unpacker.windowPos = (unpacker.windowPos + r.Next() % 300000) & Unpacker::kWindowMask;
    if (r.Next() % 3 == 0) unpacker.WriteBuffer();
    if (r.Next() % 500 == 0) unpacker.ResetFilters();
  }
  unpacker.WriteBuffer();
  SUCCEED() << io.written;
}

}  // namespace
