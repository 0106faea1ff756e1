// The LZ compressor: match finder, lazy parser, block and table coder.
#include "pack/lz_encoder.h"

#include <algorithm>
#include <cstring>

#include "base/memory.h"

#include "pack/bit_writer.h"
#include "pack/lz_huffman.h"

namespace {

const uint32_t kWindow = 0x400000;
const uint32_t kWindowMask = kWindow - 1;
// The buffer holds the window behind the parse position plus up to one more
// window of input; it slides by kWindow, which keeps position & kWindowMask
// (the chain index) unchanged.
const uint32_t kBufferSize = 2 * kWindow;
const uint32_t kBufferSlack = 64;  // word-wise compares may read a little past the data
const uint32_t kMaxDistance = kWindow - 1;
const uint32_t kMaxMatch = 260;          // length slot 258 plus the far-distance bonus
const uint32_t kMaxRepeatLength = 257;   // repeat length slots: 2 + 255
const uint32_t kLookahead = kMaxMatch + 12;
const uint32_t kNone = 0xFFFFFFFFu;

const int kMainCount = 299;
const int kDistanceCount = 60;
const int kLowCount = 17;
const int kRepeatCount = 28;
const int kTableSize = kMainCount + kDistanceCount + kLowCount + kRepeatCount;
const int kBitLengthCount = 20;
const int kMaxCodeLength = 15;

const uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct Slots {
  uint32_t distanceBase[60];
  uint8_t distanceBits[60];
  uint8_t lengthSlot[256];  // length value (0 to 255) -> slot
  uint8_t shortSlot[256];   // distance - 1 (0 to 255) -> short slot
  Slots() {
    uint32_t base = 0;
    for (int slot = 0; slot < 60; slot++) {
      int bits = slot < 4 ? 0 : slot < 34 ? (slot - 2) / 2 : slot < 48 ? 16 : 18;
      distanceBase[slot] = base;
      distanceBits[slot] = uint8_t(bits);
      base += 1u << bits;
    }
    for (int slot = 0; slot < 28; slot++)
      for (int v = kLengthBase[slot]; v < kLengthBase[slot] + (1 << kLengthBits[slot]); v++)
        lengthSlot[v] = uint8_t(slot);
    for (int slot = 0; slot < 8; slot++)
      for (int v = kShortBase[slot]; v < kShortBase[slot] + (1 << kShortBits[slot]); v++)
        shortSlot[v] = uint8_t(slot);
  }
};
const Slots kSlots;

// Slot of distance - 1 (below 4194304).
inline int DistanceSlot(uint32_t d) {
  if (d < 4) return int(d);
  if (d < 131072) {
    int b = 31 - __builtin_clz(d);
    return 2 * b + int((d >> (b - 1)) & 1);
  }
  if (d < 1048576) return 34 + int((d - 131072) >> 16);
  return 48 + int((d - 1048576) >> 18);
}

inline uint32_t Bonus(uint32_t distance) { return (distance >= 0x2000) + (distance >= 0x40000); }

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

enum ItemKind : uint8_t {
  kItemLiteral,
  kItemRepeatLast,  // main symbol 258
  kItemOld0,        // 259 to 262
  kItemShort = kItemOld0 + 4,
  kItemLong,
  kItemFilter,
};

// Low-distance actions of large-distance matches.
const uint8_t kLowMarker = 16;    // the repeat marker: this and the next 15 reuse the previous low bits
const uint8_t kLowRepeated = 17;  // covered by a marker: no code

struct Item {
  uint8_t kind;
  uint8_t low;         // low-distance action of kItemLong with a distance slot above 9
  uint16_t length;     // the byte of a literal
  uint32_t distance;   // the record index of a filter item
};

struct Match {
  uint32_t length;
  uint32_t distance;
};

struct Choice {
  int kind = kItemLiteral;
  uint32_t length = 0;
  uint32_t distance = 0;
  int32_t savings = 0;  // bits (x16) saved against coding the bytes as literals
};

struct Stats {
  uint32_t main[kMainCount];
  uint32_t distance[kDistanceCount];
  uint32_t low[kLowCount];
  uint32_t repeat[kRepeatCount];
};

struct Level {
  uint32_t chain;
  uint32_t nice;  // a match this long is taken without looking further
  int lazy;       // 0 greedy, 1 lazy (one position ahead), kOptimal
  int hashBits;
  uint32_t cut;   // binary trees searched this deep (0: hash chains of `chain` links)
};
const int kOptimal = 2;
const Level kLevels[6] = {{0, 0, 0, 0, 0},
                          {4, 16, 0, 16, 0},
                          {16, 32, 1, 18, 0},
                          {0, 32, kOptimal, 20, 16},
                          {0, 64, kOptimal, 20, 32},
                          {0, 128, kOptimal, 20, 64}};

// The optimal parser works on chunks of this many positions (plus a tail
// while matches reach past the chunk).
const uint32_t kOptimumChunk = 4096;
const uint32_t kOptimumTail = 1024;
const uint32_t kInfinite = 0xFFFFFFFFu;

const uint32_t kBlockItems = 1u << 13;

}  // namespace

struct LzEncoderState {
  Level level;
  uint8_t* buf = nullptr;
  uint32_t bufEnd = 0;
  uint32_t pos = 0;
  uint32_t insertPos = 0;
  uint32_t historyStart = 0;  // matches never reach before this position
  bool tablesCleared = false;
  bool slid = false;          // the buffer moved since the hash tables were last cleared
  bool literalOnly = false;   // code bytes as literals without a match search
  bool plainTables = false;   // the decoder's previous lengths are unknown: send plain lengths
  // Prime inserts the window before a run one link deep: matches into it
  // are found almost as well, at a fraction of a full insertion's cost.
  bool priming = false;
  uint32_t* head4 = nullptr;
  uint32_t* head3 = nullptr;
  uint32_t* head2 = nullptr;
  uint32_t* prev = nullptr;

  // The decoder's state as the emitted symbols leave it.
  uint32_t oldDistances[4] = {};
  uint32_t lastLength = 0;
  uint32_t previousLow = 0;
  bool tablesValid = false;
  uint8_t lengths[kTableSize] = {};  // the last table block's lengths
  uint16_t codes[kTableSize] = {};
  bool started = false;

  // Prices in 1/16 bits, from the tables in use.
  uint32_t mainPrice[kMainCount];
  uint32_t distancePrice[kDistanceCount];
  uint32_t lowPrice[kLowCount];
  uint32_t repeatPrice[kRepeatCount];
  Match matches[kMaxMatch + 8];
  uint32_t findPos = 0;  // the position Find is looking at
  uint32_t literalSumCount = 0;
  int32_t literalSum[kMaxMatch + 1] = {};

  std::vector<Item> items;
  LzBitWriter bits;
  uint64_t entryParsed = 0;  // bytes of the entry covered by items
  uint64_t entryFed = 0;     // bytes of the entry given to Encode

  struct Record {
    uint64_t at;
    std::vector<uint8_t> bytes;
  };
  std::vector<Record> records;
  size_t nextRecord = 0;

  explicit LzEncoderState(int levelNumber) {
    if (levelNumber < LzEncoder::kMinLevel) levelNumber = LzEncoder::kMinLevel;
    if (levelNumber > LzEncoder::kMaxLevel) levelNumber = LzEncoder::kMaxLevel;
    level = kLevels[levelNumber];
    // Running out of memory here is the fatal out-of-memory error.
    buf = static_cast<uint8_t*>(MemAlloc(kBufferSize + kBufferSlack));
    head4 = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) << level.hashBits));
    head3 = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) << 16));
    head2 = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) << 16));
    // Chains keep one link per window position, trees two.
    prev = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * kWindow * (level.cut > 0 ? 2 : 1)));
    if (!buf || !head4 || !head3 || !head2 || !prev) OutOfMemory();
    memset(buf, 0, kBufferSize + kBufferSlack);
  }
  ~LzEncoderState() {
    MemFree(buf);
    MemFree(head4);
    MemFree(head3);
    MemFree(head2);
    MemFree(prev);
  }

  // A fresh start.  After the first one, the buffer and hash tables are
  // kept and everything before historyStart is ignored, so that entries
  // of a non-solid archive do not pay for clearing the tables.
  void Reset() {
    if (!tablesCleared) {
      bufEnd = pos = insertPos = historyStart = 0;
      memset(head4, 0xFF, sizeof(uint32_t) << level.hashBits);
      memset(head3, 0xFF, sizeof(uint32_t) << 16);
      memset(head2, 0xFF, sizeof(uint32_t) << 16);
      tablesCleared = true;
      slid = false;
    } else {
      historyStart = insertPos = pos = bufEnd;
    }
    memset(oldDistances, 0, sizeof(oldDistances));
    lastLength = 0;
    previousLow = 0;
    tablesValid = false;
    memset(lengths, 0, sizeof(lengths));
    plainTables = false;
    SetDefaultPrices();
    items.clear();
  }

  void SetDefaultPrices() {
    for (int i = 0; i < kMainCount; i++) mainPrice[i] = (i < 256 ? 8 : 10) * 16;
    for (int i = 0; i < kDistanceCount; i++) distancePrice[i] = 5 * 16;
    for (int i = 0; i < kLowCount; i++) lowPrice[i] = 4 * 16;
    for (int i = 0; i < kRepeatCount; i++) repeatPrice[i] = 3 * 16;
  }

  // ---- match finder ----

  uint32_t Hash4(uint32_t p) const { return (Load32(buf + p) * 2654435761u) >> (32 - level.hashBits); }
  uint32_t Hash3(uint32_t p) const { return ((Load32(buf + p) & 0xFFFFFF) * 2654435761u) >> 16; }
  uint32_t Hash2(uint32_t p) const { return uint32_t(buf[p]) | (uint32_t(buf[p + 1]) << 8); }

  // Whether position q can go into the match finder now.  A tree takes a
  // position only once kMaxMatch bytes follow it: a node that compared
  // equal over fewer bytes would take over subtrees ordered by bytes it did
  // not compare, and later data would find the tree out of order.
  bool Insertable(uint32_t q) const { return q + (level.cut > 0 ? kMaxMatch : 4) <= bufEnd; }

  void Insert(uint32_t p) {
    if (p + 4 > bufEnd) return;
    if (level.cut > 0) {
      head3[Hash3(p)] = p;
      head2[Hash2(p)] = p;
      TreeUpdate(p, kMaxMatch, 0, nullptr, true);
      return;
    }
    uint32_t h = Hash4(p);
    prev[p & kWindowMask] = head4[h];
    head4[h] = p;
    head3[Hash3(p)] = p;
    head2[Hash2(p)] = p;
  }

  // The binary-tree match finder: the positions of one 4-byte hash form a
  // search tree ordered by the bytes that follow them, rooted at the most
  // recent.  Inserting p walks down from the root: every node passed is
  // compared with p (its common prefix known to be at least the smaller of
  // the two bounds), reported when it matches longer than all before, and
  // hung on p's smaller or greater side; the walk ends at the depth limit,
  // at a node out of reach, or at a node equal to p for lenLimit bytes,
  // whose subtrees p takes over.  prev holds the two links of each window
  // position.  Without insert the same walk only reports.  Returns the
  // number of matches written to out (lengths increasing, each longer than
  // best); out may be null.
  int TreeUpdate(uint32_t p, uint32_t lenLimit, uint32_t best, Match* out, bool insert) {
    uint32_t h = Hash4(p);
    uint32_t cur = head4[h];
    // A search without insertion (near the end of the data) keeps its
    // links here; the tree is not changed.
    uint32_t scratch[2];
    uint32_t* smaller = insert ? &prev[2 * (p & kWindowMask)] : &scratch[0];
    uint32_t* greater = insert ? smaller + 1 : &scratch[1];
    if (insert) head4[h] = p;
    uint32_t lenSmaller = 0, lenGreater = 0;
    const uint8_t* cp = buf + p;
    int n = 0;
    for (uint32_t depth = priming ? 1 : level.cut;; depth--) {
      if (cur == kNone || cur < historyStart || cur >= p || p - cur > kMaxDistance || depth == 0) {
        *smaller = *greater = kNone;
        return n;
      }
      uint32_t* pair = &prev[2 * (cur & kWindowMask)];
      const uint8_t* mp = buf + cur;
      uint32_t len = std::min(lenSmaller, lenGreater);
      len += MatchLength(cp + len, mp + len, lenLimit - len);
      if (len > best && out != nullptr) {
        best = len;
        out[n++] = Match{len, p - cur};
      }
      if (len >= lenLimit) {
        if (insert) {
          *smaller = pair[0];
          *greater = pair[1];
        }
        return n;
      }
      if (mp[len] < cp[len]) {
        if (insert) {
          *smaller = cur;
          smaller = &pair[1];
        }
        cur = pair[1];
        lenSmaller = len;
      } else {
        if (insert) {
          *greater = cur;
          greater = &pair[0];
        }
        cur = pair[0];
        lenGreater = len;
      }
    }
  }

  // A start that depends on nothing coded before: the buffer starts at 0
  // and the hash tables hold no position, as after construction.  The
  // tables are emptied by hashing the positions the last run inserted when
  // that is cheaper than clearing them whole.
  void Restart() {
    size_t headBytes = (sizeof(uint32_t) << level.hashBits) + 2 * (sizeof(uint32_t) << 16);
    if (!tablesCleared || slid || uint64_t(bufEnd) * 12 > headBytes) {
      tablesCleared = false;
      bufEnd = 0;
      Reset();
    } else {
      for (uint32_t p = 0; p + 4 <= bufEnd; p++) {
        head4[Hash4(p)] = kNone;
        head3[Hash3(p)] = kNone;
        head2[Hash2(p)] = kNone;
      }
      bufEnd = 0;
      Reset();
      bufEnd = pos = insertPos = historyStart = 0;
    }
    slid = false;
    literalOnly = false;
    // The decoder may have decoded anything before: no old distance, no
    // repeat of the last match and no difference coding of the first table
    // block until this run has set them itself.
    plainTables = true;
  }

  void Slide() {
    slid = true;
    memmove(buf, buf + kWindow, bufEnd - kWindow);
    bufEnd -= kWindow;
    pos -= kWindow;
    insertPos = insertPos > kWindow ? insertPos - kWindow : 0;
    historyStart = historyStart > kWindow ? historyStart - kWindow : 0;
    auto rebase = [](uint32_t* table, size_t n) {
      for (size_t i = 0; i < n; i++) table[i] = table[i] != kNone && table[i] >= kWindow ? table[i] - kWindow : kNone;
    };
    rebase(head4, size_t(1) << level.hashBits);
    rebase(head3, size_t(1) << 16);
    rebase(head2, size_t(1) << 16);
    rebase(prev, size_t(kWindow) * (level.cut > 0 ? 2 : 1));
  }

  int32_t LongPrice(uint32_t length, uint32_t distance) const {
    uint32_t v = length - 3 - Bonus(distance);
    int slot = kSlots.lengthSlot[v];
    uint32_t d = distance - 1;
    int ds = DistanceSlot(d);
    int bits = kSlots.distanceBits[ds];
    uint32_t price = mainPrice[271 + slot] + kLengthBits[slot] * 16 + distancePrice[ds];
    if (ds > 9)
      price += (bits - 4) * 16 + lowPrice[(d - kSlots.distanceBase[ds]) & 15];
    else
      price += bits * 16;
    return int32_t(price);
  }

  // The price of the bytes from findPos as literals, summed as needed.
  int32_t LiteralCost(uint32_t length) {
    while (literalSumCount < length) {
      literalSum[literalSumCount + 1] = literalSum[literalSumCount] + int32_t(mainPrice[buf[findPos + literalSumCount]]);
      literalSumCount++;
    }
    return literalSum[length];
  }

  void Consider(Choice* best, int kind, uint32_t length, uint32_t distance, int32_t price) {
    int32_t savings = LiteralCost(length) - price;
    if (savings > best->savings || (savings == best->savings && length > best->length)) {
      best->kind = kind;
      best->length = length;
      best->distance = distance;
      best->savings = savings;
    }
  }

  void ConsiderLong(Choice* best, uint32_t length, uint32_t distance) {
    uint32_t bonus = Bonus(distance);
    if (length < 3 + bonus) return;
    if (length > 258 + bonus) length = 258 + bonus;
    Consider(best, kItemLong, length, distance, LongPrice(length, distance));
  }

  // New-distance match candidates at p, lengths increasing: a length-2
  // candidate within 256 bytes (the short code), then the hash chains.
  // Inserts every position up to p into the hash tables.
  int CollectMatches(uint32_t p, uint32_t maxLength, Match* out) {
    if (level.cut > 0)
      while (insertPos < p && Insertable(insertPos)) Insert(insertPos++);
    else
      while (insertPos < p) Insert(insertPos++);
    int n = 0;
    if (p + 4 > bufEnd) return n;
    if (maxLength >= 2) {
      const uint8_t* cur = buf + p;
      // Positions at or after p may already be in the tables when a look
      // ahead at the end of one Encode call is repeated by the next.
      uint32_t c = head2[Hash2(p)];
      if (c != kNone && c < p && c >= historyStart && p - c <= 256) out[n++] = Match{2, p - c};
      uint32_t bestLength = 2;
      if (maxLength >= 3) {
        c = head3[Hash3(p)];
        if (c != kNone && c < p && c >= historyStart && p - c <= kMaxDistance) {
          uint32_t len = MatchLength(cur, buf + c, maxLength);
          if (len >= 3) {
            out[n++] = Match{len, p - c};
            bestLength = len;
          }
        }
      }
      if (level.cut > 0) {
        // p goes into its tree as it is searched when its turn has come;
        // otherwise (near the end of the data, or a position searched
        // again) the tree is only searched.
        {
          head3[Hash3(p)] = p;
          head2[Hash2(p)] = p;
          bool insert = p == insertPos && Insertable(p);
          uint32_t limit = std::min<uint32_t>(kMaxMatch, bufEnd - p);
          int base = n;
          int found = TreeUpdate(p, limit, bestLength, out + base, insert);
          if (insert) insertPos = p + 1;
          // Matches may not pass a filter record: shorten them to maxLength.
          for (int k = 0; k < found; k++) {
            Match m = out[base + k];
            if (m.length > maxLength) m.length = maxLength;
            if (m.length <= bestLength) break;
            out[n++] = m;
            bestLength = m.length;
          }
        }
        return n;
      }
      c = head4[Hash4(p)];
      while (c != kNone && c >= p) c = prev[c & kWindowMask];
      for (uint32_t chain = level.chain; c != kNone && chain > 0 && bestLength < maxLength; chain--) {
        uint32_t d = p - c;
        if (d > kMaxDistance || c < historyStart) break;
        const uint8_t* m = buf + c;
        if (m[bestLength] == cur[bestLength] && Load32(m) == Load32(cur)) {
          uint32_t len = MatchLength(cur, m, maxLength);
          if (len > bestLength) {
            bestLength = len;
            out[n++] = Match{len, d};
            if (len >= level.nice) break;
          }
        }
        uint32_t next = prev[c & kWindowMask];
        if (next != kNone && next >= c) break;
        c = next;
      }
    }
    if (level.cut == 0 && p >= insertPos) {
      Insert(p);
      insertPos = p + 1;
    } else if (level.cut > 0 && p == insertPos && Insertable(p)) {
      Insert(p);
      insertPos = p + 1;
    }
    return n;
  }

  // The best way to code the bytes at p by the savings rule (a literal
  // when no match saves bits).
  Choice Find(uint32_t p, uint32_t maxLength) {
    findPos = p;
    literalSumCount = 0;
    Choice best;
    const uint8_t* cur = buf + p;
    if (maxLength >= 2) {
      for (int i = 0; i < 4; i++) {
        uint32_t d = oldDistances[i];
        if (d == 0 || d > p - historyStart) continue;
        uint32_t len = MatchLength(cur, cur - d, maxLength);
        if (i == 0 && lastLength != 0 && len >= lastLength)
          Consider(&best, kItemRepeatLast, lastLength, d, int32_t(mainPrice[258]));
        if (len > kMaxRepeatLength) len = kMaxRepeatLength;
        if (len >= 2) Consider(&best, kItemOld0 + i, len, d, int32_t(mainPrice[259 + i] + RepeatLengthPrice(len)));
      }
    }
    int n = CollectMatches(p, maxLength, matches);
    for (int k = 0; k < n; k++) {
      if (matches[k].length == 2) {
        int slot = kSlots.shortSlot[matches[k].distance - 1];
        Consider(&best, kItemShort, 2, matches[k].distance, int32_t(mainPrice[263 + slot] + kShortBits[slot] * 16));
      } else {
        ConsiderLong(&best, matches[k].length, matches[k].distance);
      }
    }
    return best;
  }

  uint32_t RepeatLengthPrice(uint32_t length) const {
    int slot = kSlots.lengthSlot[length - 2];
    return repeatPrice[slot] + kLengthBits[slot] * 16;
  }

  // ---- parser ----

  uint32_t MaxLength(uint32_t p) const {
    uint64_t n = std::min<uint64_t>(kMaxMatch, bufEnd - p);
    if (nextRecord < records.size()) {
      uint64_t here = entryParsed + (p - pos);
      uint64_t at = records[nextRecord].at;
      n = at <= here ? 0 : std::min<uint64_t>(n, at - here);
    }
    return uint32_t(n);
  }

  void PushLiteral() {
    items.push_back(Item{kItemLiteral, 0, buf[pos], 0});
    pos++;
    entryParsed++;
  }

  void PushMatch(const Choice& c) {
    items.push_back(Item{uint8_t(c.kind), 0, uint16_t(c.length), c.distance});
    if (c.kind >= kItemOld0 && c.kind < kItemOld0 + 4) {
      for (int i = c.kind - kItemOld0; i > 0; i--) oldDistances[i] = oldDistances[i - 1];
      oldDistances[0] = c.distance;
    } else if (c.kind == kItemShort || c.kind == kItemLong) {
      oldDistances[3] = oldDistances[2];
      oldDistances[2] = oldDistances[1];
      oldDistances[1] = oldDistances[0];
      oldDistances[0] = c.distance;
    }
    lastLength = c.length;
    pos += c.length;
    entryParsed += c.length;
  }

  // ---- optimal parser ----

  // One position of the optimal parse: the cheapest known way to reach it
  // from the chunk start, the step taken last, and the distances it leaves.
  struct Node {
    uint32_t price;
    uint8_t kind;
    uint16_t length;
    uint32_t distance;
    uint32_t distances[4];
    uint32_t lastLength;
  };
  std::vector<Node> nodes;
  uint32_t reach = 0;  // nodes up to here are initialised

  void Relax(uint32_t from, uint32_t to, uint32_t price, int kind, uint32_t length, uint32_t distance) {
    while (reach < to) nodes[++reach].price = kInfinite;
    Node& n = nodes[to];
    if (price >= n.price) return;
    const Node& f = nodes[from];
    n.price = price;
    n.kind = uint8_t(kind);
    n.length = uint16_t(length);
    n.distance = distance;
    memcpy(n.distances, f.distances, sizeof(n.distances));
    n.lastLength = f.lastLength;
    if (kind == kItemLiteral || kind == kItemRepeatLast) return;
    if (kind >= kItemOld0 && kind < kItemOld0 + 4) {
      for (int i = kind - kItemOld0; i > 0; i--) n.distances[i] = n.distances[i - 1];
    } else {
      n.distances[3] = n.distances[2];
      n.distances[2] = n.distances[1];
      n.distances[1] = n.distances[0];
    }
    n.distances[0] = distance;
    n.lastLength = length;
  }

  // Finds the cheapest coding of the next chunk by the prices of the tables
  // in use (old distances followed along each path), then emits it.
  void OptimizeChunk(uint32_t limit) {
    const uint32_t start = pos;
    uint32_t chunkEnd = std::min(limit, start + kOptimumChunk);
    uint32_t hardEnd = std::min(limit, chunkEnd + kOptimumTail);
    if (nextRecord < records.size()) {  // no step may pass a filter record
      uint64_t at = start + (records[nextRecord].at - entryParsed);
      chunkEnd = uint32_t(std::min<uint64_t>(chunkEnd, at));
      hardEnd = uint32_t(std::min<uint64_t>(hardEnd, at));
    }
    if (nodes.empty()) nodes.resize(kOptimumChunk + kOptimumTail + kMaxMatch + 2);
    Node& first = nodes[0];
    first.price = 0;
    memcpy(first.distances, oldDistances, sizeof(oldDistances));
    first.lastLength = lastLength;
    reach = 0;
    Choice forced;
    uint32_t end = 0;
    for (uint32_t i = 0;; i++) {
      uint32_t p = start + i;
      if (p >= hardEnd || (p >= chunkEnd && reach <= i)) {
        end = i;
        break;
      }
      while (reach < i + 1) nodes[++reach].price = kInfinite;
      const uint32_t base = nodes[i].price;
      const uint32_t maxLength = MaxLength(p);
      Relax(i, i + 1, base + mainPrice[buf[p]], kItemLiteral, 1, 0);
      uint32_t repLength = 0;
      int repIndex = 0;
      if (maxLength >= 2) {
        const uint8_t* cur = buf + p;
        for (int r = 0; r < 4; r++) {
          uint32_t d = nodes[i].distances[r];
          if (d == 0 || d > p - historyStart) continue;
          uint32_t len = MatchLength(cur, cur - d, maxLength);
          uint32_t last = nodes[i].lastLength;
          if (r == 0 && last != 0 && len >= last) Relax(i, i + last, base + mainPrice[258], kItemRepeatLast, last, d);
          if (len > kMaxRepeatLength) len = kMaxRepeatLength;
          for (uint32_t L = 2; L <= len; L++)
            Relax(i, i + L, base + mainPrice[259 + r] + RepeatLengthPrice(L), kItemOld0 + r, L, d);
          if (len > repLength) {
            repLength = len;
            repIndex = r;
          }
        }
      }
      int n = CollectMatches(p, maxLength, matches);
      uint32_t longest = n > 0 ? matches[n - 1].length : 0;
      if (repLength >= level.nice || longest >= level.nice) {
        // A long match ends the chunk here and is taken as it is, coded the
        // cheapest way (the repeat of the last match is the usual one in runs).
        findPos = p;
        literalSumCount = 0;
        const Node& at = nodes[i];
        uint32_t d0 = at.distances[0];
        if (at.lastLength != 0 && d0 != 0 && d0 <= p - historyStart && at.lastLength <= maxLength &&
            MatchLength(buf + p, buf + p - d0, at.lastLength) == at.lastLength)
          Consider(&forced, kItemRepeatLast, at.lastLength, d0, int32_t(mainPrice[258]));
        if (repLength >= 2)
          Consider(&forced, kItemOld0 + repIndex, repLength, at.distances[repIndex],
                   int32_t(mainPrice[259 + repIndex] + RepeatLengthPrice(repLength)));
        if (longest >= 3) ConsiderLong(&forced, longest, matches[n - 1].distance);
        end = i;
        break;
      }
      uint32_t previous = 1;
      for (int k = 0; k < n; k++) {
        uint32_t len = matches[k].length, d = matches[k].distance;
        if (len == 2) {
          int slot = kSlots.shortSlot[d - 1];
          Relax(i, i + 2, base + mainPrice[263 + slot] + kShortBits[slot] * 16, kItemShort, 2, d);
          previous = 2;
          continue;
        }
        uint32_t bonus = Bonus(d);
        uint32_t dd = d - 1;
        int ds = DistanceSlot(dd);
        int bits = kSlots.distanceBits[ds];
        uint32_t distancePart = distancePrice[ds];
        if (ds > 9)
          distancePart += (bits - 4) * 16 + lowPrice[(dd - kSlots.distanceBase[ds]) & 15];
        else
          distancePart += bits * 16;
        uint32_t from = std::max(previous + 1, 3 + bonus);
        uint32_t to = std::min(len, 258 + bonus);
        for (uint32_t L = from; L <= to; L++) {
          int slot = kSlots.lengthSlot[L - 3 - bonus];
          Relax(i, i + L, base + distancePart + mainPrice[271 + slot] + kLengthBits[slot] * 16, kItemLong, L, d);
        }
        previous = len;
      }
    }
    // Walk back from the end and emit the steps in order.
    std::vector<uint32_t>& path = pathScratch;
    path.clear();
    for (uint32_t j = end; j > 0; j -= nodes[j].kind == kItemLiteral ? 1 : nodes[j].length) path.push_back(j);
    for (size_t k = path.size(); k-- > 0;) {
      const Node& step = nodes[path[k]];
      if (step.kind == kItemLiteral) {
        PushLiteral();
      } else {
        Choice c;
        c.kind = step.kind;
        c.length = step.length;
        c.distance = step.distance;
        PushMatch(c);
      }
    }
    if (forced.length != 0) {
      PushMatch(forced);
    } else if (end == 0) {
      PushLiteral();  // nothing paid: progress all the same
    }
  }
  std::vector<uint32_t> pathScratch;

  void ParseOptimal(uint32_t limit) {
    while (pos < limit) {
      if (nextRecord < records.size() && records[nextRecord].at == entryParsed) {
        items.push_back(Item{kItemFilter, 0, 0, uint32_t(nextRecord)});
        nextRecord++;
        continue;
      }
      if (items.size() >= kBlockItems) EncodeBlock();
      OptimizeChunk(limit);
    }
  }

  // Parses up to limit (buffer position); leaves pos at or after it.
  void Parse(uint32_t limit) {
    if (literalOnly) {
      while (pos < limit) {
        if (nextRecord < records.size() && records[nextRecord].at == entryParsed) {
          items.push_back(Item{kItemFilter, 0, 0, uint32_t(nextRecord)});
          nextRecord++;
          continue;
        }
        if (items.size() >= kBlockItems) EncodeBlock();
        PushLiteral();
      }
      insertPos = pos;
      return;
    }
    if (level.lazy == kOptimal) {
      ParseOptimal(limit);
      return;
    }
    Choice pending;
    bool havePending = false;
    while (pos < limit) {
      if (nextRecord < records.size() && records[nextRecord].at == entryParsed) {
        items.push_back(Item{kItemFilter, 0, 0, uint32_t(nextRecord)});
        nextRecord++;
        havePending = false;
        continue;
      }
      if (items.size() >= kBlockItems) EncodeBlock();
      Choice cur = havePending ? pending : Find(pos, MaxLength(pos));
      havePending = false;
      if (cur.savings <= 0) {
        PushLiteral();
        continue;
      }
      if (level.lazy > 0 && cur.length < level.nice && cur.length < MaxLength(pos)) {
        Choice next = Find(pos + 1, MaxLength(pos + 1));
        if (next.savings > cur.savings) {
          PushLiteral();
          pending = next;
          havePending = true;
          continue;
        }
      }
      PushMatch(cur);
    }
  }

  // ---- block coder ----

  // Chooses the low-distance codes of the block's far matches, starting from
  // previous low bits previousLow; returns the low bits the block leaves.
  // The marker is used when this and the next 15 far matches share the
  // previous low bits, so a marker's run never leaves its block.
  uint32_t DecideLow(uint32_t low) {
    std::vector<uint32_t> far;
    for (uint32_t i = 0; i < items.size(); i++)
      if (items[i].kind == kItemLong && DistanceSlot(items[i].distance - 1) > 9) far.push_back(i);
    auto lowOf = [&](uint32_t i) {
      uint32_t d = items[i].distance - 1;
      return (d - kSlots.distanceBase[DistanceSlot(d)]) & 15;
    };
    int repeat = 0;
    for (size_t k = 0; k < far.size(); k++) {
      Item& item = items[far[k]];
      uint32_t v = lowOf(far[k]);
      if (repeat > 0) {
        item.low = kLowRepeated;
        repeat--;
        continue;
      }
      bool run = v == low && k + 15 < far.size();
      for (size_t j = k + 1; run && j <= k + 15; j++) run = lowOf(far[j]) == low;
      if (run) {
        item.low = kLowMarker;
        repeat = 15;
      } else {
        item.low = uint8_t(v);
        low = v;
      }
    }
    return low;
  }

  void Gather(Stats* st) const {
    memset(st, 0, sizeof(*st));
    st->main[256] = 1;  // the end of the entry or the switch to the next tables
    for (const Item& item : items) {
      switch (item.kind) {
        case kItemLiteral: st->main[item.length]++; break;
        case kItemRepeatLast: st->main[258]++; break;
        case kItemShort: st->main[263 + kSlots.shortSlot[item.distance - 1]]++; break;
        case kItemFilter: st->main[257]++; break;
        case kItemLong: {
          st->main[271 + kSlots.lengthSlot[item.length - 3 - Bonus(item.distance)]]++;
          int ds = DistanceSlot(item.distance - 1);
          st->distance[ds]++;
          if (ds > 9 && item.low <= kLowMarker) st->low[item.low]++;
          break;
        }
        default:
          st->main[259 + item.kind - kItemOld0]++;
          st->repeat[kSlots.lengthSlot[item.length - 2]]++;
          break;
      }
    }
  }

  // Bits of the block's symbols under the given lengths; -1 when a used
  // symbol has no code.
  static int64_t SymbolBits(const Stats& st, const uint8_t* len) {
    int64_t total = 0;
    auto add = [&](const uint32_t* f, const uint8_t* l, int n) {
      for (int i = 0; i < n; i++) {
        if (f[i] == 0) continue;
        if (l[i] == 0) return false;
        total += int64_t(f[i]) * l[i];
      }
      return true;
    };
    if (!add(st.main, len, kMainCount) || !add(st.distance, len + kMainCount, kDistanceCount) ||
        !add(st.low, len + kMainCount + kDistanceCount, kLowCount) ||
        !add(st.repeat, len + kMainCount + kDistanceCount + kLowCount, kRepeatCount))
      return -1;
    return total;
  }

  static void TableFromStats(const Stats& st, uint8_t* len) {
    LzBuildLengths(st.main, kMainCount, kMaxCodeLength, len);
    LzBuildLengths(st.distance, kDistanceCount, kMaxCodeLength, len + kMainCount);
    LzBuildLengths(st.low, kLowCount, kMaxCodeLength, len + kMainCount + kDistanceCount);
    LzBuildLengths(st.repeat, kRepeatCount, kMaxCodeLength, len + kMainCount + kDistanceCount + kLowCount);
  }

  // A table block for newLengths coded against previous (zeros for plain
  // lengths), with the difference flag as given.
  static void CodeTableBlock(LzBitWriter* w, const uint8_t* newLengths, const uint8_t* previous, bool difference) {
    struct Run {
      uint8_t symbol, bits;
      uint8_t value;
    };
    std::vector<Run> runs;
    for (int i = 0; i < kTableSize;) {
      uint8_t v = newLengths[i];
      int r = 0;
      if (v == 0) {
        while (i + r < kTableSize && r < 138 && newLengths[i + r] == 0) r++;
        if (r >= 3) {
          runs.push_back(r <= 10 ? Run{18, 3, uint8_t(r - 3)} : Run{19, 7, uint8_t(r - 11)});
          i += r;
          continue;
        }
      } else if (i > 0 && newLengths[i - 1] == v) {
        while (i + r < kTableSize && r < 138 && newLengths[i + r] == v) r++;
        if (r >= 3) {
          runs.push_back(r <= 10 ? Run{16, 3, uint8_t(r - 3)} : Run{17, 7, uint8_t(r - 11)});
          i += r;
          continue;
        }
      }
      runs.push_back(Run{uint8_t((v - previous[i]) & 15), 0, 0});
      i++;
    }
    uint32_t freq[kBitLengthCount] = {};
    for (const Run& r : runs) freq[r.symbol]++;
    uint8_t bl[kBitLengthCount];
    uint16_t code[kBitLengthCount];
    LzBuildLengths(freq, kBitLengthCount, kMaxCodeLength, bl);
    LzBuildCodes(bl, kBitLengthCount, code);
    w->Put(0, 1);
    w->Put(difference ? 1 : 0, 1);
    for (int i = 0; i < kBitLengthCount;) {
      if (bl[i] == 0) {
        int r = 0;
        while (i + r < kBitLengthCount && r < 16 && bl[i + r] == 0) r++;
        if (r >= 3) {
          w->Put(15, 4);
          w->Put(uint32_t(r - 2), 4);
          i += r;
          continue;
        }
      }
      w->Put(bl[i], 4);
      if (bl[i] == 15) w->Put(0, 4);
      i++;
    }
    for (const Run& r : runs) {
      w->Put(code[r.symbol], bl[r.symbol]);
      if (r.bits) w->Put(r.value, r.bits);
    }
  }

  // The shorter of the plain and the difference coding.
  void BestTableBlock(const uint8_t* newLengths, LzBitWriter* out) const {
    static const uint8_t kZeros[kTableSize] = {};
    LzBitWriter plain, difference;
    CodeTableBlock(&plain, newLengths, kZeros, false);
    if (plainTables) {
      *out = plain;
      return;
    }
    CodeTableBlock(&difference, newLengths, lengths, true);
    *out = difference.BitCount() < plain.BitCount() ? difference : plain;
  }

  void PutSymbol(int index) { bits.Put(codes[index], lengths[index]); }

  void UsePrices() {
    auto set = [](uint32_t* price, const uint8_t* len, int n) {
      // A symbol the tables leave out is priced moderately, not
      // prohibitively: the next tables can give it a code.
      for (int i = 0; i < n; i++) price[i] = (len[i] ? len[i] : 10) * 16;
    };
    set(mainPrice, lengths, kMainCount);
    set(distancePrice, lengths + kMainCount, kDistanceCount);
    set(lowPrice, lengths + kMainCount + kDistanceCount, kLowCount);
    set(repeatPrice, lengths + kMainCount + kDistanceCount + kLowCount, kRepeatCount);
  }

  void EncodeBlock() {
    // New tables: the table block resets the low-distance state.
    DecideLow(0);
    Stats fresh;
    Gather(&fresh);
    uint8_t newLengths[kTableSize];
    TableFromStats(fresh, newLengths);
    LzBitWriter table;
    BestTableBlock(newLengths, &table);
    int64_t costNew = int64_t(table.BitCount()) + SymbolBits(fresh, newLengths);
    bool keep = false;
    if (tablesValid) {
      costNew += lengths[256] + 1 + 4;
      DecideLow(previousLow);
      Stats kept;
      Gather(&kept);
      int64_t costKeep = SymbolBits(kept, lengths);
      keep = costKeep >= 0 && costKeep <= costNew;
    }
    if (keep) {
      previousLow = DecideLow(previousLow);
    } else {
      if (tablesValid) {
        PutSymbol(256);
        bits.Put(1, 1);
        bits.AlignToByte();
      }
      for (uint8_t b : table.bytes) bits.Put(b, 8);
      if (table.count) bits.Put(uint32_t(table.acc), table.count);
      memcpy(lengths, newLengths, sizeof(lengths));
      LzBuildCodes(lengths, kMainCount, codes);
      LzBuildCodes(lengths + kMainCount, kDistanceCount, codes + kMainCount);
      LzBuildCodes(lengths + kMainCount + kDistanceCount, kLowCount, codes + kMainCount + kDistanceCount);
      LzBuildCodes(lengths + kMainCount + kDistanceCount + kLowCount, kRepeatCount,
                   codes + kMainCount + kDistanceCount + kLowCount);
      tablesValid = true;
      plainTables = false;
      previousLow = DecideLow(0);
      UsePrices();
    }
    WriteItems();
    items.clear();
  }

  // Ends the data coded so far (see LzEncoder::Finish).
  void End(int how) {
    while (nextRecord < records.size()) {  // records at the very end of the data
      items.push_back(Item{kItemFilter, 0, 0, uint32_t(nextRecord)});
      nextRecord++;
    }
    EncodeBlock();
    PutSymbol(256);
    if (how == LzEncoder::kEndBlock)
      bits.Put(1, 1);  // a table block follows in the same entry
    else
      bits.Put(how == LzEncoder::kEndEntryNewTables ? 1 : 0, 2);
    bits.AlignToByte();
  }

  void WriteItems() {
    const int dist = kMainCount, low = kMainCount + kDistanceCount,
              rep = kMainCount + kDistanceCount + kLowCount;
    for (const Item& item : items) {
      switch (item.kind) {
        case kItemLiteral: PutSymbol(item.length); break;
        case kItemRepeatLast: PutSymbol(258); break;
        case kItemShort: {
          uint32_t d = item.distance - 1;
          int slot = kSlots.shortSlot[d];
          PutSymbol(263 + slot);
          bits.Put(d - kShortBase[slot], kShortBits[slot]);
          break;
        }
        case kItemFilter: {
          PutSymbol(257);
          for (uint8_t b : records[item.distance].bytes) bits.Put(b, 8);
          break;
        }
        case kItemLong: {
          uint32_t v = item.length - 3 - Bonus(item.distance);
          int slot = kSlots.lengthSlot[v];
          PutSymbol(271 + slot);
          if (kLengthBits[slot]) bits.Put(v - kLengthBase[slot], kLengthBits[slot]);
          uint32_t d = item.distance - 1;
          int ds = DistanceSlot(d);
          PutSymbol(dist + ds);
          uint32_t extra = d - kSlots.distanceBase[ds];
          int n = kSlots.distanceBits[ds];
          if (n == 0) break;
          if (ds <= 9) {
            bits.Put(extra, n);
            break;
          }
          if (n > 4) bits.Put(extra >> 4, n - 4);
          if (item.low <= kLowMarker) PutSymbol(low + item.low);
          break;
        }
        default: {
          PutSymbol(259 + item.kind - kItemOld0);
          uint32_t v = item.length - 2;
          int slot = kSlots.lengthSlot[v];
          PutSymbol(rep + slot);
          if (kLengthBits[slot]) bits.Put(v - kLengthBase[slot], kLengthBits[slot]);
          break;
        }
      }
    }
  }
};

LzEncoder::LzEncoder(int level) : s(new LzEncoderState(level)) {}

LzEncoder::~LzEncoder() { delete s; }

void LzEncoder::Begin(bool solid) {
  // An entry left without its final Encode cannot be continued.
  bool unfinished = !s->items.empty() || s->pos != s->bufEnd;
  s->items.clear();
  if (!solid || !s->started || unfinished) s->Reset();
  s->started = true;
  s->bits.Clear();
  s->entryParsed = 0;
  s->entryFed = 0;
  s->records.clear();
  s->nextRecord = 0;
}

void LzEncoder::Restart() {
  s->items.clear();
  s->Restart();
  s->started = true;
  s->bits.Clear();
  s->entryParsed = 0;
  s->entryFed = 0;
  s->records.clear();
  s->nextRecord = 0;
}

void LzEncoder::Prime(const uint8_t* data, size_t size) {
  while (size > 0) {
    if (s->bufEnd == kBufferSize) s->Slide();
    size_t n = std::min<size_t>(size, kBufferSize - s->bufEnd);
    memcpy(s->buf + s->bufEnd, data, n);
    s->bufEnd += uint32_t(n);
    data += n;
    size -= n;
    s->priming = true;
    while (s->Insertable(s->insertPos)) s->Insert(s->insertPos++);
    s->priming = false;
    s->pos = s->bufEnd;
  }
}

void LzEncoder::SetLiteralOnly(bool on) { s->literalOnly = on; }

void LzEncoder::Finish(int how, std::vector<uint8_t>* out) {
  s->Parse(s->bufEnd);
  s->End(how);
  s->bits.TakeBytes(out);
}

void LzEncoder::Encode(const uint8_t* data, size_t size, bool final, std::vector<uint8_t>* out) {
  while (size > 0) {
    if (s->bufEnd == kBufferSize) s->Slide();
    size_t n = std::min<size_t>(size, kBufferSize - s->bufEnd);
    memcpy(s->buf + s->bufEnd, data, n);
    s->bufEnd += uint32_t(n);
    s->entryFed += n;
    data += n;
    size -= n;
    if (s->bufEnd >= kLookahead) s->Parse(s->bufEnd - kLookahead);
  }
  if (final) {
    s->Parse(s->bufEnd);
    s->End(kEndEntry);
  }
  s->bits.TakeBytes(out);
}

bool LzEncoder::AddFilterRecord(uint64_t entryOffset, uint8_t flags, const uint8_t* body, uint32_t bodySize) {
  if (entryOffset < s->entryFed || bodySize == 0 || bodySize > 0xFFFF) return false;
  if (!s->records.empty() && s->records.back().at > entryOffset) return false;
  LzEncoderState::Record record;
  record.at = entryOffset;
  flags &= 0xF8;
  if (bodySize <= 6) {
    record.bytes.push_back(uint8_t(flags | (bodySize - 1)));
  } else if (bodySize <= 262) {
    record.bytes.push_back(uint8_t(flags | 6));
    record.bytes.push_back(uint8_t(bodySize - 7));
  } else {
    record.bytes.push_back(uint8_t(flags | 7));
    record.bytes.push_back(uint8_t(bodySize >> 8));
    record.bytes.push_back(uint8_t(bodySize));
  }
  record.bytes.insert(record.bytes.end(), body, body + bodySize);
  s->records.push_back(record);
  return true;
}
