/*
 * Keeps the PPM context tree inside PpmMemory's block and the tables the coding steps read, and
 * changes both after each coded character. Start allocates the memory and builds the tables and a
 * root context that holds all 256 byte values. UpdateModel runs after a character is coded. It
 * adds the symbol to each context that escaped, and CreateSuccessors turns text-position
 * successors into chains of one-state contexts. Rescale halves frequencies once one passes
 * MaxFreq, and any failed allocation or bad offset leads to RestartModel.
 */
#include "unpack/ppm_model.h"

#include <cstring>

namespace {

const uint16_t kOneSymbolEscapeStart[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

PpmModel::PpmModel() {
  memset(seeContexts, 0, sizeof(seeContexts));
  // dummySee serves 256-state contexts; with shift 7, CodeMasked's `shift < 7` test never lets it
  // adapt.
  dummySee.sum = 0;
  dummySee.shift = 7;
  dummySee.count = 0;
  memset(symbolMask, 0, sizeof(symbolMask));
  memset(stateCountIndex, 0, sizeof(stateCountIndex));
  memset(suffixCountIndex, 0, sizeof(suffixCountIndex));
  memset(highBitFlag, 0, sizeof(highBitFlag));
  memset(oneSymbolFreqs, 0, sizeof(oneSymbolFreqs));
}

bool PpmModel::Start(int order, uint32_t megabytes) {
  if (!memory.StartMemory(megabytes)) {
    // Stop zeroes currentContext, so Started() is false after a failed Start.
    Stop();
    return false;
  }
  StartModel(order);
  return true;
}

void PpmModel::Stop() {
  memory.StopMemory();
  currentContext = longestContext = matchedState = 0;
}

void PpmModel::ClearMask() { memset(symbolMask, 0, sizeof(symbolMask)); }

void PpmModel::StartModel(int order) {
  escapeCount = 1;
  maxOrder = order;
  RestartModel();
  // Indexed by suffix state count minus one: a count of 1 gives 0, 2 gives 2, 3 to 11 give 4, and
  // anything larger gives 6.
  suffixCountIndex[0] = 0;
  suffixCountIndex[1] = 2;
  for (int i = 2; i < 11; i++) suffixCountIndex[i] = 4;
  for (int i = 11; i < 256; i++) suffixCountIndex[i] = 6;
  for (int i = 0; i < 3; i++) stateCountIndex[i] = uint8_t(i);
  // Each value covers one more count than the last: index 3 maps to 3, indexes 4 and 5 to 4, and
  // indexes 6 to 8 to 5.
  for (int i = 3, value = 3, step = 1, left = 1; i < 256; i++) {
    stateCountIndex[i] = uint8_t(value);
    if (--left == 0) {
      value++;
      left = ++step;
    }
  }
  // Adds 8 to a column index for bytes of 0x40 and up.
  for (int i = 0; i < 256; i++) highBitFlag[i] = i < 0x40 ? 0 : 8;
  dummySee.shift = 7;
}

void PpmModel::RestartModel() {
  restarts++;
  ClearMask();
  memory.InitMemory();
  // Order 6 gives -7: a run must hit this many times past a restart before runLength turns
  // non-negative.
  runLengthInit = -(maxOrder < 12 ? maxOrder : 12) - 1;
  runLength = runLengthInit;
  lastHit = 0;
  orderDrop = maxOrder;

  uint32_t root = memory.AllocContext();
  uint32_t states = memory.AllocUnits(128);
  PpmContext* rc = Ctx(root);
  rc->suffix = 0;
  // freqSum is the 256 frequencies of 1 plus an escape weight of 1; 128 units hold 256 six-byte
  // states.
  rc->stateCount = 256;
  rc->freqSum = 257;
  rc->states = states;
  for (int i = 0; i < 256; i++) {
    PpmState* s = St(states + 6 * i);
    s->symbol = uint8_t(i);
    s->freq = 1;
    s->successor = 0;
  }
  currentContext = longestContext = root;
  matchedState = states;

  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int m = 0; m < 64; m += 8) oneSymbolFreqs[i][k + m] = uint16_t(0x4000 - kOneSymbolEscapeStart[k] / (i + 2));
  for (int i = 0; i < 25; i++)
    for (int k = 0; k < 16; k++) {
      // The first escape estimate is sum >> shift = 5i + 10, so row 0 starts at 10.
      seeContexts[i][k].sum = uint16_t((5 * i + 10) << 3);
      seeContexts[i][k].shift = 3;
      seeContexts[i][k].count = 4;
    }
}

void PpmModel::Rescale() {
  PpmContext* ctx = Ctx(currentContext);
  int n = ctx->stateCount;
  PpmState* p = St(ctx->states);
  // Bring the matched state to the front.
  for (PpmState* s = St(matchedState); s != p; s--) {
    PpmState t = s[0];
    s[0] = s[-1];
    s[-1] = t;
  }
  p[0].freq += 4;
  ctx->freqSum += 4;
  int escape = ctx->freqSum - p[0].freq;
  // At maximum order halves round down; otherwise they round up, so a frequency of 1 stays 1.
  int adder = orderDrop != 0 ? 1 : 0;
  p[0].freq = uint8_t((p[0].freq + adder) >> 1);
  ctx->freqSum = p[0].freq;
  for (int i = 1; i < n; i++) {
    escape -= p[i].freq;
    p[i].freq = uint8_t((p[i].freq + adder) >> 1);
    ctx->freqSum += p[i].freq;
    // Halving can break the descending order, so one insertion step restores it; this keeps any
    // zero frequencies at the end.
    if (p[i].freq > p[i - 1].freq) {
      PpmState t = p[i];
      int j = i;
      do {
        p[j] = p[j - 1];
      } while (--j > 0 && t.freq > p[j - 1].freq);
      p[j] = t;
    }
  }
  if (p[n - 1].freq == 0) {
    int zeros = 0;
    for (int i = n - 1; i >= 0 && p[i].freq == 0; i--) zeros++;
    // Dropped states give their weight to the escape.
    escape += zeros;
    ctx->stateCount = uint16_t(n - zeros);
    // One state left: it moves into the context's own bytes, and its frequency is halved once per
    // halving of the escape until the escape is at most 1.
    if (ctx->stateCount == 1) {
      PpmState s = p[0];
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
  // The escape is added back halved, rounding up: an escape of 5 adds 3.
  ctx->freqSum = uint16_t(ctx->freqSum + escape - (escape >> 1));
  int newCount = ctx->stateCount;
  // Units hold two states, so 5 states shrinking to 3 go from 3 units to 2.
  if (((n + 1) >> 1) != ((newCount + 1) >> 1))
    ctx->states = memory.ShrinkUnits(ctx->states, (n + 1) >> 1, (newCount + 1) >> 1);
  matchedState = ctx->states;
}

uint32_t PpmModel::CreateSuccessors(bool skip, uint32_t p1) {
  uint32_t list[MaxChain];
  int listCount = 0;
  uint32_t up = St(matchedState)->successor;
  uint8_t symbol = St(matchedState)->symbol;
  uint32_t pc = currentContext;
  uint32_t p;
  // Collects the states whose successor is still the text position `up`, from the current context
  // down the suffix chain.
  if (!skip) {
    list[listCount++] = matchedState;
    if (Ctx(pc)->suffix == 0) goto listDone;
  }
  // UpdateModel already found the symbol's state in the suffix, so the search is skipped.
  if (p1 != 0) {
    p = p1;
    pc = Ctx(pc)->suffix;
    if (!InBlock(pc)) return 0;
    goto test;
  }
  do {
    pc = Ctx(pc)->suffix;
    if (!InBlock(pc)) return 0;
    // The next step's context comes in while this one's states are searched.
    __builtin_prefetch(memory.heap + Ctx(pc)->suffix);
    if (Ctx(pc)->stateCount != 1) {
      PpmContext* c = Ctx(pc);
      if (!InBlock(c->states)) return 0;
      PpmState* s = St(c->states);
      int i = 0, n = c->stateCount;
      if (n > 256) return 0;
      while (i < n && s[i].symbol != symbol) i++;
      if (i == n) return 0;
      p = c->states + 6 * i;
    } else {
      p = Single(pc);
    }
  test:
    // A state with a different successor already leads to a context; the new chain hangs below it.
    if (St(p)->successor != up) {
      pc = St(p)->successor;
      if (!InBlock(pc)) return 0;
      break;
    }
    if (listCount == MaxChain) return 0;
    list[listCount++] = p;
  } while (Ctx(pc)->suffix != 0);
listDone:
  // Nothing to create: the existing context is the result.
  if (listCount == 0) return pc;

  PpmState u;
  u.symbol = memory.heap[up];
  u.successor = up + 1;
  if (Ctx(pc)->stateCount == 1) {
    u.freq = St(Single(pc))->freq;
  } else {
    if (pc <= memory.textPos) return 0;
    PpmContext* c = Ctx(pc);
    if (!InBlock(c->states)) return 0;
    PpmState* s = St(c->states);
    int i = 0, n = c->stateCount;
    if (n > 256) return 0;
    while (i < n && s[i].symbol != u.symbol) i++;
    if (i == n) return 0;
    // With cf 10 and s0 4, extra is (20 + 12 - 1) / 8 = 3 and u.freq is 4. With cf 3 and s0 10,
    // extra is 1.
    uint32_t cf = s[i].freq - 1u;
    uint32_t s0 = c->freqSum - c->stateCount - cf;
    uint32_t extra;
    if (2 * cf <= s0)
      extra = 5 * cf > s0 ? 1 : 0;
    else
      extra = s0 != 0 ? (2 * cf + 3 * s0 - 1) / (2 * s0) : 0;
    u.freq = uint8_t(1 + extra);
  }
  // The last listed state is the shortest context, so each new child becomes the next one's
  // suffix.
  while (listCount > 0) {
    uint32_t child = memory.AllocContext();
    if (child == 0) return 0;
    PpmContext* cc = Ctx(child);
    cc->stateCount = 1;
    *St(Single(child)) = u;
    cc->suffix = pc;
    St(list[--listCount])->successor = child;
    pc = child;
  }
  return pc;
}

void PpmModel::UpdateModel() {
  PpmState fs = *St(matchedState);
  uint32_t p = 0;
  PpmContext* cur = Ctx(currentContext);
  // Information inheritance: a symbol rare in its context also gains weight in the suffix, capped
  // at 115 (or 32 in a one-state suffix).
  if (fs.freq < MaxFreq / 4 && cur->suffix != 0) {
    uint32_t c = cur->suffix;
    if (!InBlock(c)) goto restart;
    PpmContext* pc = Ctx(c);
    if (pc->stateCount != 1) {
      if (!InBlock(pc->states)) goto restart;
      PpmState* s = St(pc->states);
      int i = 0, n = pc->stateCount;
      if (n > 256) goto restart;
      while (i < n && s[i].symbol != fs.symbol) i++;
      if (i < n) {
        // A swap with the previous state keeps the list roughly in descending order.
        if (i > 0 && s[i].freq >= s[i - 1].freq) {
          PpmState t = s[i];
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
      PpmState* s = St(p);
      if (s->freq < 32) s->freq++;
    }
  }

  // At maximum order no text is recorded; the successor chain is built from existing text.
  if (orderDrop == 0) {
    uint32_t next = CreateSuccessors(true, p);
    St(matchedState)->successor = next;
    currentContext = longestContext = next;
    if (next == 0) goto restart;
    return;
  }

  {
    // The symbol is written to the text area; states first seen here point just past it.
    memory.heap[memory.textPos++] = fs.symbol;
    uint32_t successor = memory.textPos;
    if (memory.textPos >= memory.unitsStart) goto restart;

    if (fs.successor != 0) {
      if (fs.successor <= memory.textPos) {
        fs.successor = CreateSuccessors(false, p);
        if (fs.successor == 0) goto restart;
      }
      // The context below maximum order becomes current; unless no context escaped, the
      // just-written byte is taken back.
      if (--orderDrop == 0) {
        successor = fs.successor;
        if (longestContext != currentContext) memory.textPos--;
      }
    } else {
      St(matchedState)->successor = successor;
      fs.successor = currentContext;
    }

    uint32_t ns = Ctx(currentContext)->stateCount;
    uint32_t s0 = Ctx(currentContext)->freqSum - ns - (fs.freq - 1u);
    int steps = 0;
    // Adds the symbol to every context that escaped, from longestContext down to the one that
    // coded it.
    for (uint32_t pcOff = longestContext; pcOff != currentContext; pcOff = Ctx(pcOff)->suffix) {
      if (!InBlock(pcOff) || ++steps > MaxChain) goto restart;
      PpmContext* pc = Ctx(pcOff);
      uint32_t m = pc->stateCount;
      if (m != 1) {
        if (m > 255 || !InBlock(pc->states)) goto restart;
        // An even count means the last unit is full.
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
        PpmState* s = St(states);
        *s = *St(Single(pcOff));
        pc->states = states;
        if (s->freq < MaxFreq / 4 - 1)
          s->freq = uint8_t(s->freq * 2);
        else
          s->freq = MaxFreq - 4;
        pc->freqSum = uint16_t(s->freq + escapeInit + (ns > 3 ? 1 : 0));
      }
      // With fs.freq 10, freqSum 10 and s0 20: cf is 320 and sf is 30. Since 320 ≥ 180 and 320 ≥
      // 270, but 320 < 360, the new frequency is 5.
      uint32_t cf = 2 * fs.freq * (pc->freqSum + 6u);
      uint32_t sf = s0 + pc->freqSum;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
        pc->freqSum += 3;
      } else {
        cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
        pc->freqSum = uint16_t(pc->freqSum + cf);
      }
      PpmState* added = St(pc->states + 6 * m);
      added->symbol = fs.symbol;
      added->freq = uint8_t(cf);
      added->successor = successor;
      pc->stateCount = uint16_t(m + 1);
    }
    currentContext = longestContext = fs.successor;
    return;
  }

restart:
  RestartModel();
  // escapeCount 0 makes CodeChar clear the mask and set it back to 1.
  escapeCount = 0;
}
