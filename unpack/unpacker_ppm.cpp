// PPM blocks of the Unpacker.  This file must provide StartPpmBlock (read
// the parameter byte and what follows it, start or continue the model, set
// ppmEscape), PpmStep (one character or escape command of the decode loop)
// and FreePpm (release the model's memory), owning the PpmModel that
// ppmModel points to.  Until the model is written, a PPM block ends decoding
// as damaged data, which the caller sees as a CRC error.
#include "unpack/unpacker.h"

bool Unpacker::StartPpmBlock() { return false; }

bool Unpacker::PpmStep() {
  ppmError = true;
  return false;
}

void Unpacker::FreePpm() {}
