// The LZ decoder of method 29: table blocks, the decode loop, matches and
// the window output.
#include <cstring>

#include "base/memory.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

// Length slots: long matches add 3, repeated-distance matches add 2.
const uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Distance slots: distance = base + 1 + extra bits.
struct DistanceSlots {
  uint32_t base[60];
  uint8_t bits[60];
  DistanceSlots() {
    static const uint8_t kRuns[][2] = {{4, 0},  {2, 1},  {2, 2},  {2, 3},  {2, 4},  {2, 5},
                                       {2, 6},  {2, 7},  {2, 8},  {2, 9},  {2, 10}, {2, 11},
                                       {2, 12}, {2, 13}, {2, 14}, {2, 15}, {14, 16}, {12, 18}};
    int slot = 0;
    uint32_t base0 = 0;
    for (const auto& run : kRuns)
      for (int i = 0; i < run[0]; i++, slot++) {
        base[slot] = base0;
        bits[slot] = run[1];
        base0 += 1u << run[1];
      }
  }
};
const DistanceSlots kDistance;

// One step of a match copy: all n bytes are loaded before any is stored.
// A source from close to 4 MB back lies just ahead of the destination
// (the window wraps) and may overlap it; the bytes it must give are those
// from before the step.
template <int n>
inline void CopyStep(uint8_t* to, const uint8_t* from) {
  uint8_t step[n];
  memcpy(step, from, n);
  memcpy(to, step, n);
}

const uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// The extra bits read straight after each code, which the decode tables
// take together with it: the length bits of long and short matches, the
// distance bits of the distance slots (without the 4 low bits that a code
// of their own gives from slot 10 on) and the length bits of repeated
// distances.  The masks select them from the bits that follow a code.
struct ExtraBits {
  uint8_t main[Unpacker::kMainCount] = {};
  uint8_t distance[Unpacker::kDistanceCount] = {};
  uint32_t mainMask[Unpacker::kMainCount] = {};
  uint32_t distanceMask[Unpacker::kDistanceCount] = {};
  uint32_t repeatMask[Unpacker::kRepeatLengthCount] = {};
  ExtraBits() {
    for (uint32_t s = 0; s < 8; s++) main[263 + s] = kShortBits[s];
    for (uint32_t s = 0; s < 28; s++) main[271 + s] = kLengthBits[s];
    for (uint32_t d = 0; d < Unpacker::kDistanceCount; d++)
      distance[d] = d <= 9 ? kDistance.bits[d] : uint8_t(kDistance.bits[d] - 4);
    for (uint32_t s = 0; s < Unpacker::kMainCount; s++) mainMask[s] = (1u << main[s]) - 1;
    for (uint32_t d = 0; d < Unpacker::kDistanceCount; d++) distanceMask[d] = (1u << distance[d]) - 1;
    for (uint32_t s = 0; s < Unpacker::kRepeatLengthCount; s++) repeatMask[s] = (1u << kLengthBits[s]) - 1;
  }
};
const ExtraBits kExtra;

}  // namespace

Unpacker::Unpacker(UnpackStream* io) : io(io) {}

Unpacker::~Unpacker() {
  FreeFilters();
  FreePpm();
  MemFreeLarge(window, kWindowSize + kWindowSpare);
}

void Unpacker::InitWindow() {
  if (window == nullptr) {
    // Cleared so that a damaged stream reaching behind the decoded data
    // copies zeros rather than whatever the heap held.
    window = static_cast<uint8_t*>(MemAllocLarge(kWindowSize + kWindowSpare, true));
    if (window == nullptr) OutOfMemory();
  }
  Init(false);
}

void Unpacker::Init(bool solid) {
  if (!solid) {
    tablesValid = false;
    memset(oldDistances, 0, sizeof(oldDistances));
    lastLength = 0;
    memset(previousLengths, 0, sizeof(previousLengths));
    windowPos = 0;
    flushedPos = 0;
    ppmEscape = 2;
    ResetFilters();
  }
  InitBitInput();
  inputEnd = 0;
  inputBorder = 0;
  ppmError = false;
  writtenSize = 0;
}

bool Unpacker::RefillInput() {
  int32_t left = inputEnd - bytePos;
  if (left < 0) return false;
  if (bytePos > kBufferSize / 2) {
    if (left > 0) memmove(buffer, buffer + bytePos, size_t(left));
    bytePos = 0;
    inputEnd = left;
  }
  // Whole cipher blocks: encrypted data is decrypted in 16-byte units.
  int got = io->ReadPacked(buffer + inputEnd, (kBufferSize - inputEnd) & ~15);
  if (got > 0) inputEnd += got;
  inputBorder = inputEnd - 30;
  return got != -1;
}

int Unpacker::ReadInputByte() {
  if (bytePos > kBufferSize - 30) RefillInput();
  // A failed refill leaves bytePos where it was; the decode loop notices
  // the exhausted input at its next check, and meanwhile reads stay inside.
  if (bytePos >= kBufferSize) return 0;
  return buffer[bytePos++];
}

bool Unpacker::ReadTables() {
  if (bytePos > inputEnd - 25 && !RefillInput()) return false;
  AlignToByte();
  uint32_t flags = PeekBits16();
  if (flags & 0x8000) {
    blockIsPpm = 1;
    return StartPpmBlock();
  }
  blockIsPpm = 0;
  previousLowDistance = 0;
  lowDistanceRepeat = 0;
  if ((flags & 0x4000) == 0) {
    memset(previousLengths, 0, sizeof(previousLengths));
    Count(kStatTablePlain);
  } else {
    Count(kStatTableDifference);
  }
  SkipBits(2);

  // The 20 lengths of the bit-length code: 4 bits each, 15 escapes either
  // the length 15 (followed by 0) or a run of zeros.
  uint8_t bitLengths[kBitLengthCount];
  for (uint32_t i = 0; i < kBitLengthCount;) {
    uint32_t length = ReadBits(4);
    if (length == 15) {
      uint32_t zeros = ReadBits(4);
      if (zeros == 0) {
        bitLengths[i++] = 15;
        Count(kStatBitLength15);
      } else {
        Count(kStatBitLengthZeros);
        for (uint32_t n = zeros + 2; n > 0 && i < kBitLengthCount; n--) bitLengths[i++] = 0;
      }
    } else {
      bitLengths[i++] = uint8_t(length);
    }
  }
  BuildHuffmanTable(bitLengths, kBitLengthCount, &bitLengthTable);

  // Plain symbols 0 to 15 may be differences from the previous block; the
  // runs write the new array's values as they stand.  A repeat at the very
  // first entry repeats a zero length.
  uint8_t lengths[kTableSize];
  for (uint32_t i = 0; i < kTableSize;) {
    if (bytePos > inputEnd - 5 && !RefillInput()) return false;
    uint32_t s = DecodeSymbol(bitLengthTable);
    if (s < 16) {
      lengths[i] = uint8_t((s + previousLengths[i]) & 15);
      i++;
    } else if (s < 18) {
      uint32_t n = s == 16 ? ReadBits(3) + 3 : ReadBits(7) + 11;
      Count(s == 16 ? kStatTableRepeatShort : kStatTableRepeatLong);
      uint8_t value = i > 0 ? lengths[i - 1] : 0;
      for (; n > 0 && i < kTableSize; n--) lengths[i++] = value;
    } else {
      uint32_t n = s == 18 ? ReadBits(3) + 3 : ReadBits(7) + 11;
      Count(s == 18 ? kStatTableZerosShort : kStatTableZerosLong);
      for (; n > 0 && i < kTableSize; n--) lengths[i++] = 0;
    }
  }
  tablesValid = true;
  if (bytePos > inputEnd) return false;
  BuildHuffmanTable(lengths, kMainCount, &mainTable, kExtra.main);
  BuildHuffmanTable(lengths + kMainCount, kDistanceCount, &distanceTable, kExtra.distance);
  BuildHuffmanTable(lengths + kMainCount + kDistanceCount, kLowDistanceCount, &lowDistanceTable);
  BuildHuffmanTable(lengths + kMainCount + kDistanceCount + kLowDistanceCount, kRepeatLengthCount,
                    &repeatLengthTable, kLengthBits);
  memcpy(previousLengths, lengths, sizeof(lengths));
  return true;
}

void Unpacker::CopyMatch(uint32_t length, uint32_t distance) {
  uint32_t src = (windowPos - distance) & kWindowMask;
  uint32_t dst = windowPos;
  if (src + length <= kWindowSize && dst + length <= kWindowSize) {
    // Neither range wraps.  8-byte steps are exact copies when the source
    // lies at least 8 bytes back; closer overlaps repeat byte by byte.
    uint8_t* d = window + dst;
    const uint8_t* s = window + src;
    uint32_t n = length;
    if (distance >= 8) {
      for (; n >= 8; n -= 8, d += 8, s += 8) memcpy(d, s, 8);
    }
    for (; n > 0; n--) *d++ = *s++;
    windowPos = (dst + length) & kWindowMask;
    return;
  }
  for (uint32_t n = length; n > 0; n--) {
    window[dst] = window[src];
    src = (src + 1) & kWindowMask;
    dst = (dst + 1) & kWindowMask;
  }
  windowPos = dst;
}

void Unpacker::WriteData(const uint8_t* data, uint32_t size) {
  if (writtenSize < destSize) {
    int64_t room = destSize - writtenSize;
    io->WriteUnpacked(data, room < int64_t(size) ? uint32_t(room) : size);
  }
  writtenSize += size;
}

void Unpacker::WriteArea(uint32_t start, uint32_t end) {
  if (end < start) {
    WriteData(window + start, kWindowSize - start);
    WriteData(window, end);
  } else if (end > start) {
    WriteData(window + start, end - start);
  }
}

void Unpacker::WriteBuffer() {
  if (FiltersPending()) {
    WriteBufferFiltered();
    return;
  }
  WriteArea(flushedPos, windowPos);
  flushedPos = windowPos;
}

void Unpacker::Decode(int unpackVersion, bool solid) {
  if (unpackVersion != 29 && unpackVersion != 36) return;
  Init(solid);
  if (!RefillInput()) return;
  if ((!solid || !tablesValid) && !ReadTables()) return;
  for (;;) {
    windowPos &= kWindowMask;
    if (bytePos > inputBorder && !RefillInput()) break;
    // Flush while a longest match could still close the gap completely: a
    // window position equal to the flushed position means "nothing pending",
    // so at least one byte must stay free after every symbol.
    if (flushedPos != windowPos && ((flushedPos - windowPos) & kWindowMask) <= kMaxLzMatch) {
      WriteBuffer();
      if (writtenSize > destSize) return;
    }
    if (blockIsPpm) {
      if (!PpmStep()) break;
    } else if (!DecodeLzRun()) {
      break;
    }
  }
  WriteBuffer();
}

bool Unpacker::DecodeLzRun() {
  // How many symbols surely fit.  Each symbol stores at most kMaxLzMatch
  // bytes into the window and consumes at most 64 input bits (15 + 5 + 15
  // + 14 + 15); one of them reads fewer than 23 bytes past the byte it
  // starts in.  So the run may decode every symbol that starts with at least
  // kMaxLzMatch + 1 bytes free (one stays free, so that the window never
  // wraps onto the flushed position) and with the consumed position below
  // inputBorder (inputEnd - 30), with no check but one count.  The
  // loop above flushed when kMaxLzMatch or fewer bytes were free and
  // refilled when bytePos passed inputBorder; the first symbol is decoded
  // whatever is left, as the loop above relies on.
  // Free window space ahead of windowPos; nothing pending means all of it.
  uint32_t free = flushedPos == windowPos ? kWindowSize : ((flushedPos - windowPos) & kWindowMask);
  int32_t windowSymbols = (int32_t(free) - int32_t(kMaxLzMatch) - 1) / int32_t(kMaxLzMatch);
  int32_t inputSymbols = (inputBorder - bytePos - 1) / 8;
  int32_t left = 1 + (windowSymbols < inputSymbols ? windowSymbols : inputSymbols);
  if (left < 1) left = 1;

  // The positions live in locals while the loop runs: stores into the
  // window could otherwise alias them and force reloads.  They are written
  // back before any call that reads them and before leaving.
  //
  // The input bits pass through a 64-bit buffer: its top `count` bits are
  // the next bits of the stream (the bits below may already hold the ones
  // after them), and `next` points to the first byte not yet loaded.  A
  // refill loads the 8 bytes at next and keeps at least 56 bits, however
  // many were left (the bits it loads again are the same bits in the same
  // places), so it comes without a test: at a symbol's start, before the
  // longest run of fields up to the next refill (main code 15, length bits
  // 5, distance code 15, distance bits 14: 49), and before a low distance
  // code (15).  The consumed position is (next - buffer) * 8 - count bits,
  // as bytePos and bitPos hold it outside the loop.
  uint8_t* const win = window;
  uint32_t wp = windowPos;
  const uint8_t* next = buffer + bytePos;
  uint64_t buf = 0;
  uint32_t count = 0;
  auto refill = [&]() {
    uint64_t v;
    memcpy(&v, next, 8);
    buf |= __builtin_bswap64(v) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  };
  auto skip = [&](uint32_t n) {
    buf <<= n;
    count -= n;
  };
  auto bits = [&](int n) -> uint32_t {  // n from 1 to 16
    uint32_t v = uint32_t(buf >> (64 - n));
    skip(uint32_t(n));
    return v;
  };
  // The quick entry is indexed by the top bits straight away, and the code's
  // length is its low six bits, which a 64-bit shift takes as they are: two
  // operations fewer on the chain from one symbol to the next.  The length
  // counts the extra bits after the code too (see ExtraBits), so the next
  // code's lookup waits for one shift rather than for a look at the symbol,
  // a table of extra-bit counts and a second shift; the extra bits are
  // taken afterwards from the buffer as it was (`taken`, `takenBits`).
  uint64_t taken = 0;
  uint32_t takenBits = 1;
  auto symbol = [&](const HuffmanTable& table) -> uint32_t {
    uint32_t code = table.quick[buf >> (64 - HuffmanTable::kQuickBits)];
    if (__builtin_expect(code == 0, 0)) code = LookupLongCode(&table, uint32_t(buf >> 48) & 0xFFFE);
    taken = buf;
    takenBits = CodeLength(code);
    skip(takenBits);
    return CodeSymbol(code);
  };
  // The extra bits that ended the last code's length, by their mask.
  auto extra = [&](uint32_t mask) -> uint32_t { return uint32_t(taken >> (64 - takenBits)) & mask; };
  // The match state that most matches use too: as members, every literal
  // stored into the window would force them to be read again.  The low
  // distance repeat stays in its members: only far matches look at it, and
  // fewer values to carry leave the registers to the decode loop.
  uint32_t old0 = oldDistances[0], old1 = oldDistances[1], old2 = oldDistances[2], old3 = oldDistances[3];
  uint32_t lastLen = lastLength;
  auto store = [&]() {
    uint32_t at = uint32_t(next - buffer) * 8 - count;
    bytePos = int32_t(at >> 3);
    bitPos = int32_t(at & 7);
    windowPos = wp;
    oldDistances[0] = old0;
    oldDistances[1] = old1;
    oldDistances[2] = old2;
    oldDistances[3] = old3;
    lastLength = lastLen;
  };
  auto pushDistance = [&](uint32_t distance) {
    old3 = old2;
    old2 = old1;
    old1 = old0;
    old0 = distance;
  };
  refill();
  skip(uint32_t(bitPos));

  do {
    refill();
    uint32_t s = symbol(mainTable);
    if (s < 256) {
      win[wp] = uint8_t(s);
      wp = (wp + 1) & kWindowMask;
      Count(kStatLiteral);
      continue;
    }
    uint32_t length, distance;
    if (s >= 271) {
      length = kLengthBase[s - 271] + 3 + extra(kExtra.mainMask[s]);
      uint32_t d = symbol(distanceTable);
      refill();
      distance = kDistance.base[d] + 1;
      if (d <= 9) {
        distance += extra(kExtra.distanceMask[d]);
        Count(kDistance.bits[d] == 0 ? kStatLongNoExtra : kStatLongSmallExtra);
      } else {
        distance += extra(kExtra.distanceMask[d]) << 4;
#ifndef NDEBUG
        if (kDistance.bits[d] > 4) Count(kStatLongHighBits);
#endif
        if (lowDistanceRepeat > 0) {
          lowDistanceRepeat--;
          distance += previousLowDistance;
          Count(kStatLowRepeatUsed);
        } else {
          uint32_t low = symbol(lowDistanceTable);
          if (low == 16) {
            lowDistanceRepeat = 15;
            distance += previousLowDistance;
            Count(kStatLowRepeatMarker);
          } else {
            distance += low;
            previousLowDistance = low;
            Count(kStatLongLowCode);
          }
        }
      }
      // Far matches are longer by one, very far ones by two.
      length += uint32_t(distance >= 0x2000) + uint32_t(distance >= 0x40000);
#ifndef NDEBUG
      if (distance >= 0x2000) Count(kStatBonus1);
      if (distance >= 0x40000) Count(kStatBonus2);
#endif
      pushDistance(distance);
    } else if (s >= 263) {
      distance = kShortBase[s - 263] + 1 + extra(kExtra.mainMask[s]);
      length = 2;
      pushDistance(distance);
      Count(kStatShortMatch);
    } else if (s >= 259) {
      // The distance used moves to the front; those before it move back.
      switch (s - 259) {
        case 0:
          distance = old0;
          break;
        case 1:
          distance = old1;
          old1 = old0;
          break;
        case 2:
          distance = old2;
          old2 = old1;
          old1 = old0;
          break;
        default:
          distance = old3;
          old3 = old2;
          old2 = old1;
          old1 = old0;
          break;
      }
      old0 = distance;
      uint32_t slot = symbol(repeatLengthTable);
      length = kLengthBase[slot] + 2 + extra(kExtra.repeatMask[slot]);
      Count(kStatOldDistance0 + int(s - 259));
    } else if (s == 258) {
      if (lastLen == 0) {
        Count(kStatRepeatLastNone);
        continue;
      }
      Count(kStatRepeatLast);
      // The last distance is always the first of the old ones: every
      // match puts its distance there, and this one repeats it.
      length = lastLen;
      distance = old0;
    } else if (s == 257) {
      Count(kStatFilterRecord);
      store();
      return ReadFilterRecordLz();
    } else {
      // End of block: 1 = a table block follows; 0 t = the entry ends, and
      // t = 1 says the next solid entry starts with a table block.
      if (buf >> 63) {
        skip(1);
        store();
        Count(kStatEndNewTables);
        tablesValid = false;
        return ReadTables();
      }
      uint32_t t = bits(2) & 1;
      store();
      Count(t ? kStatEndTablesFollow : kStatEndKeepTables);
      tablesValid = t == 0;
      return false;
    }
    lastLen = length;
#ifndef NDEBUG
    if (((wp - distance) & kWindowMask) + length > kWindowSize || wp + length > kWindowSize)
      Count(kStatWindowWrap);
#endif
    // The copy, while neither range wraps.  Sources at least 16 (or 8)
    // bytes back go in whole 16-byte (8-byte) steps, each loaded before it
    // is stored, so every step reads bytes that are already final.  The
    // last step may pass the end of the match by up to 15 bytes, over
    // window bytes that are still history or pending output: they are read
    // before the copy and put back after it (the window's spare bytes take
    // a step past its end).  Whole steps instead of an exact tail spare the
    // branches on the length, which no predictor guesses.  Closer sources
    // repeat byte by byte (a 2-byte step and the last byte for the
    // shortest matches from at least 4 back).
    uint32_t src = (wp - distance) & kWindowMask;
    if (src + length <= kWindowSize && wp + length <= kWindowSize) {
      uint8_t* d = win + wp;
      const uint8_t* from = win + src;
      uint32_t n = length;
      if (distance >= 16) {
        uint8_t after[16];
        memcpy(after, d + n, 16);
        for (; n > 16; n -= 16, d += 16, from += 16) CopyStep<16>(d, from);
        CopyStep<16>(d, from);
        memcpy(d + n, after, 16);
      } else if (distance >= 8) {
        uint8_t after[8];
        memcpy(after, d + n, 8);
        for (; n > 8; n -= 8, d += 8, from += 8) CopyStep<8>(d, from);
        CopyStep<8>(d, from);
        memcpy(d + n, after, 8);
      } else if (distance >= 4 && n < 4) {
        CopyStep<2>(d, from);
        d[n - 1] = from[n - 1];
      } else {
        for (; n > 0; n--) *d++ = *from++;
      }
      wp = (wp + length) & kWindowMask;
    } else {
      for (uint32_t n = length; n > 0; n--) {
        win[wp] = win[src];
        src = (src + 1) & kWindowMask;
        wp = (wp + 1) & kWindowMask;
      }
    }
  } while (--left > 0);
  store();
  return true;
}
