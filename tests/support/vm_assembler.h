// A small assembler for the filter machine, so that tests can write real
// programs.  One instruction per line:
//
//   ; comment
//   .data 1, 2, 0x30          static data (before the first instruction)
//   loop:  mov.b [r1+4], r2   a ".b" suffix selects byte mode
//          add r0, 0x10       operands: r0-r7, numbers (decimal, 0x hex,
//          jnz loop                     negative), [rN], [rN+n], [rN-n], [n]
//          jmp 12             a number as jump target: absolute index
//          jmp =8             "=" gives the coded value itself (relative forms)
//
// Jump and call targets are coded in the shortest form that reaches them.
// The result is the program text as a filter record carries it: the check
// byte (XOR of all other bytes) first.  The bits after the last instruction
// are zero; they parse as a harmless "mov" of an immediate onto itself,
// which a program that ends in ret or jmp never reaches.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// False with a message naming the line when the text is not valid.
bool AssembleVm(const std::string& source, std::vector<uint8_t>* code, std::string* error);

// The same for tests that know their text is valid (fails the test otherwise).
std::vector<uint8_t> AssembleVmOrDie(const std::string& source);

// Bits of a filter record or program: most significant bit first, with the
// variable-length number of the format.
struct VmBitWriter {
  std::vector<uint8_t> bytes;
  int bitCount = 0;
  void Put(uint32_t value, int bits);  // bits 1 to 32
  void PutNumber(uint32_t value);
  void PutByte(uint8_t b) { Put(b, 8); }
};
