// FilterVM: the machine that runs filter programs over blocks of decoded
// output.  256 KB of memory (the block at 0, the global area at 0x3C000, the
// stack below 0x40000), eight 32-bit registers with R7 as stack pointer, a
// flag word, and an interpreter for 40 opcodes with a fixed instruction
// budget.  The seven standard programs are recognised by length and CRC32
// when they are prepared and run as native loops instead.
//
// Every memory access of a program or a standard filter is taken modulo the
// memory size (word accesses may reach into the 4 spare bytes), so nothing
// a program does can touch anything outside `memory`.
#pragma once
#include <cstdint>

#include "base/memory.h"
#include "unpack/bit_input.h"

// The variable-length number of filter records and programs: 2 bits choose
// 4, 8 (or a negative byte), 16 or 32 bits.  Reads past the reader's buffer
// see zero bits.
uint32_t ReadVmNumber(BitInput* reader);
// The next 16 bits of reader, zero bits once it has left its buffer.
uint32_t PeekVmBits(const BitInput* reader);

enum VmOperandKind : uint32_t {
  kVmRegister = 0,
  kVmImmediate = 1,
  kVmMemory = 2,
  kVmNone = 3,
};

struct VmOperand {
  uint32_t kind;
  uint32_t value;   // register number, constant, or 0 for absolute memory
  uint32_t offset;  // displacement of a memory operand
  // The register (register and register-based memory operands), otherwise
  // this operand's own value field.  Set once parsing is complete.
  uint32_t* target;
};

struct VmInstruction {
  uint32_t opcode;  // 0 to 39; 40 runs a standard filter
  bool byteMode;
  VmOperand op1;
  VmOperand op2;
};

enum VmOpcode : uint32_t {
  kVmMov, kVmCmp, kVmAdd, kVmSub, kVmJz, kVmJnz, kVmInc, kVmDec, kVmJmp, kVmXor,
  kVmAnd, kVmOr, kVmTest, kVmJs, kVmJns, kVmJb, kVmJbe, kVmJa, kVmJae, kVmPush,
  kVmPop, kVmCall, kVmRet, kVmNot, kVmShl, kVmShr, kVmSar, kVmNeg, kVmPusha, kVmPopa,
  kVmPushf, kVmPopf, kVmMovzx, kVmMovsx, kVmXchg, kVmMul, kVmDiv, kVmAdc, kVmSbb, kVmNop,
  kVmStandard,
  kVmOpcodeCount = 40,  // opcodes a program text can hold
};

// Per opcode: bits 0-1 operand count, 0x04 byte-mode bit follows, 0x08 jump,
// 0x10 call or return (immediate operands of both are instruction indexes),
// 0x20 / 0x40 read or write flags.
extern const uint8_t kVmOpcodeProperties[kVmOpcodeCount];

enum StandardFilterType {
  kFilterNone = 0,
  kFilterE8 = 1,
  kFilterE8E9 = 2,
  kFilterIa64 = 3,
  kFilterRgb = 4,
  kFilterAudio = 5,
  kFilterDelta = 6,
  kFilterUpperCase = 7,
};

// The standard programs: their length, CRC32 and type.
struct StandardFilterId {
  uint32_t length;
  uint32_t crc;
  StandardFilterType type;
};
extern const StandardFilterId kStandardFilters[7];

// A prepared program and the data of one run.
struct VmProgram {
  GrowableArray<VmInstruction> instructions;     // owned (defined filters)
  VmInstruction* borrowedInstructions = nullptr;  // the filter's (invocations)
  int32_t instructionCount = 0;                   // including the final return
  GrowableArray<uint8_t> globalData;              // 64 fixed bytes + record data
  GrowableArray<uint8_t> staticData;
  uint32_t initRegisters[7] = {};
  uint8_t* filteredData = nullptr;  // result of the last run, inside memory
  uint32_t filteredSize = 0;
};

class FilterVM {
 public:
  static constexpr uint32_t kMemorySize = 0x40000;
  static constexpr uint32_t kMemoryMask = kMemorySize - 1;
  static constexpr uint32_t kGlobalAddress = 0x3C000;
  static constexpr uint32_t kGlobalSize = 0x2000;
  static constexpr uint32_t kFixedGlobalSize = 0x40;
  static constexpr uint32_t kStackTop = 0x40000;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Fuzzing builds: an endless program ends after 16384 steps, so that
  // inputs whose programs loop still run by the thousand per second.
  static constexpr int32_t kInstructionBudget = 1 << 14;
#else
  static constexpr int32_t kInstructionBudget = 25000000;
#endif
  // Global fields (offsets from kGlobalAddress).
  static constexpr uint32_t kGlobalBlockLength = 0x1C;
  static constexpr uint32_t kGlobalResultAddress = 0x20;
  static constexpr uint32_t kGlobalWrittenLow = 0x24;
  static constexpr uint32_t kGlobalWrittenHigh = 0x28;
  static constexpr uint32_t kGlobalExecCount = 0x2C;
  // Standard filters that write their output behind their input take blocks
  // below half of the data area; the in-place ones below all of it.
  static constexpr uint32_t kInPlaceLimit = 0x3C000;
  static constexpr uint32_t kBehindLimit = 0x1E000;
  static_assert(kGlobalAddress + kGlobalSize + 0x2000 == kMemorySize, "stack room below the top");
  static_assert((kMemorySize & kMemoryMask) == 0, "memory addresses wrap by masking");

  FilterVM();
  ~FilterVM();
  FilterVM(const FilterVM&) = delete;
  FilterVM& operator=(const FilterVM&) = delete;

  // Allocates and clears the memory on first use; exhaustion is fatal.
  void InitMemory();

  // Fills program from code (length bytes): a program whose check byte
  // (the first byte, the XOR of all others) is wrong holds only the final
  // return; a standard program holds the standard-filter instruction; any
  // other is parsed into instructions with static data.  Always ends with a
  // return.  Expects InitMemory done.
  void PrepareProgram(const uint8_t* code, uint32_t length, VmProgram* program);

  // Runs one invocation over the block already placed at address 0:
  // registers from initRegisters (R6 = low 32 bits of writtenSize, the
  // block's position in the entry's output), global and static data into
  // the global area, then the program.  A run that exhausts its budget turns
  // the first instruction into a return, ending every later run at once.
  // Sets filteredData and filteredSize.
  void Execute(VmProgram* program, uint64_t writtenSize);

  // False when the budget ran out.  count includes the final return.
  bool RunProgram(VmInstruction* code, int32_t count);

  // Copies min(count, kMemorySize - address) bytes to address (nothing when
  // address is outside memory or data already lies there).
  void SetMemory(uint32_t address, const uint8_t* data, uint32_t count);

  uint8_t* memory = nullptr;  // kMemorySize + 4 bytes
  // Instructions one run may take; tests lower it to run many programs.
  int32_t budget = kInstructionBudget;
  uint32_t R[8] = {};
  uint32_t flags = 0;
  BitInput reader;  // the program text being parsed

 private:
  void ParseInstructions(uint32_t length, VmProgram* program);
  void ReadOperand(VmOperand* op, bool byteMode);
  void RunStandardFilter(uint32_t type);
};

// The flag bits.
const uint32_t kVmCarry = 1;
const uint32_t kVmZero = 2;
const uint32_t kVmSign = 0x80000000u;
