// The test ('T') and the extraction ('X') of the archive targets.  The
// corpus replay runs both on every input.  The fuzzer runs one, by the
// parity of the input's length (either kind of input is a mutation away):
// the extraction decodes every entry again, which would cost a quarter of
// the time of an input for the few lines that only the test reaches.
#pragma once
#include <cstddef>

#include "base/error_state.h"
#include "extract/extractor.h"

// fill(options, command) makes the options of one run.
template <typename Fill>
void TestAndExtract(size_t inputSize, Fill fill) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  const char* commands = inputSize % 2 != 0 ? "T" : "X";
#else
  (void)inputSize;
  const char* commands = "TX";
#endif
  for (const char* c = commands; *c != 0; c++) {
    ResetErrorState();
    ExtractOptions options;
    fill(&options, *c);
    Extractor extractor;
    extractor.ExtractAll(&options);
  }
}
