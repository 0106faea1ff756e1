// Fuzz target: streams that start with a PPM block (the first bit of the
// packed data is forced to 1), through the Unpacker.
#include <cstring>
#include <vector>

#include "fuzz_host.h"
#include "unpack_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size <= fuzzunpack::kHeadSize) return 0;
  FuzzHost host;
  std::vector<uint8_t> copy(data, data + size);
  copy[fuzzunpack::kHeadSize] |= 0x80;
  fuzzunpack::DecodeInput(copy.data(), copy.size());
  return 0;
}
