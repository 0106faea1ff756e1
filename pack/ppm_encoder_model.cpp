/*
 * Codes bytes with an adaptive PPM model: a tree of contexts whose states hold a symbol, a small
 * frequency and a successor, where the successor is either a deeper context or, when at or below
 * memory.textPos, a position in the raw text kept at the bottom of the heap. EncodeChar drives
 * each byte by trying the current context (EncodeOneSymbol for a one-state context, EncodeFirst
 * otherwise), then walking suffixes through EncodeMasked until the byte is found, and finally
 * calling UpdateModel to grow the tree. The symbol mask, escapeCount, lastHit, lastHighBits,
 * runLength and escapeInit carry state from one of these calls to the next. Start has to run
 * before EncodeChar, and any broken chain or memory shortage restarts the whole model.
 */
#include "pack/ppm_encoder_model.h"

#include <cstring>

namespace {

// Per column base for the binary-context probabilities; RestartModel divides each by the frequency
// row plus 2.
const uint16_t kOneSymbolEscapeStart[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by a binary cell shifted right by 10; cells stay below 0x4000, so the index is 0 to 15.
const uint8_t kEscapeWeights[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
// A state above this frequency makes Rescale halve its context.
const int kMaxFreq = 124;
// Each suffix walk counts its steps against this, so a corrupted chain ends in a restart and never
// loops forever.
const int kMaxChain = 256;  // bound of suffix walks (a well-formed chain has at most 65 contexts)

}  // namespace

PpmEncoderModel::PpmEncoderModel() {
  memset(seeContexts, 0, sizeof(seeContexts));
  dummySee.sum = 0;
  dummySee.shift = 7;
  dummySee.count = 0;
  memset(symbolMask, 0, sizeof(symbolMask));
  memset(stateCountIndex, 0, sizeof(stateCountIndex));
  memset(suffixCountIndex, 0, sizeof(suffixCountIndex));
  memset(highBitFlag, 0, sizeof(highBitFlag));
  memset(oneSymbolFreqs, 0, sizeof(oneSymbolFreqs));
}


void PpmEncoderModel::ClearMask() { memset(symbolMask, 0, sizeof(symbolMask)); }


void PpmEncoderModel::StartModel(int order) {
  escapeCount = 1;
  maxOrder = order;
  RestartModel();
  // Column offsets by suffix state count minus 1: one state gives 0, two give 2, three to eleven
  // give 4, more give 6.
  suffixCountIndex[0] = 0;
  suffixCountIndex[1] = 2;
  for (int i = 2; i < 11; i++) suffixCountIndex[i] = 4;
  for (int i = 11; i < 256; i++) suffixCountIndex[i] = 6;
  for (int i = 0; i < 3; i++) stateCountIndex[i] = uint8_t(i);
  // Rows 0 to 2 map to themselves, then each value repeats one time more than the one before: 3
  // once, 4 twice (4 and 5), 5 three times (6 to 8).
  for (int i = 3, value = 3, step = 1, left = 1; i < 256; i++) {
    stateCountIndex[i] = uint8_t(value);
    if (--left == 0) {
      value++;
      left = ++step;
    }
  }
  // 8 for symbols at 0x40 and above; EncodeOneSymbol doubles it, so the two flags fill separate
  // bits of a column.
  for (int i = 0; i < 256; i++) highBitFlag[i] = i < 0x40 ? 0 : 8;
  dummySee.shift = 7;
}

void PpmEncoderModel::RestartModel() {
  ClearMask();
  memory.InitMemory();
  // Order 6 gives -7, and any order from 12 up gives -13; a negative runLength selects the upper
  // 32 columns of the binary table.
  runLengthInit = -(maxOrder < 12 ? maxOrder : 12) - 1;
  runLength = runLengthInit;
  lastHit = 0;
  orderDrop = maxOrder;

  // The root holds all 256 symbols at frequency 1, and freqSum 257 leaves 1 for the escape; states
  // are 6 bytes apart and two fit in a unit, hence 128 units.
  uint32_t root = memory.AllocContext();
  uint32_t states = memory.AllocUnits(128);
  PpmEncoderContext* rc = Ctx(root);
  rc->suffix = 0;
  rc->stateCount = 256;
  rc->freqSum = 257;
  rc->states = states;
  for (int i = 0; i < 256; i++) {
    PpmEncoderState* s = St(states + 6 * i);
    s->symbol = uint8_t(i);
    s->freq = 1;
    s->successor = 0;
  }
  currentContext = longestContext = root;
  matchedState = states;

  // The eight bases repeat across the 64 columns; row i is for frequency i + 1, so a higher
  // frequency gives a larger hit probability out of 0x4000.
  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int m = 0; m < 64; m += 8) oneSymbolFreqs[i][k + m] = uint16_t(0x4000 - kOneSymbolEscapeStart[k] / (i + 2));
  // The first escape estimate of row i is sum >> shift = 5i + 10.
  for (int i = 0; i < 25; i++)
    for (int k = 0; k < 16; k++) {
      seeContexts[i][k].sum = uint16_t((5 * i + 10) << 3);
      seeContexts[i][k].shift = 3;
      seeContexts[i][k].count = 4;
    }
}





bool PpmEncoderModel::Start(int order, uint32_t megabytes) {
  if (!memory.StartMemory(megabytes)) return false;
  StartModel(order);
  return true;
}

void PpmEncoderModel::EncodeChar(int c) {
  // A context with one state is coded as a binary hit-or-escape; larger ones code the symbol's
  // interval among all states.
  if (Ctx(currentContext)->stateCount != 1)
    EncodeFirst(c);
  else
    EncodeOneSymbol(c);
  // The loop always ends, since the root has all 256 symbols and its 256 states never equal the
  // masked count.
  while (matchedState == 0) {
    coder.Normalize();
    do {
      orderDrop++;
      currentContext = Ctx(currentContext)->suffix;
    } while (Ctx(currentContext)->stateCount == maskedCount);
    EncodeMasked(c);
  }
  PpmEncoderState* fs = St(matchedState);
  // At full order, a successor above the text area is already a real context and the tree needs no
  // update.
  if (orderDrop == 0 && fs->successor > memory.textPos) {
    currentContext = longestContext = fs->successor;
  } else {
    UpdateModel();
    // escapeCount is 0 only after a restart; it is set back to 1 and the mask is cleared so that
    // stale mask entries cannot match the new generation.
    if (escapeCount == 0) {
      escapeCount = 1;
      ClearMask();
    }
  }
  coder.Normalize();
}

void PpmEncoderModel::EncodeOneSymbol(int c) {
  PpmEncoderContext* ctx = Ctx(currentContext);
  PpmEncoderState* s = St(Single(currentContext));
  lastHighBits = highBitFlag[St(matchedState)->symbol];
  uint32_t suffixCount = Ctx(ctx->suffix)->stateCount;
  // The column adds lastHit (0 or 1), the suffix size offset (0 to 6), the previous symbol's flag
  // (0 or 8), this symbol's flag doubled (0 or 16) and 32 while runLength is negative, at most 63
  // in all.
  uint16_t& cell = oneSymbolFreqs[s->freq - 1][lastHit + suffixCountIndex[suffixCount - 1] + lastHighBits +
                                               2 * highBitFlag[s->symbol] + (runLength < 0 ? 32 : 0)];
  if (s->symbol == c) {
    // A hit takes [0, cell) of 2^14; the cell then moves about 1/128 of the way toward 0x4000.
    coder.EncodeShift(0, cell, 14);
    matchedState = Single(currentContext);
    if (s->freq < 128) s->freq++;
    cell = uint16_t(cell - ((cell + 32) >> 7) + 128);
    lastHit = 1;
    runLength++;
  } else {
    // An escape takes the rest of the range, [cell, 0x4000).
    coder.EncodeShift(cell, 0x4000, 14);
    cell = uint16_t(cell - ((cell + 32) >> 7));
    // The weight is kept for UpdateModel, which uses it as the escape share when this context
    // gains a second state.
    escapeInit = kEscapeWeights[cell >> 10];
    maskedCount = 1;
    symbolMask[s->symbol] = escapeCount;
    lastHit = 0;
    matchedState = 0;
  }
}

void PpmEncoderModel::EncodeFirst(int c) {
  PpmEncoderContext* ctx = Ctx(currentContext);
  uint32_t total = ctx->freqSum;
  PpmEncoderState* p = St(ctx->states);
  uint32_t hi = p->freq;
  if (p->symbol == c) {
    coder.Encode(0, hi, total);
    // Example: a first state with frequency 60 out of a total of 100 sets lastHit, since 120 >
    // 100.
    lastHit = 2 * hi > total ? 1 : 0;
    runLength += lastHit;
    matchedState = ctx->states;
    p->freq += 4;
    ctx->freqSum += 4;
    if (p->freq > kMaxFreq) Rescale();
    return;
  }
  lastHit = 0;
  int n = ctx->stateCount;
  for (int i = 1; i < n; i++) {
    p++;
    hi += p->freq;
    if (p->symbol == c) {
      coder.Encode(hi - p->freq, hi, total);
      matchedState = ctx->states + 6 * i;
      p->freq += 4;
      ctx->freqSum += 4;
      // Swapping with the previous state keeps the array roughly sorted by falling frequency, so
      // frequent symbols are found early.
      if (p->freq > p[-1].freq) {
        PpmEncoderState t = p[0];
        p[0] = p[-1];
        p[-1] = t;
        matchedState -= 6;
        if (p[-1].freq > kMaxFreq) Rescale();
      }
      return;
    }
  }
  // matchedState still points to the previous byte's state here, so this is that byte's high-bit
  // flag.
  lastHighBits = highBitFlag[St(matchedState)->symbol];
  // The escape is the interval above every state's frequency, up to freqSum.
  coder.Encode(hi, total, total);
  PpmEncoderState* q = St(ctx->states);
  for (int i = 0; i < n; i++) symbolMask[q[i].symbol] = escapeCount;
  maskedCount = n;
  matchedState = 0;
}

bool PpmEncoderModel::EncodeMasked(int c) {
  PpmEncoderContext* ctx = Ctx(currentContext);
  int n = ctx->stateCount;
  int d = n - maskedCount;
  See* see;
  uint32_t escape;
  // The root is never reached with symbols left to mask further, so its escape is fixed at 1;
  // dummySee's shift of 7 keeps it from adapting.
  if (n == 256) {
    see = &dummySee;
    escape = 1;
  } else {
    int suffixCount = Ctx(ctx->suffix)->stateCount;
    // The column flags are: fewer unmasked states than the suffix adds (1), a low average
    // frequency (2), more masked states than unmasked ones (4), plus the previous byte's high-bit
    // flag.
    int column = (d < suffixCount - n ? 1 : 0) + (ctx->freqSum < 11 * n ? 2 : 0) + (maskedCount > d ? 4 : 0) +
                 lastHighBits;
    see = &seeContexts[stateCountIndex[d - 1]][column];
    // Taking e out of the sum makes the sum a running average that each escape raises by the
    // total.
    uint32_t e = see->sum >> see->shift;
    see->sum = uint16_t(see->sum - e);
    escape = e != 0 ? e : 1;
  }
  // The unmasked states in array order; the coded symbol's interval among them.
  uint32_t collected[256];
  int found = 0;
  uint32_t hi = 0, symbolLow = 0;
  int symbolAt = -1;
  PpmEncoderState* p = St(ctx->states);
  // The loop stops once all d unmasked states are found, so masked states past the last of them
  // are never read.
  for (int i = 0; i < n && found < d; i++) {
    if (symbolMask[p[i].symbol] == escapeCount) continue;
    if (p[i].symbol == c) {
      symbolAt = found;
      symbolLow = hi;
    }
    hi += p[i].freq;
    collected[found++] = ctx->states + 6 * i;
  }
  uint32_t total = hi + escape;
  if (symbolAt >= 0) {
    PpmEncoderState* s = St(collected[symbolAt]);
    coder.Encode(symbolLow, symbolLow + s->freq, total);
    // Doubling the sum while raising the shift keeps the estimate the same but finer: shift 3 with
    // count 4 becomes shift 4 with count 24 after four hits.
    if (see->shift < 7 && --see->count == 0) {
      see->sum = uint16_t(see->sum * 2);
      see->count = uint8_t(3 << see->shift);
      see->shift++;
    }
    matchedState = collected[symbolAt];
    s->freq += 4;
    ctx->freqSum += 4;
    if (s->freq > kMaxFreq) Rescale();
    // A new generation number unmasks every symbol at once, without clearing the table.
    escapeCount++;
    runLength = runLengthInit;
    return true;
  }
  // On an escape every symbol seen here is masked, so the next suffix codes only new symbols.
  coder.Encode(hi, total, total);
  for (int k = 0; k < found; k++) symbolMask[St(collected[k])->symbol] = escapeCount;
  see->sum = uint16_t(see->sum + total);
  maskedCount = n;
  return true;
}

// Halves the current context's frequencies, drops states that reach 0 and leaves matchedState on
// the front state.
void PpmEncoderModel::Rescale() {
  PpmEncoderContext* ctx = Ctx(currentContext);
  int n = ctx->stateCount;
  PpmEncoderState* p = St(ctx->states);
  // Bring the matched state to the front.
  for (PpmEncoderState* s = St(matchedState); s != p; s--) {
    PpmEncoderState t = s[0];
    s[0] = s[-1];
    s[-1] = t;
  }
  p[0].freq += 4;
  ctx->freqSum += 4;
  // This is freqSum less the front state, that is, the other states' frequencies plus the escape
  // share.
  int escape = ctx->freqSum - p[0].freq;
  // Below full order the +1 rounds up, so a frequency of 1 stays 1; only full-order contexts can
  // lose states.
  int adder = orderDrop != 0 ? 1 : 0;
  p[0].freq = uint8_t((p[0].freq + adder) >> 1);
  ctx->freqSum = p[0].freq;
  for (int i = 1; i < n; i++) {
    // Subtracting each old frequency leaves only the escape share in escape.
    escape -= p[i].freq;
    p[i].freq = uint8_t((p[i].freq + adder) >> 1);
    ctx->freqSum += p[i].freq;
    if (p[i].freq > p[i - 1].freq) {
      PpmEncoderState t = p[i];
      int j = i;
      do {
        p[j] = p[j - 1];
      } while (--j > 0 && t.freq > p[j - 1].freq);
      p[j] = t;
    }
  }
  // Sorting moved any zero frequencies to the end, so counting stops at the first nonzero one.
  if (p[n - 1].freq == 0) {
    int zeros = 0;
    for (int i = n - 1; i >= 0 && p[i].freq == 0; i--) zeros++;
    escape += zeros;
    ctx->stateCount = uint16_t(n - zeros);
    // With one state left the context becomes binary: the state's frequency is reduced once per
    // halving until the escape share is 1 or less, and the state is stored inline.
    if (ctx->stateCount == 1) {
      PpmEncoderState s = p[0];
      do {
        s.freq = uint8_t(s.freq - (s.freq >> 1));
        escape >>= 1;
      } while (escape > 1);
      memory.FreeUnits(ctx->states, (n + 1) >> 1);
      *St(Single(currentContext)) = s;
      matchedState = Single(currentContext);
      return;
    }
  }
  // The escape share kept is rounded up by half: an escape of 5 adds 3.
  ctx->freqSum = uint16_t(ctx->freqSum + escape - (escape >> 1));
  int newCount = ctx->stateCount;
  // Two states share a unit, so storage shrinks only when the unit count changes: 5 states to 4
  // keeps 3 units.
  if (((n + 1) >> 1) != ((newCount + 1) >> 1))
    ctx->states = memory.ShrinkUnits(ctx->states, (n + 1) >> 1, (newCount + 1) >> 1);
  matchedState = ctx->states;
}

// Builds one-state contexts for the suffixes whose state for the symbol still points into the
// text, and returns the deepest context, or 0 on any inconsistency, after which the caller
// restarts.
uint32_t PpmEncoderModel::CreateSuccessors(bool skip, uint32_t p1) {
  uint32_t list[kMaxChain];
  int listCount = 0;
  // up is a text position; a suffix state with the same successor has no context of its own yet.
  uint32_t up = St(matchedState)->successor;
  uint8_t symbol = St(matchedState)->symbol;
  uint32_t pc = currentContext;
  uint32_t p;
  if (!skip) {
    list[listCount++] = matchedState;
    if (Ctx(pc)->suffix == 0) goto listDone;
  }
  // p1 is UpdateModel's state for the symbol in the first suffix, which saves searching for it
  // again.
  if (p1 != 0) {
    p = p1;
    pc = Ctx(pc)->suffix;
    if (!InBlock(pc)) return 0;
    goto test;
  }
  do {
    pc = Ctx(pc)->suffix;
    if (!InBlock(pc)) return 0;
    if (Ctx(pc)->stateCount != 1) {
      PpmEncoderContext* c = Ctx(pc);
      if (!InBlock(c->states)) return 0;
      PpmEncoderState* s = St(c->states);
      int i = 0, n = c->stateCount;
      if (n > 256) return 0;
      while (i < n && s[i].symbol != symbol) i++;
      if (i == n) return 0;
      p = c->states + 6 * i;
    } else {
      p = Single(pc);
    }
  test:
    // The first state with a different successor gives the real context that the new chain hangs
    // below.
    if (St(p)->successor != up) {
      pc = St(p)->successor;
      if (!InBlock(pc)) return 0;
      break;
    }
    if (listCount == kMaxChain) return 0;
    list[listCount++] = p;
  } while (Ctx(pc)->suffix != 0);
listDone:
  if (listCount == 0) return pc;

  PpmEncoderState u;
  u.symbol = memory.heap[up];
  u.successor = up + 1;
  if (Ctx(pc)->stateCount == 1) {
    u.freq = St(Single(pc))->freq;
  } else {
    // A context has to lie above the text area, or the chain is broken.
    if (pc <= memory.textPos) return 0;
    PpmEncoderContext* c = Ctx(pc);
    if (!InBlock(c->states)) return 0;
    PpmEncoderState* s = St(c->states);
    int i = 0, n = c->stateCount;
    if (n > 256) return 0;
    while (i < n && s[i].symbol != u.symbol) i++;
    if (i == n) return 0;
    // Example: freqSum 40 with 4 states and a symbol frequency of 11 gives cf 10 and s0 26, so
    // extra is 1 (50 > 26) and the new state's frequency is 2.
    uint32_t cf = s[i].freq - 1u;
    uint32_t s0 = c->freqSum - c->stateCount - cf;
    uint32_t extra;
    if (2 * cf <= s0)
      extra = 5 * cf > s0 ? 1 : 0;
    else
      extra = s0 != 0 ? (2 * cf + 3 * s0 - 1) / (2 * s0) : 0;
    u.freq = uint8_t(1 + extra);
  }
  // list holds states from longest to shortest, so children are made from the shortest up; each
  // one is the suffix of the next.
  while (listCount > 0) {
    uint32_t child = memory.AllocContext();
    if (child == 0) return 0;
    PpmEncoderContext* cc = Ctx(child);
    cc->stateCount = 1;
    *St(Single(child)) = u;
    cc->suffix = pc;
    St(list[--listCount])->successor = child;
    pc = child;
  }
  return pc;
}

void PpmEncoderModel::UpdateModel() {
  PpmEncoderState fs = *St(matchedState);
  uint32_t p = 0;
  PpmEncoderContext* cur = Ctx(currentContext);
  // Below frequency 31, the symbol's state in the suffix also gains 2 (up to 115), or 1 in a
  // binary suffix (up to 32).
  if (fs.freq < kMaxFreq / 4 && cur->suffix != 0) {
    uint32_t c = cur->suffix;
    if (!InBlock(c)) goto restart;
    PpmEncoderContext* pc = Ctx(c);
    if (pc->stateCount != 1) {
      if (!InBlock(pc->states)) goto restart;
      PpmEncoderState* s = St(pc->states);
      int i = 0, n = pc->stateCount;
      if (n > 256) goto restart;
      while (i < n && s[i].symbol != fs.symbol) i++;
      if (i < n) {
        if (i > 0 && s[i].freq >= s[i - 1].freq) {
          PpmEncoderState t = s[i];
          s[i] = s[i - 1];
          s[i - 1] = t;
          i--;
        }
        p = pc->states + 6 * i;
        if (s[i].freq < 115) {
          s[i].freq += 2;
          pc->freqSum += 2;
        }
      }
    } else {
      p = Single(c);
      PpmEncoderState* s = St(p);
      if (s->freq < 32) s->freq++;
    }
  }

  // At full order only the successor chain is built, and the current and longest contexts both
  // move to its end.
  if (orderDrop == 0) {
    uint32_t next = CreateSuccessors(true, p);
    St(matchedState)->successor = next;
    currentContext = longestContext = next;
    if (next == 0) goto restart;
    return;
  }

  {
    // The symbol goes into the text area; when the text meets unitsStart the memory is full and
    // the model restarts.
    memory.heap[memory.textPos++] = fs.symbol;
    uint32_t successor = memory.textPos;
    if (memory.textPos >= memory.unitsStart) goto restart;

    if (fs.successor != 0) {
      if (fs.successor <= memory.textPos) {
        fs.successor = CreateSuccessors(false, p);
        if (fs.successor == 0) goto restart;
      }
      // Once back at full order, the new states point to the real context; the byte just written
      // is then not needed as text unless the coding started in the longest context.
      if (--orderDrop == 0) {
        successor = fs.successor;
        if (longestContext != currentContext) memory.textPos--;
      }
    } else {
      // A state seen for the first time points into the text after the symbol, and coding carries
      // on from the current context.
      St(matchedState)->successor = successor;
      fs.successor = currentContext;
    }

    uint32_t ns = Ctx(currentContext)->stateCount;
    uint32_t s0 = Ctx(currentContext)->freqSum - ns - (fs.freq - 1u);
    int steps = 0;
    // Each context from the longest one down to, but not including, the one that coded the byte
    // escaped on it and now gains a state for it.
    for (uint32_t pcOff = longestContext; pcOff != currentContext; pcOff = Ctx(pcOff)->suffix) {
      if (!InBlock(pcOff) || ++steps > kMaxChain) goto restart;
      PpmEncoderContext* pc = Ctx(pcOff);
      uint32_t m = pc->stateCount;
      if (m != 1) {
        if (m > 255 || !InBlock(pc->states)) goto restart;
        // An even count fills its units, so one more state needs one more unit.
        if ((m & 1) == 0) {
          uint32_t states = memory.ExpandUnits(pc->states, m >> 1);
          if (states == 0) goto restart;
          pc->states = states;
        }
        pc->freqSum = uint16_t(pc->freqSum + (2 * m < ns ? 1 : 0) +
                               2 * ((4 * m <= ns ? 1 : 0) & (pc->freqSum <= 8 * m ? 1 : 0)));
      } else {
        uint32_t states = memory.AllocUnits(1);
        if (states == 0) goto restart;
        PpmEncoderState* s = St(states);
        *s = *St(Single(pcOff));
        pc->states = states;
        // The single state is doubled when it moves into an array, but kept at 120 or below.
        if (s->freq < kMaxFreq / 4 - 1)
          s->freq = uint8_t(s->freq * 2);
        else
          s->freq = kMaxFreq - 4;
        pc->freqSum = uint16_t(s->freq + escapeInit + (ns > 3 ? 1 : 0));
      }
      // Example: fs.freq 5, freqSum 20 and s0 30 give cf 260 and sf 50; 260 < 300, so the new
      // state's frequency is 1 + 1 + 1 = 3.
      uint32_t cf = 2 * fs.freq * (pc->freqSum + 6u);
      uint32_t sf = s0 + pc->freqSum;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
        pc->freqSum += 3;
      } else {
        cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
        pc->freqSum = uint16_t(pc->freqSum + cf);
      }
      PpmEncoderState* added = St(pc->states + 6 * m);
      added->symbol = fs.symbol;
      added->freq = uint8_t(cf);
      added->successor = successor;
      pc->stateCount = uint16_t(m + 1);
    }
    currentContext = longestContext = fs.successor;
    return;
  }

// Any failure restarts the model; escapeCount 0 tells EncodeChar to clear the mask.
restart:
  RestartModel();
  escapeCount = 0;
}
