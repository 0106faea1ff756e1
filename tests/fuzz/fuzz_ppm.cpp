// Fuzz target: streams that start with a PPM block (the first bit of the
// packed data is forced to 1), through the Unpacker.  Memory and sizes are
// capped (see below).
#include <cstring>
#include <vector>

#include "fuzz_host.h"
#include "unpack_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size <= fuzzunpack::kHeadSize) return 0;
  FuzzHost host;
  std::vector<uint8_t> copy(data, data + size);
  uint8_t& flags = copy[fuzzunpack::kHeadSize];
  flags |= 0x80;
  // Models of at most 16 MB and entries of at most 1 MB keep the runs
  // short; larger ones exercise nothing else.
  if ((flags & 0x20) != 0 && copy.size() > fuzzunpack::kHeadSize + 1)
    copy[fuzzunpack::kHeadSize + 1] &= 0x0F;
  copy[3] &= 0x0F;
  fuzzunpack::DecodeInput(copy.data(), copy.size());
  return 0;
}
