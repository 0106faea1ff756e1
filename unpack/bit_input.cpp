#include "unpack/bit_input.h"

#include <cstring>

BitInput::BitInput() {
  // Zeroed so that reads beyond the valid input see fixed values.
  memset(buffer, 0, sizeof(buffer));
}
