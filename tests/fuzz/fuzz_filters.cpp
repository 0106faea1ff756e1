// Fuzz target: filter programs on the machine, and filter records queued in
// an Unpacker and run when its window is written.
#include <cstring>
#include <vector>

#include "filter_input.h"
#include "fuzz_host.h"
#include "unpack/filter_vm.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

class DiscardIO : public UnpackStream {
 public:
  int ReadPacked(uint8_t*, int) override { return 0; }
  void WriteUnpacked(const uint8_t*, uint32_t size) override { totalUnpackedWritten += size; }
  uint64_t totalUnpackedWritten = 0;
};

void RunProgram(const uint8_t* data, size_t size) {
  if (size < fuzzfilter::kProgramHead) return;
  static FilterVM* vm = nullptr;  // 256 KB, made once
  if (vm == nullptr) {
    vm = new FilterVM;
    vm->InitMemory();
  }
  // Enough for real filters over a block; endless loops end quickly (in
  // fuzzing builds at the machine's own, smaller budget).
  vm->budget = FilterVM::kInstructionBudget < (1 << 20) ? FilterVM::kInstructionBudget : 1 << 20;
  VmProgram program;
  for (int i = 0; i < 7; i++) program.initRegisters[i] = Le(data + 1 + 4 * i, 4);
  uint32_t position = Le(data + 29, 4);
  size_t length = Le(data + 33, 2);
  const uint8_t* rest = data + fuzzfilter::kProgramHead;
  size_t restSize = size - fuzzfilter::kProgramHead;
  if (length > restSize) length = restSize;
  std::vector<uint8_t> code(rest, rest + length);
  if (!code.empty() && (data[0] & 2) == 0) {
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    code[0] = x;
  }
  memset(vm->memory, 0, FilterVM::kMemorySize);
  vm->SetMemory(0, rest + length, uint32_t(restSize - length));
  vm->PrepareProgram(code.empty() ? nullptr : code.data(), uint32_t(code.size()), &program);
  vm->Execute(&program, position);
  if (program.filteredData + program.filteredSize > vm->memory + FilterVM::kMemorySize) __builtin_trap();
  vm->Execute(&program, uint64_t(position) << 8);
  if (program.filteredData + program.filteredSize > vm->memory + FilterVM::kMemorySize) __builtin_trap();
}

void RunRecords(const uint8_t* data, size_t size) {
  DiscardIO io;
  Unpacker unpacker(&io);
  unpacker.InitWindow();
  unpacker.destSize = int64_t(1) << 40;
  size_t pos = 1;
  int records = 0;
  while (pos + 3 <= size && records++ < 64) {
    uint32_t flags = data[pos];
    size_t length = Le(data + pos + 1, 2);
    pos += 3;
    if (length > size - pos) length = size - pos;
    // Records are copied: the parser may read its body to the end only.
    std::vector<uint8_t> body(data + pos, data + pos + length);
    pos += length;
    unpacker.ParseFilterRecord(flags & 0xF8, body.empty() ? nullptr : body.data(), uint32_t(body.size()));
    uint32_t advance = pos + 3 <= size ? Le(data + pos, 3) : 0;
    pos += 3;
    unpacker.windowPos = (unpacker.windowPos + advance) & Unpacker::kWindowMask;
    if (flags & 1) unpacker.WriteBuffer();
  }
  unpacker.WriteBuffer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzHost host;
  if (data[0] & 1)
    RunRecords(data, size);
  else
    RunProgram(data, size);
  return 0;
}
