// PPM blocks of the Unpacker: the block start (parameter bytes, model start
// or continuation, escape character) and one step of the decode loop (a
// character, or an escape command: new table block, end of data, filter
// record, match, run, or the escape character itself).
#include "base/memory.h"
#include "unpack/ppm_decoder.h"
#include "unpack/unpacker.h"

namespace {

uint8_t ReadFromUnpacker(void* context) { return uint8_t(static_cast<Unpacker*>(context)->ReadInputByte()); }

}  // namespace

// Expects the input byte-aligned at the parameter byte.  The model (about
// 25 KB of tables besides its memory block) is made on the first PPM block
// and kept for the Unpacker's life, so solid entries continue it.
bool Unpacker::StartPpmBlock() {
  if (ppmDecoder == nullptr) {
    ppmDecoder = MemNew<PpmDecoder>();
    if (ppmDecoder == nullptr) OutOfMemory();
  }
  PpmByteSource source;
  source.read = ReadFromUnpacker;
  source.context = this;
  int escape = ppmEscape;
  bool started = ppmDecoder->StartPpmBlock(source, &escape);
  ppmEscape = escape;
  return started;
}

// Expects windowPos masked.  Decodes a run of literals while the window
// keeps more than kMaxLzMatch bytes free ahead (or one literal when it does
// not) and the input stays within its border; the decode loop's flushes and
// refills then happen exactly where they would between single characters.
// A run ends at the window's end, so windowPos needs no mask inside it.  An
// escape command is one step of its own.  False leaves the decode loop,
// with ppmError set when the model met damaged data.
bool Unpacker::PpmStep() {
  PpmDecoder* ppm = ppmDecoder;
  uint32_t free = flushedPos == windowPos ? kWindowSize : ((flushedPos - windowPos) & kWindowMask);
  uint32_t run = free > kMaxLzMatch ? free - kMaxLzMatch : 1;
  if (run > kWindowSize - windowPos) run = kWindowSize - windowPos;
  uint32_t stored = 0;
  int ended = ppm->DecodeRun(window + windowPos, run, ppmEscape, &bytePos, inputBorder, &stored);
  windowPos += stored;
  if (ended < 0) {
    ppmError = true;
    return false;
  }
  if (ended == 0) return true;
  int command = ppm->DecodeChar();
  switch (command) {
    case -1:
      ppmError = true;
      return false;
    case 0:
      return ReadTables();
    case 2:
      return false;
    case 3:
      return ReadFilterRecordPpm();
    case 4: {
      uint32_t distance = 0;
      for (int i = 0; i < 3; i++) {
        int b = ppm->DecodeChar();
        if (b < 0) {
          ppmError = true;
          return false;
        }
        distance = (distance << 8) | uint32_t(b);
      }
      int length = ppm->DecodeChar();
      if (length < 0) {
        ppmError = true;
        return false;
      }
      // Up to 287 bytes, more than the flush margin: hand the pending bytes
      // on first when the copy would reach them, so none is overwritten.
      uint32_t copyLength = uint32_t(length) + 32;
      if (flushedPos != windowPos && ((flushedPos - windowPos) & kWindowMask) <= copyLength) WriteBuffer();
      CopyMatch(copyLength, distance + 2);
      return true;
    }
    case 5: {
      int length = ppm->DecodeChar();
      if (length < 0) {
        ppmError = true;
        return false;
      }
      CopyMatch(uint32_t(length) + 4, 1);
      return true;
    }
    default:
      window[windowPos++] = uint8_t(ppmEscape);
      return true;
  }
}

void Unpacker::FreePpm() {
  MemDelete(ppmDecoder);
  ppmDecoder = nullptr;
}
