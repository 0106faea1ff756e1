// Fuzz target: LZ streams (with whatever table blocks, filter records and
// PPM blocks they switch to) through the Unpacker, one or two entries.
#include "fuzz_host.h"
#include "unpack_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost host;
  fuzzunpack::DecodeInput(data, size);
  return 0;
}
