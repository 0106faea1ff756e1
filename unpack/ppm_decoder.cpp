#include "unpack/ppm_decoder.h"

#include "base/memory.h"

bool PpmDecoder::StartPpmBlock(const PpmByteSource& input, int* escapeChar) {
  PpmByteSource source = input;
  int flags = source.ReadPpmByte();
  int megabytes = 0;
  bool restart = (flags & 0x20) != 0;
  if (restart)
    megabytes = source.ReadPpmByte() + 1;
  else if (!model.HasMemory())
    return false;
  if (flags & 0x40) *escapeChar = source.ReadPpmByte();
  decoder.InitDecoder(input);
  if (restart) {
    int order = (flags & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      model.Stop();
      return false;
    }
    if (!model.Start(order, uint32_t(megabytes))) OutOfMemory();
  }
  return model.Started();
}

int PpmDecoder::DecodeChar() {
  uint8_t c = 0;
  const int32_t inputPos = 0;
  uint32_t stored = 0;
  // No character equals escape -1, and a stored one ends the run.
  return DecodeRun(&c, 1, -1, &inputPos, 0, &stored) < 0 ? -1 : c;
}

// The range decoder works on a local copy: the model's memory is written
// bytewise, and a byte store may alias any member, so the fields of the
// decoder itself would be reloaded after every update of a frequency.
int PpmDecoder::DecodeRun(uint8_t* out, uint32_t count, int escape, const int32_t* inputPos, int32_t inputBorder,
                          uint32_t* stored) {
  RangeDecoder coder = decoder;
  uint32_t n = 0;
  int result = 0;
  for (;;) {
    int c = model.CodeChar(coder);
    if (c < 0 || c == escape) {
      result = c < 0 ? -1 : 1;
      break;
    }
    out[n++] = uint8_t(c);
    if (n == count || *inputPos > inputBorder) break;
  }
  decoder = coder;
  *stored = n;
  return result;
}
