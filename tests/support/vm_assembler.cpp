/*
 * Turns assembler text into a bit-packed filter program in two passes. The first pass splits
 * lines, strips comments, maps each label to the index of the next instruction, collects the .data
 * bytes and notes ".b" suffixes. The second pass writes a placeholder byte, a data flag with
 * length and bytes, then each instruction's opcode, byte-mode bit and operands through
 * VmBitWriter. It then stores the XOR of all later bytes in the first byte. AssembleVmOrDie wraps
 * this for tests.
 */
#include "vm_assembler.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>

// Bits go in most significant first, and a zero byte is appended at each byte boundary; Put(5, 3)
// on an empty writer gives {0xA0} with bitCount 3.
void VmBitWriter::Put(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; i--) {
    if (bitCount % 8 == 0) bytes.push_back(0);
    if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bitCount % 8));
    bitCount++;
  }
}

// A 2-bit selector is followed by the payload, so 300 takes 2+16 bits. Values 16 to 255 never
// start with four zero bits, so selector 1 followed by 0000 can mark the short form of 0xFFFFFF00
// and up: 0xFFFFFFFE becomes 01 0000 0xFE, which is 14 bits.
void VmBitWriter::PutNumber(uint32_t value) {
  if (value < 16) {
    Put(0, 2);
    Put(value, 4);
  } else if (value < 256) {
    Put(1, 2);
    Put(value, 8);
  } else if (value >= 0xFFFFFF00u) {
    Put(1, 2);
    Put(0, 4);
    Put(value & 0xFF, 8);
  } else if (value < 0x10000) {
    Put(2, 2);
    Put(value, 16);
  } else {
    Put(3, 2);
    Put(value, 32);
  }
}

namespace {

struct Mnemonic {
  const char* name;
  uint32_t opcode;
};
// Each entry's opcode equals its position, and that opcode indexes kProperties.
const Mnemonic kMnemonics[] = {
    {"mov", 0},    {"cmp", 1},    {"add", 2},   {"sub", 3},   {"jz", 4},     {"jnz", 5},    {"inc", 6},
    {"dec", 7},    {"jmp", 8},    {"xor", 9},   {"and", 10},  {"or", 11},    {"test", 12},  {"js", 13},
    {"jns", 14},   {"jb", 15},    {"jbe", 16},  {"ja", 17},   {"jae", 18},   {"push", 19},  {"pop", 20},
    {"call", 21},  {"ret", 22},   {"not", 23},  {"shl", 24},  {"shr", 25},   {"sar", 26},   {"neg", 27},
    {"pusha", 28}, {"popa", 29},  {"pushf", 30}, {"popf", 31}, {"movzx", 32}, {"movsx", 33}, {"xchg", 34},
    {"mul", 35},   {"div", 36},   {"adc", 37},  {"sbb", 38},  {"nop", 39}};
// The encoder reads the low two bits as the operand count, bit 0x04 as "has a byte form", and any
// of 0x18 on a one-operand instruction as a jump target.
const uint8_t kProperties[40] = {0x06, 0x46, 0x46, 0x46, 0x29, 0x29, 0x45, 0x45, 0x09, 0x46,
                                 0x46, 0x46, 0x46, 0x29, 0x29, 0x29, 0x29, 0x29, 0x29, 0x01,
                                 0x01, 0x11, 0x10, 0x05, 0x46, 0x46, 0x46, 0x45, 0x00, 0x00,
                                 0x20, 0x40, 0x02, 0x02, 0x06, 0x06, 0x06, 0x66, 0x66, 0x00};

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace(uint8_t(s[a]))) a++;
  while (b > a && isspace(uint8_t(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(tolower(uint8_t(c)));
  return s;
}

// The sign may be followed by spaces. strtoull with base 0 accepts 0x hex, and a leading 0 is read
// as octal. Negatives wrap modulo 2^32, so "-1" gives 0xFFFFFFFF, and wider values are truncated.
bool ParseNumber(const std::string& text, uint32_t* value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  bool negative = false;
  if (t[0] == '-' || t[0] == '+') {
    negative = t[0] == '-';
    t = Trim(t.substr(1));
  }
  if (t.empty() || !isdigit(uint8_t(t[0]))) return false;
  char* end = nullptr;
  unsigned long long v = strtoull(t.c_str(), &end, 0);
  if (*end != 0) return false;
  *value = negative ? uint32_t(0 - uint32_t(v)) : uint32_t(v);
  return true;
}

bool ParseRegister(const std::string& t, uint32_t* r) {
  if (t.size() == 2 && (t[0] == 'r' || t[0] == 'R') && t[1] >= '0' && t[1] <= '7') {
    *r = uint32_t(t[1] - '0');
    return true;
  }
  return false;
}

struct Line {
  int number;
  std::string mnemonic;
  bool byteMode;
  std::vector<std::string> operands;
};

}  // namespace

bool AssembleVm(const std::string& source, std::vector<uint8_t>* code, std::string* error) {
  std::vector<Line> lines;
  std::map<std::string, uint32_t> labels;
  std::vector<uint8_t> data;
  bool haveData = false;
  auto fail = [&](int line, const std::string& what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
  };

  // Pass 1: labels and instructions.
  size_t at = 0;
  int lineNumber = 0;
  // The <= lets a last line without a newline be read; the loop ends once at passes the end.
  while (at <= source.size()) {
    size_t eol = source.find('\n', at);
    if (eol == std::string::npos) eol = source.size();
    std::string text = source.substr(at, eol - at);
    at = eol + 1;
    lineNumber++;
    // The comment is removed before looking for a colon, so a colon inside a comment never makes a
    // label. A label alone on a line names the following instruction.
    size_t semi = text.find(';');
    if (semi != std::string::npos) text.resize(semi);
    text = Trim(text);
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
      std::string label = Trim(text.substr(0, colon));
      if (label.empty() || labels.count(label)) return fail(lineNumber, "bad or repeated label");
      labels[label] = uint32_t(lines.size());
      text = Trim(text.substr(colon + 1));
    }
    if (text.empty()) continue;
    size_t space = text.find_first_of(" \t");
    std::string head = Lower(text.substr(0, space));
    std::string rest = space == std::string::npos ? "" : Trim(text.substr(space));
    std::vector<std::string> operands;
    if (!rest.empty()) {
      size_t p = 0;
      for (;;) {
        size_t comma = rest.find(',', p);
        // Empty pieces are kept, so "a,,b" yields three operands and fails later.
        operands.push_back(Trim(rest.substr(p, comma == std::string::npos ? std::string::npos : comma - p)));
        if (comma == std::string::npos) break;
        p = comma + 1;
      }
    }
    if (head == ".data") {
      if (!lines.empty() || haveData) return fail(lineNumber, ".data must come once, first");
      haveData = true;
      for (const std::string& o : operands) {
        uint32_t v;
        if (!ParseNumber(o, &v)) return fail(lineNumber, "bad data byte");
        data.push_back(uint8_t(v));
      }
      continue;
    }
    Line line;
    line.number = lineNumber;
    line.byteMode = false;
    // The size check keeps a bare ".b" from being stripped to an empty mnemonic.
    if (head.size() > 2 && head.compare(head.size() - 2, 2, ".b") == 0) {
      line.byteMode = true;
      head.resize(head.size() - 2);
    }
    line.mnemonic = head;
    line.operands = operands;
    lines.push_back(line);
  }

  // Pass 2: encode.
  VmBitWriter w;
  w.PutByte(0);  // the check byte, set at the end
  if (haveData) {
    w.Put(1, 1);
    w.PutNumber(uint32_t(data.size()) - 1);
    for (uint8_t b : data) w.PutByte(b);
  } else {
    w.Put(0, 1);
  }
  for (uint32_t index = 0; index < lines.size(); index++) {
    const Line& line = lines[index];
    int opcode = -1;
    for (const Mnemonic& m : kMnemonics)
      if (line.mnemonic == m.name) opcode = int(m.opcode);
    if (opcode < 0) return fail(line.number, "unknown mnemonic " + line.mnemonic);
    uint32_t prop = kProperties[opcode];
    uint32_t count = prop & 3;
    if (line.operands.size() != count) return fail(line.number, "wrong operand count");
    if (line.byteMode && !(prop & 4)) return fail(line.number, "no byte form");
    // Opcodes 0 to 7 take 4 bits that start with 0. The rest become 32 to 63 in 6 bits and so
    // start with 1; jmp (8) becomes 100000.
    if (opcode < 8) {
      w.Put(uint32_t(opcode), 4);
    } else {
      w.Put(uint32_t(opcode) + 24, 6);
    }
    if (prop & 4) w.Put(line.byteMode ? 1 : 0, 1);
    for (uint32_t k = 0; k < count; k++) {
      std::string o = line.operands[k];
      std::string lo = Lower(o);
      uint32_t r, v;
      bool isJump = count == 1 && (prop & 0x18);
      if (ParseRegister(lo, &r)) {
        // A register is the bit 1 followed by its 3-bit number.
        w.Put(8 | r, 4);
      } else if (!o.empty() && o[0] == '[') {
        if (o.back() != ']') return fail(line.number, "bad memory operand");
        std::string inner = Lower(Trim(o.substr(1, o.size() - 2)));
        // The search starts at 1 so that "[-4]" has no split point and is parsed whole as an
        // address.
        size_t sign = inner.find_first_of("+-", 1);
        std::string base = Trim(inner.substr(0, sign));
        if (ParseRegister(base, &r)) {
          if (sign == std::string::npos) {
            // The codes are 010+reg for [rN], 0110+reg+number for [rN±n] and 0111+number for [n].
            // [r1+4] becomes 0110 001 00 0100.
            w.Put(2, 3);
            w.Put(r, 3);
          } else {
            if (!ParseNumber(inner.substr(sign), &v)) return fail(line.number, "bad displacement");
            w.Put(6, 4);
            w.Put(r, 3);
            w.PutNumber(v);
          }
        } else {
          if (!ParseNumber(inner, &v)) return fail(line.number, "bad address");
          w.Put(7, 4);
          w.PutNumber(v);
        }
      } else if (isJump) {
        uint32_t coded;
        if (!o.empty() && o[0] == '=') {
          if (!ParseNumber(o.substr(1), &coded)) return fail(line.number, "bad coded target");
        } else {
          uint32_t target;
          if (labels.count(o))
            target = labels[o];
          else if (!ParseNumber(o, &target))
            return fail(line.number, "unknown label " + o);
          // The distance is counted in instructions from this one. 0..7 codes as itself, -8..-1 as
          // 8..15, 8..127 as 16..135 and -128..-9 as 136..255; anything else codes as target+256.
          // A jump back 3 codes as 13, and forward 20 as 28.
          int64_t d = int64_t(target) - int64_t(index);
          if (d >= 0 && d <= 7)
            coded = uint32_t(d);
          else if (d >= -8 && d <= -1)
            coded = uint32_t(d + 16);
          else if (d >= 8 && d <= 127)
            coded = uint32_t(d + 8);
          else if (d >= -128 && d <= -9)
            coded = uint32_t(d + 264);
          else
            coded = target + 256;
        }
        w.Put(0, 2);
        w.PutNumber(coded);
      } else {
        if (!ParseNumber(o, &v)) return fail(line.number, "bad operand " + o);
        w.Put(0, 2);
        // In byte mode the immediate is 8 raw bits with its upper bits dropped.
        if (line.byteMode)
          w.Put(v & 0xFF, 8);
        else
          w.PutNumber(v);
      }
    }
  }
  uint8_t check = 0;
  // The XOR covers every byte after the first, including the padded last byte.
  for (size_t i = 1; i < w.bytes.size(); i++) check ^= w.bytes[i];
  w.bytes[0] = check;
  *code = w.bytes;
  return true;
}

std::vector<uint8_t> AssembleVmOrDie(const std::string& source) {
  std::vector<uint8_t> code;
  std::string error;
  bool ok = AssembleVm(source, &code, &error);
  // EXPECT_TRUE does not stop the test, and on failure code is still empty because AssembleVm
  // assigns it only on success.
  EXPECT_TRUE(ok) << error;
  return code;
}
