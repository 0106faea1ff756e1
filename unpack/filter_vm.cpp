// The filter machine: program parsing and the interpreter.  The native
// standard filters live in filter_standard.cpp.
#include "unpack/filter_vm.h"

#include <cstring>

#include "base/crc32.h"

// Register cells are addressed as bytes: byte-mode accesses use the first
// byte of a cell, which must be its low byte.
static_assert(sizeof(uint32_t) == 4, "32-bit cells");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a cell's first byte is its low byte");

// Indexed by opcode, 0 to 39: the two low bits give the operand count, 0x04 says a byte-mode bit
// follows the opcode, and 0x08 and 0x10 mark jumps and calls whose immediate target
// ParseInstructions turns into an instruction index.
const uint8_t kVmOpcodeProperties[kVmOpcodeCount] = {
    0x06, 0x46, 0x46, 0x46, 0x29, 0x29, 0x45, 0x45, 0x09, 0x46, 0x46, 0x46, 0x46, 0x29,
    0x29, 0x29, 0x29, 0x29, 0x29, 0x01, 0x01, 0x11, 0x10, 0x05, 0x46, 0x46, 0x46, 0x45,
    0x00, 0x00, 0x20, 0x40, 0x02, 0x02, 0x06, 0x06, 0x06, 0x66, 0x66, 0x00};

// A program whose byte length and CRC-32 both match an entry is not interpreted: PrepareProgram
// replaces its body by one kVmStandard instruction carrying the filter type.
const StandardFilterId kStandardFilters[7] = {
    {53, 0xAD576887u, kFilterE8},    {57, 0x3CD7E57Eu, kFilterE8E9},  {120, 0x3769893Fu, kFilterIa64},
    {29, 0x0E06077Du, kFilterDelta}, {149, 0x1C2C5DC8u, kFilterRgb}, {216, 0xBC85E701u, kFilterAudio},
    {40, 0x46B9C560u, kFilterUpperCase}};

namespace {

const uint32_t kPropertyOperands = 0x03;
const uint32_t kPropertyByteMode = 0x04;
const uint32_t kPropertyJump = 0x08;
const uint32_t kPropertyCall = 0x10;

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

}  // namespace

uint32_t PeekVmBits(const BitInput* reader) {
  // A peek loads four bytes from bytePos; past the buffer (spare bytes
  // included) every bit reads as zero.
  if (reader->bytePos < 0 || reader->bytePos > BitInput::kBufferSize + BitInput::kSpareBytes - 4) return 0;
  return reader->PeekBits16();
}

// The top two bits choose the form: 00 gives the next 4 bits (6 read), 01 the next 8 (10 read) or,
// when those start with 0000, the 8 after them as a negative byte (14 read), 10 a 16-bit value (18
// read), 11 a 32-bit one, high half first (34 read).
uint32_t ReadVmNumber(BitInput* reader) {
  uint32_t b = PeekVmBits(reader);
  switch (b & 0xC000) {
    case 0:
      reader->SkipBits(6);
      // Example: b = 0x2C00 has tag 00 and gives 11.
      return (b >> 10) & 15;
    case 0x4000:
      if ((b & 0x3C00) == 0) {
        reader->SkipBits(14);
        // Example: the bits 01 0000 11111110 give 0xFFFFFFFE, that is -2.
        return 0xFFFFFF00u | ((b >> 2) & 0xFF);
      }
      reader->SkipBits(10);
      return (b >> 6) & 0xFF;
    case 0x8000:
      reader->SkipBits(2);
      b = PeekVmBits(reader);
      reader->SkipBits(16);
      return b;
    default: {
      reader->SkipBits(2);
      uint32_t high = PeekVmBits(reader);
      reader->SkipBits(16);
      uint32_t low = PeekVmBits(reader);
      reader->SkipBits(16);
      return (high << 16) | low;
    }
  }
}

FilterVM::FilterVM() {}

FilterVM::~FilterVM() { MemFreeLarge(memory, kMemorySize + 4); }

void FilterVM::InitMemory() {
  if (memory != nullptr) return;
  // Cleared so that a program reading memory it never wrote sees zeros.
  memory = static_cast<uint8_t*>(MemAllocLarge(kMemorySize + 4, true));
  if (memory == nullptr) OutOfMemory();
}

// Copies are cut at the end of memory and dropped when address lies past it: address kMemorySize -
// 10 with count 100 copies 10 bytes. Data already at its place is not copied.
void FilterVM::SetMemory(uint32_t address, const uint8_t* data, uint32_t count) {
  if (address >= kMemorySize || memory + address == data) return;
  uint32_t n = count < kMemorySize - address ? count : kMemorySize - address;
  memmove(memory + address, data, n);
}

// The first byte is an xor of all the others; only a text that passes is matched against the
// standard filters or parsed, so an empty or failing text becomes a lone Ret. Length and CRC cover
// the whole text, check byte included.
void FilterVM::PrepareProgram(const uint8_t* code, uint32_t length, VmProgram* program) {
  uint32_t copied = length < uint32_t(BitInput::kBufferSize) ? length : uint32_t(BitInput::kBufferSize);
  if (copied > 0) memcpy(reader.buffer, code, copied);
  // Bytes behind the text read as zeros, whatever an earlier text left.
  memset(reader.buffer + copied, 0, BitInput::kBufferSize + BitInput::kSpareBytes - copied);
  reader.InitBitInput();
  program->instructions.SetCount(0);
  program->instructionCount = 0;

  uint8_t check = 0;
  // Example: {0x05, 0x01, 0x04} passes, as 0x01 ^ 0x04 = 0x05.
  for (uint32_t i = 1; i < length; i++) check ^= code[i];
  if (length > 0 && check == code[0]) {
    uint32_t crc = Crc32Of(code, length);
    StandardFilterType type = kFilterNone;
    for (const StandardFilterId& id : kStandardFilters)
      if (id.length == length && id.crc == crc) type = id.type;
    if (type != kFilterNone) {
      VmInstruction standard;
      memset(&standard, 0, sizeof(standard));
      standard.opcode = kVmStandard;
      standard.op1.kind = kVmImmediate;
      standard.op1.value = uint32_t(type);
      standard.op2.kind = kVmNone;
      program->instructions.Push(standard);
      program->instructionCount = 1;
    } else {
      reader.SkipBits(8);
      ParseInstructions(length, program);
    }
  }

  // Every program ends in this Ret, so running off the parsed code returns.
  VmInstruction ret;
  memset(&ret, 0, sizeof(ret));
  ret.opcode = kVmRet;
  ret.op1.kind = kVmNone;
  ret.op2.kind = kVmNone;
  program->instructions.Push(ret);
  program->instructionCount++;

  // Targets only now: the array no longer moves.
  for (uint32_t i = 0; i < program->instructions.count; i++) {
    VmInstruction& in = program->instructions[i];
    VmOperand* ops[2] = {&in.op1, &in.op2};
    for (VmOperand* op : ops) {
      // A based memory operand carries ReadOperand's non-null target only as a mark and is rebased
      // onto its register; an absolute one points at its value, left 0, so its address is its
      // offset alone; immediates and empty operands point at their own value.
      if (op->kind == kVmRegister || (op->kind == kVmMemory && op->value < 8 && op->target != nullptr))
        op->target = &R[op->value & 7];
      else
        op->target = &op->value;
    }
  }
}

// A leading 1 is a register (4 bits read); 00 an immediate, 8 bits in byte mode or else a
// ReadVmNumber; 01 a memory operand, where 0 next is [register] (6 bits), 10 [register + number]
// (7 bits, then the number) and 11 [number] (4 bits, then the number).
void FilterVM::ReadOperand(VmOperand* op, bool byteMode) {
  uint32_t b = PeekVmBits(&reader);
  op->value = 0;
  op->offset = 0;
  op->target = nullptr;
  if (b & 0x8000) {
    op->kind = kVmRegister;
    op->value = (b >> 12) & 7;
    reader.SkipBits(4);
  } else if ((b & 0xC000) == 0) {
    op->kind = kVmImmediate;
    if (byteMode) {
      op->value = (b >> 6) & 0xFF;
      reader.SkipBits(10);
    } else {
      reader.SkipBits(2);
      op->value = ReadVmNumber(&reader);
    }
  } else {
    op->kind = kVmMemory;
    if ((b & 0x2000) == 0) {
      op->value = (b >> 10) & 7;
      op->target = &R[op->value];  // marks a register base until targets are set
      reader.SkipBits(6);
    } else if ((b & 0x1000) == 0) {
      op->value = (b >> 9) & 7;
      op->target = &R[op->value];
      reader.SkipBits(7);
      op->offset = ReadVmNumber(&reader);
    } else {
      reader.SkipBits(4);
      op->offset = ReadVmNumber(&reader);
    }
  }
}

// A leading 1 bit announces static data: a ReadVmNumber count plus one of unaligned bytes, cut off
// at the end of the text. Instructions then follow until the byte position reaches length, with no
// end marker.
void FilterVM::ParseInstructions(uint32_t length, VmProgram* program) {
  // The position is compared as a byte count: every instruction takes at
  // least 4 bits, so the loop ends.
  if (PeekVmBits(&reader) & 0x8000) {
    reader.SkipBits(1);
    // 64 bits, so a count of 0xFFFFFFFF plus one does not wrap to zero.
    uint64_t n = uint64_t(ReadVmNumber(&reader)) + 1;
    for (uint64_t i = 0; uint32_t(reader.bytePos) < length && i < n; i++) {
      program->staticData.Push(uint8_t(PeekVmBits(&reader) >> 8));
      reader.SkipBits(8);
    }
  } else {
    reader.SkipBits(1);
  }
  while (uint32_t(reader.bytePos) < length) {
    VmInstruction in;
    memset(&in, 0, sizeof(in));
    uint32_t b = PeekVmBits(&reader);
    if ((b & 0x8000) == 0) {
      in.opcode = b >> 12;
      reader.SkipBits(4);
    } else {
      // A leading 1 gives 6 bits, 32 to 63, and so opcodes 8 to 39, all inside the table; example:
      // b = 0xA000 gives 40 - 24 = 16.
      in.opcode = (b >> 10) - 24;
      reader.SkipBits(6);
    }
    uint32_t properties = kVmOpcodeProperties[in.opcode];
    if (properties & kPropertyByteMode) {
      in.byteMode = (PeekVmBits(&reader) >> 15) != 0;
      reader.SkipBits(1);
    }
    in.op1.kind = kVmNone;
    in.op2.kind = kVmNone;
    uint32_t operands = properties & kPropertyOperands;
    if (operands >= 1) ReadOperand(&in.op1, in.byteMode);
    if (operands == 2) ReadOperand(&in.op2, in.byteMode);
    // i is the index this instruction gets. 256 and up is an index plus 256; 136 to 255 step back
    // 128 to 9; 16 to 135 forward 8 to 127; 8 to 15 back 8 to 1; 0 to 7 forward 0 to 7. Example:
    // at index 10, 12 gives 6. A result below zero wraps to a large index, which RunProgram treats
    // as leaving the program.
    if (operands == 1 && in.op1.kind == kVmImmediate && (properties & (kPropertyJump | kPropertyCall))) {
      // Jump targets are coded relative to this instruction's index.
      uint32_t v = in.op1.value;
      uint32_t i = uint32_t(program->instructionCount);
      if (v >= 256)
        v -= 256;
      else if (v >= 136)
        v = i + v - 264;
      else if (v >= 16)
        v = i + v - 8;
      else if (v >= 8)
        v = i + v - 16;
      else
        v = i + v;
      in.op1.value = v;
    }
    program->instructions.Push(in);
    program->instructionCount++;
  }
}

// The block's place is read afterwards from the global area, where the program or a standard
// filter stores it. R6 and the global area get the count of bytes written so far; R7 starts at
// kStackTop with nothing pushed.
void FilterVM::Execute(VmProgram* program, uint64_t writtenSize) {
  program->initRegisters[6] = uint32_t(writtenSize);
  // Short global data is padded with zeros to kFixedGlobalSize, so the fixed fields written below
  // exist.
  if (program->globalData.count < kFixedGlobalSize) {
    uint32_t old = program->globalData.count;
    program->globalData.SetCount(kFixedGlobalSize);
    memset(program->globalData.items + old, 0, kFixedGlobalSize - old);
  }
  Store32(program->globalData.items + kGlobalWrittenLow, uint32_t(writtenSize));
  Store32(program->globalData.items + kGlobalWrittenHigh, uint32_t(writtenSize >> 32));

  for (int i = 0; i < 7; i++) R[i] = program->initRegisters[i];
  R[7] = kStackTop;
  flags = 0;

  // Global and static data together are cut at kGlobalSize; global data at the limit leaves no
  // room for static data.
  uint32_t globalSize = program->globalData.count < kGlobalSize ? program->globalData.count : kGlobalSize;
  memcpy(memory + kGlobalAddress, program->globalData.items, globalSize);
  uint32_t staticSize = program->staticData.count;
  if (staticSize > kGlobalSize - globalSize) staticSize = kGlobalSize - globalSize;
  if (staticSize > 0) memcpy(memory + kGlobalAddress + globalSize, program->staticData.items, staticSize);

  VmInstruction* code = program->borrowedInstructions ? program->borrowedInstructions : program->instructions.items;
  // A run that used up its budget has its first instruction turned into a Ret, so later runs of
  // the same instructions, borrowed ones included, end at once.
  if (code != nullptr && program->instructionCount > 0 && !RunProgram(code, program->instructionCount)) {
    memset(&code[0], 0, sizeof(code[0]));
    code[0].opcode = kVmRet;
    code[0].op1.kind = kVmNone;
    code[0].op1.target = &code[0].op1.value;
    code[0].op2.kind = kVmNone;
    code[0].op2.target = &code[0].op2.value;
  }

  // Both values are masked first, so their sum cannot overflow; a block reaching the end of memory
  // gives an empty result at address 0.
  uint32_t address = Load32(memory + kGlobalAddress + kGlobalResultAddress) & kMemoryMask;
  uint32_t size = Load32(memory + kGlobalAddress + kGlobalBlockLength) & kMemoryMask;
  if (address + size >= kMemorySize) address = size = 0;
  program->filteredData = memory + address;
  program->filteredSize = size;
}

// Returns true when the program ends (a Ret with an empty stack, a jump past the code, or running
// off its end) and false when the budget runs out at a taken jump. The budget is a local copy of
// this->budget, never written back, so each run starts afresh.
bool FilterVM::RunProgram(VmInstruction* code, int32_t count) {
  uint8_t* const mem = memory;
  int32_t budget = this->budget;
  uint32_t ip = 0;
  // Resolves an operand to its cell: memory operands by register (or 0)
  // plus displacement, wrapped into memory; others to their own cell.
#define ZET_CELL(op) \
  ((op).kind == kVmMemory ? mem + ((*(op).target + (op).offset) & kMemoryMask) : reinterpret_cast<uint8_t*>((op).target))
// Byte mode reads and writes one byte, of a register its low byte; a write to an immediate lands
// in the instruction's own value.
#define ZET_GET(bm, p) ((bm) ? uint32_t(*(p)) : Load32(p))
#define ZET_SET(bm, p, v)     \
  do {                        \
    if (bm)                   \
      *(p) = uint8_t(v);      \
    else                      \
      Store32((p), (v));      \
  } while (0)
// A zero result sets only the zero flag, dropping any carry: comparing 5 with 5 leaves just
// kVmZero.
#define ZET_FLAGS(r, carry) ((r) == 0 ? kVmZero : (((r)&kVmSign) | (carry)))
  // Taken jumps: leaving the program ends it normally; otherwise the budget
  // is tested.
#define ZET_JUMP(t)                                        \
  do {                                                     \
    uint32_t target_ = (t);                                \
    if (target_ >= uint32_t(count)) return true;           \
    if (--budget <= 0) return false;                       \
    ip = target_;                                          \
    goto next;                                             \
  } while (0)

  for (;;) {
    {
      VmInstruction& in = code[ip];
      const bool bm = in.byteMode;
      uint8_t* a = ZET_CELL(in.op1);
      uint8_t* b = ZET_CELL(in.op2);
      switch (in.opcode) {
        case kVmMov:
          ZET_SET(bm, a, ZET_GET(bm, b));
          break;
        case kVmCmp: {
          uint32_t x = ZET_GET(bm, a), d = x - ZET_GET(bm, b);
          // A borrow sets carry: 3 - 5 gives 0xFFFFFFFE, above 3, so carry and sign are set.
          flags = ZET_FLAGS(d, d > x ? kVmCarry : 0);
          break;
        }
        case kVmAdd: {
          uint32_t x = ZET_GET(bm, a), r = x + ZET_GET(bm, b);
          flags = ZET_FLAGS(r, r < x ? kVmCarry : 0);
          ZET_SET(bm, a, r);
          break;
        }
        case kVmSub: {
          uint32_t x = ZET_GET(bm, a), r = x - ZET_GET(bm, b);
          flags = ZET_FLAGS(r, r > x ? kVmCarry : 0);
          ZET_SET(bm, a, r);
          break;
        }
        case kVmJz:
          if (flags & kVmZero) ZET_JUMP(Load32(a));
          break;
        case kVmJnz:
          if (!(flags & kVmZero)) ZET_JUMP(Load32(a));
          break;
        case kVmInc: {
          uint32_t r = ZET_GET(bm, a) + 1;
          flags = ZET_FLAGS(r, 0);
          ZET_SET(bm, a, r);
          break;
        }
        case kVmDec: {
          uint32_t r = ZET_GET(bm, a) - 1;
          flags = ZET_FLAGS(r, 0);
          ZET_SET(bm, a, r);
          break;
        }
        case kVmJmp:
          ZET_JUMP(Load32(a));
        case kVmXor: {
          uint32_t r = ZET_GET(bm, a) ^ ZET_GET(bm, b);
          flags = ZET_FLAGS(r, 0);
          ZET_SET(bm, a, r);
          break;
        }
        case kVmAnd: {
          uint32_t r = ZET_GET(bm, a) & ZET_GET(bm, b);
          flags = ZET_FLAGS(r, 0);
          ZET_SET(bm, a, r);
          break;
        }
        case kVmOr: {
          uint32_t r = ZET_GET(bm, a) | ZET_GET(bm, b);
          flags = ZET_FLAGS(r, 0);
          ZET_SET(bm, a, r);
          break;
        }
        case kVmTest: {
          uint32_t r = ZET_GET(bm, a) & ZET_GET(bm, b);
          flags = ZET_FLAGS(r, 0);
          break;
        }
        case kVmJs:
          if (flags & kVmSign) ZET_JUMP(Load32(a));
          break;
        case kVmJns:
          if (!(flags & kVmSign)) ZET_JUMP(Load32(a));
          break;
        case kVmJb:
          if (flags & kVmCarry) ZET_JUMP(Load32(a));
          break;
        case kVmJbe:
          if (flags & (kVmCarry | kVmZero)) ZET_JUMP(Load32(a));
          break;
        case kVmJa:
          if (!(flags & (kVmCarry | kVmZero))) ZET_JUMP(Load32(a));
          break;
        case kVmJae:
          if (!(flags & kVmCarry)) ZET_JUMP(Load32(a));
          break;
        // The stack grows down from kStackTop in 4-byte cells, its addresses wrapped into memory.
        case kVmPush: {
          uint32_t v = Load32(a);
          R[7] -= 4;
          Store32(mem + (R[7] & kMemoryMask), v);
          break;
        }
        case kVmPop:
          Store32(a, Load32(mem + (R[7] & kMemoryMask)));
          R[7] += 4;
          break;
        case kVmCall: {
          uint32_t t = Load32(a);
          R[7] -= 4;
          Store32(mem + (R[7] & kMemoryMask), ip + 1);
          ZET_JUMP(t);
        }
        case kVmRet: {
          // With nothing pushed a Ret ends the program, as the final Ret every program gets does.
          if (R[7] >= kStackTop) return true;
          uint32_t t = Load32(mem + (R[7] & kMemoryMask));
          R[7] += 4;
          ZET_JUMP(t);
        }
        case kVmNot:
          ZET_SET(bm, a, ~ZET_GET(bm, a));
          break;
        case kVmShl: {
          uint32_t x = ZET_GET(bm, a), y = ZET_GET(bm, b);
          uint32_t r = x << (y & 31);
          // The carry is the last bit shifted out, bit 32 - y of x; counts act modulo 32, and a
          // count of 0 takes bit 0. Example: 0x80000001 shifted by 1 gives 2, carry 1.
          uint32_t c = ((x << ((y - 1) & 31)) >> 31) & 1;
          flags = c | (r == 0 ? kVmZero : (r & kVmSign));
          ZET_SET(bm, a, r);
          break;
        }
        case kVmShr: {
          uint32_t x = ZET_GET(bm, a), y = ZET_GET(bm, b);
          uint32_t r = x >> (y & 31);
          // The carry is bit y - 1 of x: 6 shifted right by 2 gives 1, carry 1.
          uint32_t c = (x >> ((y - 1) & 31)) & 1;
          flags = c | (r == 0 ? kVmZero : (r & kVmSign));
          ZET_SET(bm, a, r);
          break;
        }
        case kVmSar: {
          uint32_t x = ZET_GET(bm, a), y = ZET_GET(bm, b);
          uint32_t r = uint32_t(int32_t(x) >> (y & 31));
          uint32_t c = (x >> ((y - 1) & 31)) & 1;
          flags = c | (r == 0 ? kVmZero : (r & kVmSign));
          ZET_SET(bm, a, r);
          break;
        }
        case kVmNeg: {
          uint32_t r = 0u - ZET_GET(bm, a);
          flags = r == 0 ? kVmZero : ((r & kVmSign) | kVmCarry);
          ZET_SET(bm, a, r);
          break;
        }
        case kVmPusha: {
          uint32_t sp = R[7];
          // R0 goes to sp - 4 and the old R7 to sp - 32; Popa reads them back in reverse,
          // restoring R7 from that saved value, which also undoes the 32-byte drop.
          for (int i = 0; i < 8; i++) Store32(mem + ((sp - 4 * uint32_t(i + 1)) & kMemoryMask), R[i]);
          R[7] = sp - 32;
          break;
        }
        case kVmPopa: {
          uint32_t sp = R[7];
          for (int i = 0; i < 8; i++) R[7 - i] = Load32(mem + ((sp + 4 * uint32_t(i)) & kMemoryMask));
          break;
        }
        case kVmPushf:
          R[7] -= 4;
          Store32(mem + (R[7] & kMemoryMask), flags);
          break;
        case kVmPopf:
          flags = Load32(mem + (R[7] & kMemoryMask));
          R[7] += 4;
          break;
        case kVmMovzx:
          // Movzx and Movsx read one byte of op2 and write all 32 bits of op1, whatever the
          // byte-mode bit.
          Store32(a, uint32_t(*b));
          break;
        case kVmMovsx:
          Store32(a, uint32_t(int32_t(int8_t(*b))));
          break;
        case kVmXchg: {
          uint32_t x = ZET_GET(bm, a), y = ZET_GET(bm, b);
          ZET_SET(bm, a, y);
          ZET_SET(bm, b, x);
          break;
        }
        case kVmMul: {
          uint32_t r = ZET_GET(bm, a) * ZET_GET(bm, b);
          ZET_SET(bm, a, r);
          break;
        }
        case kVmDiv: {
          uint32_t y = ZET_GET(bm, b);
          // A division by zero leaves the destination unchanged.
          if (y != 0) ZET_SET(bm, a, ZET_GET(bm, a) / y);
          break;
        }
        case kVmAdc: {
          uint32_t c = flags & kVmCarry;
          uint32_t x = ZET_GET(bm, a), r = x + ZET_GET(bm, b) + c;
          // A result equal to x with carry in means y + carry reached 2^32: 5 + 0xFFFFFFFF + 1
          // gives 5 with carry set.
          flags = r == 0 ? kVmZero : ((r & kVmSign) | ((r < x || (r == x && c)) ? kVmCarry : 0));
          ZET_SET(bm, a, r);
          break;
        }
        case kVmSbb: {
          uint32_t c = flags & kVmCarry;
          uint32_t x = ZET_GET(bm, a), r = x - ZET_GET(bm, b) - c;
          flags = r == 0 ? kVmZero : ((r & kVmSign) | ((r > x || (r == x && c)) ? kVmCarry : 0));
          ZET_SET(bm, a, r);
          break;
        }
        case kVmStandard:
          // Runs the native filter whose type PrepareProgram stored as op1's value.
          RunStandardFilter(in.op1.value);
          break;
        default:  // 39 and anything the loader cannot produce
          break;
      }
    }
    // A plain instruction: the budget is only tested at taken jumps.
    budget--;
    ip++;
    // Running past the last instruction ends the program normally.
    if (ip >= uint32_t(count)) return true;
  next:;
  }
#undef ZET_CELL
#undef ZET_GET
#undef ZET_SET
#undef ZET_FLAGS
#undef ZET_JUMP
}
