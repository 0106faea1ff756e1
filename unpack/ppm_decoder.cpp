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

int PpmDecoder::DecodeChar() { return model.CodeChar(decoder); }
