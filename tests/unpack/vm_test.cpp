// The filter machine on assembled programs: flags (also in byte mode),
// shifts, division by zero, jump codes, the stack, immediates that change,
// the instruction budget, and memory accesses that wrap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/vm_assembler.h"
#include "unpack/filter_vm.h"

namespace {

struct Machine {
  FilterVM vm;
  VmProgram program;
  Machine() { vm.InitMemory(); }
  void Prepare(const std::string& source) {
    std::vector<uint8_t> code = AssembleVmOrDie(source);
    vm.PrepareProgram(code.data(), uint32_t(code.size()), &program);
  }
  // Runs the prepared program from fresh registers (R7 at the stack top).
  bool Run() {
    memset(vm.R, 0, sizeof(vm.R));
    vm.R[7] = FilterVM::kStackTop;
    vm.flags = 0;
    return vm.RunProgram(program.instructions.items, program.instructionCount);
  }
  bool Run(const std::string& source) {
    Prepare(source);
    return Run();
  }
  uint32_t Word(uint32_t address) const {
    uint32_t v;
    memcpy(&v, vm.memory + address, 4);
    return v;
  }
};

struct FlagCase {
  const char* name;
  const char* source;
  uint32_t r0;
  uint32_t flags;
};

TEST(FilterVm, ArithmeticAndFlags) {
  const FlagCase cases[] = {
      // Byte mode compares bytes but takes zero and sign from the 32-bit difference.
      {"cmp.b 1 with 2", "mov r0, 1\ncmp.b r0, 2\nret", 1, kVmCarry | kVmSign},
      {"cmp equal", "mov r0, 7\ncmp r0, 7\nret", 7, kVmZero},
      {"add.b wraps the byte, zero clear", "mov r0, 0xFF\nadd.b r0, 1\nret", 0, 0},
      {"add carry", "mov r0, 0xFFFFFFFF\nadd r0, 2\nret", 1, kVmCarry},
      {"add to zero", "mov r0, 0xFFFFFFFF\nadd r0, 1\nret", 0, kVmZero},
      {"sub borrow", "mov r0, 1\nsub r0, 2\nret", 0xFFFFFFFF, kVmCarry | kVmSign},
      {"inc keeps no carry", "mov r0, 0xFFFFFFFF\ninc r0\nret", 0, kVmZero},
      {"dec sign", "dec r0\nret", 0xFFFFFFFF, kVmSign},
      {"xor self", "mov r0, 5\nxor r0, r0\nret", 0, kVmZero},
      {"and", "mov r0, 0xF0F0\nand r0, 0x0FF0\nret", 0x00F0, 0},
      {"or sign", "or r0, 0x80000000\nret", 0x80000000, kVmSign},
      {"test stores nothing", "mov r0, 6\ntest r0, 1\nret", 6, kVmZero},
      {"not keeps flags", "mov r0, 1\ncmp r0, 1\nnot r0\nret", 0xFFFFFFFE, kVmZero},
      {"not.b", "not.b r0\nret", 0xFF, 0},
      // A shift by 0 keeps the value; the carry is bit 0 (count - 1 is 31).
      {"shl by 0", "mov r0, 5\nshl r0, 0\nret", 5, kVmCarry},
      {"shl to zero sets zero and carry", "mov r0, 0x80000000\nshl r0, 1\nret", 0, kVmZero | kVmCarry},
      {"shl by 33 is by 1", "mov r0, 3\nshl r0, 33\nret", 6, 0},
      {"shr carry", "mov r0, 3\nshr r0, 1\nret", 1, kVmCarry},
      {"shr by 0", "mov r0, 0x80000000\nshr r0, 0\nret", 0x80000000, kVmSign | kVmCarry},
      {"sar copies sign", "mov r0, 0x80000000\nsar r0, 4\nret", 0xF8000000, kVmSign},
      {"sar.b sees a zero-extended byte", "mov r0, 0x80\nsar.b r0, 1\nret", 0x40, 0},
      {"neg", "mov r0, 1\nneg r0\nret", 0xFFFFFFFF, kVmSign | kVmCarry},
      {"neg zero", "neg r0\nret", 0, kVmZero},
      {"mul low bits", "mov r0, 0x10000\nmul r0, 0x10001\nret", 0x10000, 0},
      {"div", "mov r0, 100\ndiv r0, 7\nret", 14, 0},
      {"div by zero does nothing", "mov r0, 100\nmov r1, 0\ndiv r0, r1\nret", 100, 0},
      {"adc adds carry", "mov r1, 0xFFFFFFFF\nadd r1, 2\nmov r0, 5\nadc r0, 1\nret", 7, 0},
      {"adc carry when r equals x", "mov r1, 0xFFFFFFFF\nadd r1, 2\nmov r0, 5\nadc r0, 0xFFFFFFFF\nret", 5, kVmCarry},
      {"sbb subtracts carry", "mov r1, 0xFFFFFFFF\nadd r1, 2\nmov r0, 5\nsbb r0, 1\nret", 3, 0},
      {"sbb carry when r equals x", "mov r1, 0xFFFFFFFF\nadd r1, 2\nmov r0, 5\nsbb r0, 0xFFFFFFFF\nret", 5, kVmCarry},
      {"movsx", "mov r1, 0x1280\nmovsx r0, r1\nret", 0xFFFFFF80, 0},
      {"movzx", "mov r1, 0x1280\nmovzx r0, r1\nret", 0x80, 0},
      // A byte written to a register changes its low byte only.
      {"mov.b into a register", "mov r0, 0x12345678\nmov.b r0, 0xAB\nret", 0x123456AB, 0},
      {"xchg", "mov r0, 1\nmov r1, 2\nxchg r0, r1\nret", 2, 0},
      {"xchg.b", "mov r0, 0x111\nmov r1, 0x222\nxchg.b r0, r1\nret", 0x122, 0},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    EXPECT_TRUE(m.Run(c.source));
    EXPECT_EQ(m.vm.R[0], c.r0);
    EXPECT_EQ(m.vm.flags, c.flags);
  }
}

TEST(FilterVm, JumpsAndConditions) {
  struct Case {
    const char* source;
    uint32_t r0;
  };
  // Each program sets r0 to 1 when the jump is taken, 2 otherwise.
  const Case cases[] = {
      {"cmp r1, 0\njz t\nmov r0, 2\nret\nt: mov r0, 1\nret", 1},
      {"cmp r1, 1\njnz t\nmov r0, 2\nret\nt: mov r0, 1\nret", 1},
      {"cmp r1, 1\njs t\nmov r0, 2\nret\nt: mov r0, 1\nret", 1},
      {"cmp r1, 1\njns t\nmov r0, 2\nret\nt: mov r0, 1\nret", 2},
      {"cmp r1, 1\njb t\nmov r0, 2\nret\nt: mov r0, 1\nret", 1},
      {"cmp r1, 0\njbe t\nmov r0, 2\nret\nt: mov r0, 1\nret", 1},
      {"mov r1, 3\ncmp r1, 2\nja t\nmov r0, 2\nret\nt: mov r0, 1\nret", 1},
      {"cmp r1, 0\nja t\nmov r0, 2\nret\nt: mov r0, 1\nret", 2},
      {"cmp r1, 1\njae t\nmov r0, 2\nret\nt: mov r0, 1\nret", 2},
      // Indirect jump through a register and through memory.
      {"mov r1, 4\njmp r1\nmov r0, 2\nret\nmov r0, 1\nret", 1},
      {"mov [0x100], 5\njmp [0x100]\nmov r0, 2\nret\nnop\nmov r0, 1\nret", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Machine m;
    EXPECT_TRUE(m.Run(c.source));
    EXPECT_EQ(m.vm.R[0], c.r0);
  }
}

TEST(FilterVm, RelativeJumpCodes) {
  // Code 7 at instruction 3 reaches instruction 10.
  Machine m;
  EXPECT_TRUE(m.Run("nop\nnop\nnop\njmp =7\nmov r0, 1\nmov r0, 1\nmov r0, 1\nmov r0, 1\nmov r0, 1\nmov r0, 1\n"
                    "mov r1, 2\nret"));
  EXPECT_EQ(m.vm.R[0], 0u);
  EXPECT_EQ(m.vm.R[1], 2u);
  // Code 8 at instruction 3 gives index -5: outside the program, a normal end.
  EXPECT_TRUE(m.Run("nop\nnop\nnop\njmp =8\nmov r0, 1\nret"));
  EXPECT_EQ(m.vm.R[0], 0u);
  // Every coded range: 0-7 ahead, 8-15 back, 16-135 ahead, 136-255 back, 256+ absolute.
  struct Case {
    uint32_t coded;
    uint32_t at;
    uint32_t target;
  };
  const Case cases[] = {{0, 130, 130}, {15, 130, 129}, {8, 130, 122}, {16, 130, 138}, {135, 130, 257},
                        {136, 130, 2}, {255, 130, 121}, {256, 130, 0}, {300, 130, 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coded);
    std::string source;
    for (uint32_t i = 0; i < c.at; i++) source += "nop\n";
    source += "jz =" + std::to_string(c.coded) + "\n";
    m.Prepare(source);
    EXPECT_EQ(m.program.instructions[c.at].op1.value, c.target);
  }
}

TEST(FilterVm, StackCallsAndReturns) {
  Machine m;
  // ret with nothing pushed ends the program.
  EXPECT_TRUE(m.Run("ret\nmov r0, 1\nret"));
  EXPECT_EQ(m.vm.R[0], 0u);
  // call pushes the next index; ret returns there.
  EXPECT_TRUE(m.Run("call f\nadd r0, 10\nret\nf: mov r0, 5\nret"));
  EXPECT_EQ(m.vm.R[0], 15u);
  EXPECT_EQ(m.vm.R[7], FilterVM::kStackTop);
  // push and pop move 32-bit words; pushf/popf carry the flags.
  EXPECT_TRUE(m.Run("mov r1, 0x11223344\npush r1\npop r0\ncmp r0, 0x11223345\npushf\npop r2\npush 2\npopf\nret"));
  EXPECT_EQ(m.vm.R[0], 0x11223344u);
  EXPECT_EQ(m.vm.R[2], kVmCarry | kVmSign);
  EXPECT_EQ(m.vm.flags, kVmZero);
  // pusha stores R0 highest and the old R7 lowest; popa restores all.
  EXPECT_TRUE(m.Run("mov r0, 1\nmov r1, 2\nmov r6, 7\npusha\nmov r5, r7\nmov r0, 0\nmov r1, 0\npopa\nret"));
  EXPECT_EQ(m.vm.R[0], 1u);
  EXPECT_EQ(m.vm.R[1], 2u);
  EXPECT_EQ(m.vm.R[6], 7u);
  EXPECT_EQ(m.vm.R[7], FilterVM::kStackTop);
  EXPECT_EQ(m.Word(FilterVM::kStackTop - 4), 1u);
  EXPECT_EQ(m.Word(FilterVM::kStackTop - 32), FilterVM::kStackTop);
  // A popped return target outside the program ends it normally.
  EXPECT_TRUE(m.Run("push 1000\nret\nmov r0, 1\nret"));
  EXPECT_EQ(m.vm.R[0], 0u);
  // A return with R7 below the top pops whatever lies there: here index 3.
  EXPECT_TRUE(m.Run("push 3\nret\nmov r0, 1\nmov r0, 2\nret"));
  EXPECT_EQ(m.vm.R[0], 2u);
}

TEST(FilterVm, ImmediateWritesPersistAcrossRuns) {
  // The immediate operand of the add is its own cell: the first run turns
  // 0xFFFFFFFF into 0, so the second run adds to 0.
  Machine m;
  m.Prepare("add 0xFFFFFFFF, 1\nret");
  EXPECT_TRUE(m.Run());
  EXPECT_EQ(m.vm.flags, kVmZero);
  EXPECT_TRUE(m.Run());
  EXPECT_EQ(m.vm.flags, 0u);
}

TEST(FilterVm, MemoryAccessesWrap) {
  Machine m;
  // A word at the last address reaches into the spare bytes; offsets and
  // registers of any size wrap modulo the memory size.
  EXPECT_TRUE(m.Run("mov r1, 0x3FFFF\nmov [r1], 0x44332211\nmov r2, 0xFFFFFFFF\nmov [r2+0x105], 0x55\n"
                    "mov r0, [r1+0xFFFC0001]\nmov r3, [0x40104]\nmov r4, [r1]\nmov.b r5, [0xFFFFFFFF]\nret"));
  EXPECT_EQ(m.vm.R[4], 0x44332211u);
  EXPECT_EQ(m.vm.R[3], 0x55u);                // 0xFFFFFFFF + 0x105 wraps to 0x104
  EXPECT_EQ(m.vm.R[0], m.Word(0));            // 0x3FFFF + 0xFFFC0001 wraps to 0
  EXPECT_EQ(m.vm.R[5], 0x11u);                // 0xFFFFFFFF is 0x3FFFF
  // The stack pointer wraps too.
  EXPECT_TRUE(m.Run("mov r7, 2\npush 0x12345678\npop r0\nmov r7, 0x40000\nret"));
  EXPECT_EQ(m.vm.R[0], 0x12345678u);
}

TEST(FilterVm, EndlessLoopExhaustsTheBudget) {
  Machine m;
  EXPECT_FALSE(m.Run("l: inc r0\njmp l"));
  // Half the steps are taken jumps: the budget counts every instruction.
  EXPECT_EQ(m.vm.R[0], uint32_t(FilterVM::kInstructionBudget / 2));
}

TEST(FilterVm, ProgramText) {
  FilterVM vm;
  vm.InitMemory();
  VmProgram p;
  // A wrong check byte gives the final return only.
  std::vector<uint8_t> code = AssembleVmOrDie("mov r0, 1\nret");
  code[0] ^= 1;
  vm.PrepareProgram(code.data(), uint32_t(code.size()), &p);
  EXPECT_EQ(p.instructionCount, 1);
  EXPECT_EQ(p.instructions[0].opcode, uint32_t(kVmRet));
  // Static data is kept; operands of every form are parsed.
  code = AssembleVmOrDie(".data 1, 2, 3\nmov [r1+0x1234], [0x3C000]\nmov.b [r2], 0xFE\nret");
  vm.PrepareProgram(code.data(), uint32_t(code.size()), &p);
  ASSERT_EQ(p.staticData.count, 3u);
  EXPECT_EQ(p.staticData[2], 3);
  const VmInstruction& a = p.instructions[0];
  EXPECT_EQ(a.op1.kind, uint32_t(kVmMemory));
  EXPECT_EQ(a.op1.offset, 0x1234u);
  EXPECT_EQ(a.op1.target, &vm.R[1]);
  EXPECT_EQ(a.op2.kind, uint32_t(kVmMemory));
  EXPECT_EQ(a.op2.offset, 0x3C000u);
  const VmInstruction& b = p.instructions[1];
  EXPECT_TRUE(b.byteMode);
  EXPECT_EQ(b.op2.kind, uint32_t(kVmImmediate));
  EXPECT_EQ(b.op2.value, 0xFEu);
  EXPECT_EQ(p.instructions[uint32_t(p.instructionCount) - 1].opcode, uint32_t(kVmRet));
}

TEST(FilterVm, NumbersOfEveryLength) {
  const uint32_t values[] = {0, 15, 16, 255, 256, 0xFFFF, 0x10000, 0xFFFFFF00u, 0xFFFFFFFFu, 0x12345678};
  VmBitWriter w;
  for (uint32_t v : values) w.PutNumber(v);
  BitInput in;
  memcpy(in.buffer, w.bytes.data(), w.bytes.size());
  in.InitBitInput();
  for (uint32_t v : values) EXPECT_EQ(ReadVmNumber(&in), v);
  // Past the buffer every bit reads as zero.
  in.bytePos = BitInput::kBufferSize + BitInput::kSpareBytes;
  EXPECT_EQ(ReadVmNumber(&in), 0u);
}

}  // namespace
