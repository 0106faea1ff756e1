// PpmModel: the context model of PPM blocks (contexts of up to 64 bytes,
// information inheritance, one-symbol contexts with adaptive escapes,
// secondary escape estimation, restart when the memory runs out).
//
// There is one model for both directions: the decoder (unpack/ppm_decoder.h)
// drives it with the range decoder, the writer's PPM encoder with its range
// encoder.  CodeChar walks the contexts and updates the statistics the same
// way for both; at each decision it asks the coder which interval the
// character lies in (see "The coder" below), which is the only place where
// decoding and encoding differ.
//
// Contexts and states live in PpmMemory's block as packed records addressed
// by 32-bit offsets; their layout is exact on every host.
#pragma once
#include <cstdint>

#include "unpack/ppm_memory.h"

#pragma pack(push, 1)
struct PpmState {
  uint8_t symbol;
  uint8_t freq;
  uint32_t successor;  // offset: a context, a text position, or 0
};
// A context with one state keeps it in place of freqSum and states (bytes 2
// to 7); rules that read freqSum of such a context read those bytes.
struct PpmContext {
  uint16_t stateCount;
  uint16_t freqSum;
  uint32_t states;
  uint32_t suffix;
};
#pragma pack(pop)
static_assert(sizeof(PpmState) == 6, "two states fill one 12-byte unit");
static_assert(sizeof(PpmContext) == PpmMemory::UnitSize, "a context is one unit");

struct SeeContext {
  uint16_t sum;
  uint8_t shift;
  uint8_t count;
};

// The coder.  CodeChar (Coder& coder) asks, for every decision:
//
//   bool Scale(uint32_t total)
//       The decision splits total: divide the range by it.  False when the
//       packed data cannot be right (the decoder's count is not below total).
//   bool Ends(uint32_t cumulative, uint8_t symbol)
//       The model walks the candidate states in order; cumulative is the sum
//       of the frequencies up to and including the current state, symbol its
//       byte.  Does the walk stop here?  (Decoder: its count is below
//       cumulative; encoder: it codes symbol.)
//   bool MaybeBelow(uint32_t cumulative)
//       After escapes, before the walk over the states not masked yet: can
//       the character lie in their intervals (below cumulative) rather than
//       in the escape above them?  (The encoder cannot tell without the walk
//       and answers true.)
//   static const bool ExactBelow
//       True when MaybeBelow is exact (the decoder): a walk it lets start is
//       sure to end at a state and needs no test for the end of the list.
//   bool OneSymbolHit(uint32_t cell, uint8_t symbol)
//       The decision of a one-symbol context: shift the range right by 14
//       and tell whether the character is symbol, of probability cell/0x4000.
//   void Take(uint32_t lowCount, uint32_t highCount)
//       Narrow the range to the chosen interval of the last decision.
//   void Normalize()
//       Move whole bytes in (decoder) or out (encoder).
//
// The model's statistics change only through what these answers select, so
// an encoder and a decoder that agree on the intervals build the same model.
class PpmModel {
 public:
  PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Allocates megabytes × 1 MB (kept when the size is unchanged) and starts
  // a fresh model of the given order (2 to 64).  False, with no model and
  // no memory left, when the memory cannot be had.
  bool Start(int order, uint32_t megabytes);
  // Frees the memory; the model has no contexts until the next Start.
  void Stop();
  bool Started() const { return currentContext != 0; }
  bool HasMemory() const { return memory.heapSize != 0; }

  // Codes one character through coder and updates the model: the character
  // (0-255), or -1 when the model met a context or state list outside its
  // memory, a chain longer than any model builds, or a coder that refused a
  // decision.  Every pointer is checked before use and every loop bounded,
  // so damaged packed data ends decoding quickly.
  template <class Coder>
  int CodeChar(Coder& coder);

  // Test access.
  PpmMemory& Memory() { return memory; }
  int MaxOrder() const { return maxOrder; }
  uint32_t Restarts() const { return restarts; }

 private:
  static const int MaxFreq = 124;
  static const int MaxChain = 256;  // bound of suffix walks (a well-formed chain has at most 65 contexts)
  // Escape weight for a context that grows from one to two states, by the
  // updated one-symbol probability shifted right by 10.
  static constexpr uint8_t EscapeWeights[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

  PpmContext* Ctx(uint32_t offset) { return reinterpret_cast<PpmContext*>(memory.heap + offset); }
  PpmState* St(uint32_t offset) { return reinterpret_cast<PpmState*>(memory.heap + offset); }
  // offset > textPos and offset <= heapEnd, in one unsigned comparison
  // (textPos always lies below heapEnd).
  bool Valid(uint32_t offset) const { return offset - memory.textPos - 1 < memory.heapEnd - memory.textPos; }
  // Memory safety only, where the rules themselves test nothing: a context
  // or state list at such an offset lies inside the block and its slack.
  bool InBlock(uint32_t offset) const { return offset <= memory.heapEnd; }
  static uint32_t Single(uint32_t context) { return context + 2; }

  template <class Coder>
  bool CodeFirst(Coder& coder);
  template <class Coder>
  void CodeOneSymbol(Coder& coder);
  template <class Coder>
  bool CodeMasked(Coder& coder);

  void StartModel(int order);
  void RestartModel();
  void Rescale();
  void UpdateModel();
  uint32_t CreateSuccessors(bool skip, uint32_t p1);
  void ClearMask();

  SeeContext seeContexts[25][16];
  SeeContext dummySee;
  uint32_t currentContext = 0;
  uint32_t longestContext = 0;
  uint32_t matchedState = 0;
  int32_t maskedCount = 0;
  int32_t escapeInit = 0;
  int32_t orderDrop = 0;
  int32_t maxOrder = 0;
  int32_t runLength = 0;
  int32_t runLengthInit = 0;
  uint8_t symbolMask[256];
  uint8_t stateCountIndex[256];
  uint8_t suffixCountIndex[256];
  uint8_t highBitFlag[256];
  uint8_t escapeCount = 0;
  uint8_t lastHit = 0;
  uint8_t lastHighBits = 0;
  uint16_t oneSymbolFreqs[128][64];
  PpmMemory memory;
  uint32_t restarts = 0;  // model starts and restarts, for tests
};

// The coding steps.  They are templates so that each coder's calls are
// inlined: no indirect call per decision in the decoder's loop.  They are
// also inlined into the one function that calls them (the decoder's
// DecodeChar, the encoder's EncodeChar): no call, prologue or unwind entry
// per step, which keeps the module small.
#define PPM_STEP __attribute__((always_inline)) inline

template <class Coder>
PPM_STEP int PpmModel::CodeChar(Coder& coder) {
  if (!Valid(currentContext)) return -1;
  PpmContext* ctx = Ctx(currentContext);
  if (ctx->stateCount != 1) {
    if (!Valid(ctx->states)) return -1;
    if (!CodeFirst(coder)) return -1;
  } else {
    CodeOneSymbol(coder);
  }
  // After an escape, down the suffix chain to the first context with
  // symbols not masked yet.  A well-formed chain ends at the root within
  // maxOrder steps; the count only keeps a damaged one from running on.
  int steps = 0;
  while (matchedState == 0) {
    coder.Normalize();
    do {
      orderDrop++;
      currentContext = Ctx(currentContext)->suffix;
      if (!Valid(currentContext) || ++steps > MaxChain) return -1;
    } while (Ctx(currentContext)->stateCount == maskedCount);
    if (!CodeMasked(coder)) return -1;
  }
  PpmState* fs = St(matchedState);
  int c = fs->symbol;
  if (orderDrop == 0 && fs->successor > memory.textPos) {
    currentContext = longestContext = fs->successor;
  } else {
    UpdateModel();
    if (escapeCount == 0) {
      escapeCount = 1;
      ClearMask();
    }
  }
  // The next call starts with this context's state list (or, for a
  // one-state context, its suffix): start fetching both now.
  if (InBlock(currentContext)) {
    PpmContext* next = Ctx(currentContext);
    __builtin_prefetch(memory.heap + next->states);
    __builtin_prefetch(memory.heap + next->suffix);
  }
  coder.Normalize();
  return c;
}

template <class Coder>
PPM_STEP void PpmModel::CodeOneSymbol(Coder& coder) {
  PpmContext* ctx = Ctx(currentContext);
  PpmState* s = St(Single(currentContext));
  lastHighBits = highBitFlag[St(matchedState)->symbol];
  // Counts and frequencies stay in range in any model the rules build; the
  // masks and the check only keep the lookups inside their tables.
  uint32_t suffixCount = InBlock(ctx->suffix) ? Ctx(ctx->suffix)->stateCount : 0;
  uint16_t& cell = oneSymbolFreqs[(s->freq - 1) & 127][lastHit + suffixCountIndex[(suffixCount - 1) & 255] +
                                                       lastHighBits + 2 * highBitFlag[s->symbol] +
                                                       (runLength < 0 ? 32 : 0)];
  if (coder.OneSymbolHit(cell, s->symbol)) {
    __builtin_prefetch(memory.heap + s->successor);
    coder.Take(0, cell);
    matchedState = Single(currentContext);
    s->freq = uint8_t(s->freq + 1 - (s->freq >> 7));  // up to 128, without a branch
    cell = uint16_t(cell - ((cell + 32) >> 7) + 128);
    lastHit = 1;
    runLength++;
  } else {
    coder.Take(cell, 0x4000);
    cell = uint16_t(cell - ((cell + 32) >> 7));
    escapeInit = EscapeWeights[cell >> 10];
    maskedCount = 1;
    symbolMask[s->symbol] = escapeCount;
    lastHit = 0;
    matchedState = 0;
  }
}

// The first decision at a position, in a context of two or more states:
// the states in order, then the escape.
template <class Coder>
PPM_STEP bool PpmModel::CodeFirst(Coder& coder) {
  PpmContext* ctx = Ctx(currentContext);
  if (ctx->stateCount > 256) return false;
  // The suffix is read next on an escape, and by the update after a hit.
  __builtin_prefetch(memory.heap + ctx->suffix);
  PpmState* p = St(ctx->states);
  // The next context is more often than not one of the first two states'
  // successors: start fetching both before the decision rather than the
  // chosen one after it.  (The second state lies inside the block's slack
  // even in a damaged context.)
  __builtin_prefetch(memory.heap + p[0].successor);
  __builtin_prefetch(memory.heap + p[1].successor);
  uint32_t total = ctx->freqSum;
  if (!coder.Scale(total)) return false;
  uint32_t hi = p->freq;
  if (coder.Ends(hi, p->symbol)) {
    coder.Take(0, hi);
    lastHit = 2 * hi > total ? 1 : 0;
    runLength += lastHit;
    matchedState = ctx->states;
    p->freq += 4;
    ctx->freqSum += 4;
    if (p->freq > MaxFreq) Rescale();
    return true;
  }
  if (matchedState == 0) return false;
  lastHit = 0;
  int n = ctx->stateCount;
  int i = 1;
  for (; i < n; i++) {
    p++;
    hi += p->freq;
    if (coder.Ends(hi, p->symbol)) break;
  }
  if (i < n) {
    __builtin_prefetch(memory.heap + p->successor);
    coder.Take(hi - p->freq, hi);
    matchedState = ctx->states + 6 * i;
    p->freq += 4;
    ctx->freqSum += 4;
    if (p->freq > p[-1].freq) {
      PpmState t = p[0];
      p[0] = p[-1];
      p[-1] = t;
      matchedState -= 6;
      if (p[-1].freq > MaxFreq) Rescale();
    }
    return true;
  }
  lastHighBits = highBitFlag[St(matchedState)->symbol];
  coder.Take(hi, total);
  PpmState* q = St(ctx->states);
  for (int i = 0; i < n; i++) symbolMask[q[i].symbol] = escapeCount;
  maskedCount = n;
  matchedState = 0;
  return true;
}

// A decision after escapes: the states not masked yet, then an escape
// weighted by secondary estimation.
template <class Coder>
PPM_STEP bool PpmModel::CodeMasked(Coder& coder) {
  PpmContext* ctx = Ctx(currentContext);
  int n = ctx->stateCount;
  int d = n - maskedCount;
  if (d <= 0 || n > 256 || !InBlock(ctx->states)) return false;
  SeeContext* see;
  uint32_t escape;
  if (n == 256) {
    see = &dummySee;
    escape = 1;
  } else {
    if (!InBlock(ctx->suffix)) return false;
    int suffixCount = Ctx(ctx->suffix)->stateCount;
    int column = (d < suffixCount - n ? 1 : 0) + (ctx->freqSum < 11 * n ? 2 : 0) + (maskedCount > d ? 4 : 0) +
                 lastHighBits;
    see = &seeContexts[stateCountIndex[d - 1]][column];
    uint32_t e = see->sum >> see->shift;
    see->sum = uint16_t(see->sum - e);
    escape = e != 0 ? e : 1;
  }
  // The frequency total of the unmasked states, in a branch-free pass.
  PpmState* first = St(ctx->states);
  PpmState* end = first + n;
  const uint8_t generation = escapeCount;
  uint32_t hi = 0;
  int found = 0;
  for (PpmState* p = first; p != end; p++) {
    uint32_t open = symbolMask[p->symbol] != generation;
    found += int(open);
    hi += p->freq & (0u - open);
  }
  if (found != d) return false;
  uint32_t total = hi + escape;
  if (!coder.Scale(total)) return false;
  if (coder.MaybeBelow(hi)) {
    // The unmasked states in array order up to the chosen one.  When the
    // coder's answer is exact, the running sum reaches hi at the last
    // unmasked state at the latest, so only other coders test the end.
    PpmState* s = first;
    uint32_t sum = 0;
    for (;; s++) {
      if (!Coder::ExactBelow && s == end) break;
      if (symbolMask[s->symbol] == generation) continue;
      sum += s->freq;
      if (coder.Ends(sum, s->symbol)) break;
    }
    if (Coder::ExactBelow || s != end) {
      __builtin_prefetch(memory.heap + s->successor);
      coder.Take(sum - s->freq, sum);
      if (see->shift < 7 && --see->count == 0) {
        see->sum = uint16_t(see->sum * 2);
        see->count = uint8_t(3 << see->shift);
        see->shift++;
      }
      matchedState = uint32_t(reinterpret_cast<uint8_t*>(s) - memory.heap);
      s->freq += 4;
      ctx->freqSum += 4;
      if (s->freq > MaxFreq) Rescale();
      escapeCount++;
      runLength = runLengthInit;
      return true;
    }
  }
  coder.Take(hi, total);
  // Every symbol of the context is masked now (the masked ones already were).
  for (PpmState* p = first; p != end; p++) symbolMask[p->symbol] = generation;
  see->sum = uint16_t(see->sum + total);
  maskedCount = n;
  return true;
}

#undef PPM_STEP
