// The input layout of the filter target (also written by the seed
// generator).  Byte 0 chooses the mode:
//
//   even: one program on the machine.  Bytes 1-28 the seven initial
//         registers, 29-32 the block's position in the entry, 33-34 the
//         program length P (little-endian), then P program bytes (the check
//         byte is set to match unless byte 0 has bit 1), then the block
//         placed at address 0.  The program runs twice.
//   odd:  filter records for an Unpacker, each: flags (the 0xF8 bits),
//         a 16-bit body length, the body, then 3 bytes by which the window
//         position moves on; the low bit of the flags byte asks for a flush.
#pragma once
#include <cstdint>
#include <vector>

namespace fuzzfilter {

const size_t kProgramHead = 35;

inline void PutLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) out->push_back(uint8_t(value >> (8 * i)));
}

inline std::vector<uint8_t> ProgramInput(const uint32_t registers[7], uint32_t position,
                                         const std::vector<uint8_t>& code, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> out;
  out.push_back(0);
  for (int i = 0; i < 7; i++) PutLe(&out, registers[i], 4);
  PutLe(&out, position, 4);
  PutLe(&out, uint32_t(code.size()), 2);
  out.insert(out.end(), code.begin(), code.end());
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

inline void AddRecord(std::vector<uint8_t>* out, uint8_t flags, const std::vector<uint8_t>& body, uint32_t advance,
                      bool flush) {
  if (out->empty()) out->push_back(1);
  out->push_back(uint8_t((flags & 0xF8) | (flush ? 1 : 0)));
  PutLe(out, uint32_t(body.size()), 2);
  out->insert(out->end(), body.begin(), body.end());
  PutLe(out, advance, 3);
}

}  // namespace fuzzfilter
