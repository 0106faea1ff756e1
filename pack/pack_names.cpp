/*
 * Converts file names between UTF-8, UTF-16 and code page 437, and builds the name field of a file
 * header. PackBuildNameField stores a pure-ASCII name as its bytes. Any other name is written as
 * an OEM narrow name, a zero byte and a compact encoding of the UTF-16 name from
 * PackEncodeCompactName, falling back to UTF-8 when that does not fit. For each candidate high
 * byte, PlanCompact finds the cheapest sequence of modes by dynamic programming over positions and
 * the count of modes in the current group.
 */
#include "pack/pack_format.h"
#include "pack/pack_names.h"

#include <cstring>

namespace {

// Characters of the code page 437 bytes 0x80 to 0xFF.
const uint16_t kOem437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// One mode chosen by the compact encoder.  Runs of mode 3 are kept apart as
// kRunPlain (narrow bytes as they are) and kRunCorrected (narrow bytes plus a
// correction, in the high byte's block).
enum : uint8_t { kMode0 = 0, kMode1 = 1, kMode2 = 2, kRunPlain = 3, kRunCorrected = 4 };

// One back-pointer of the plan: from is the character index where the step starts, and the step
// covers length characters.
struct CompactStep {
  int16_t from;        // position the mode starts at
  uint8_t mode;
  uint8_t length;      // characters written (1 for single modes)
  uint8_t correction;  // for kRunCorrected
};

constexpr int kMaxUnits = kPackMaxNameUnits;
constexpr int kInfinity = 1 << 28;
constexpr int kMaxRun = 129;  // (127 or 0x7F) + 2

// Shortest encoding for one choice of the high byte.  cost[i][k]: bytes for
// the first i characters with k modes (mod 4) written so far; a mode written
// when k is 0 opens a group and pays for its flags byte.  Returns the length
// without the leading high byte and fills `steps` (in order) and `stepCount`.
int PlanCompact(const uint8_t* narrow, int narrowLength, const WChar* wide, int n, uint8_t high,
                CompactStep* steps, int* stepCount) {
  // The tables are static and reused by every call, sized for kMaxUnits + 1 positions, so n must
  // not exceed kMaxUnits; PackEncodeCompactName checks this.
  static int cost[kMaxUnits + 1][4];
  static CompactStep via[kMaxUnits + 1][4];
  for (int i = 0; i <= n; i++)
    for (int k = 0; k < 4; k++) cost[i][k] = kInfinity;
  cost[0][0] = 0;
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < 4; k++) {
      if (cost[i][k] >= kInfinity) continue;
      // A step taken when k is 0 starts a new group of four and pays one extra byte for its flags
      // byte. Example: three characters equal to the narrow name cost 1 + 1 = 2 bytes as one
      // kRunPlain from k 0, against 4 bytes as three kMode0 steps.
      int base = cost[i][k] + (k == 0 ? 1 : 0);
      int nk = (k + 1) & 3;
      auto relax = [&](int to, int total, uint8_t mode, int length, uint8_t corr) {
        if (total < cost[to][nk]) {
          cost[to][nk] = total;
          via[to][nk] = CompactStep{static_cast<int16_t>(i), mode, static_cast<uint8_t>(length), corr};
        }
      };
      WChar c = wide[i];
      // Single modes: a character below 256 costs its low byte, one with the chosen high byte also
      // costs one byte, and any other costs both bytes.
      if (c < 256)
        relax(i + 1, base + 1, kMode0, 1, 0);
      else if ((c >> 8) == high)
        relax(i + 1, base + 1, kMode1, 1, 0);
      else
        relax(i + 1, base + 2, kMode2, 1, 0);
      // Runs copied from the narrow name at the same positions.
      int plain = 0;
      while (plain < kMaxRun && i + plain < n && i + plain < narrowLength &&
             wide[i + plain] == narrow[i + plain])
        plain++;
      // A plain run costs one length byte for 2 to kMaxRun characters, so single characters are
      // left to the modes above.
      for (int len = 2; len <= plain; len++) relax(i + len, base + 1, kRunPlain, len, 0);
      if ((c >> 8) == high && i < narrowLength) {
        // The correction is taken mod 256 from the first character. The run then goes on only
        // while each wide character equals its narrow byte plus that correction, under the chosen
        // high byte.
        uint8_t corr = static_cast<uint8_t>((c & 0xFF) - narrow[i]);
        int run = 0;
        while (run < kMaxRun && i + run < n && i + run < narrowLength &&
               wide[i + run] == (((narrow[i + run] + corr) & 0xFF) | (high << 8)))
          run++;
        for (int len = 2; len <= run; len++) relax(i + len, base + 2, kRunCorrected, len, corr);
      }
    }
  }
  // The plan may end at any group position, and an unfinished group costs nothing more, so the
  // cheapest of the four counts wins.
  int bestK = 0;
  for (int k = 1; k < 4; k++)
    if (cost[n][k] < cost[n][bestK]) bestK = k;
  // Walk back: every mode moves k back by one.
  int count = 0;
  int i = n, k = bestK;
  while (i > 0) {
    steps[count++] = via[i][k];
    i = via[i][k].from;
    k = (k + 3) & 3;
  }
  for (int a = 0, b = count - 1; a < b; a++, b--) {
    CompactStep t = steps[a];
    steps[a] = steps[b];
    steps[b] = t;
  }
  *stepCount = count;
  return cost[n][bestK];
}

}  // namespace

// Returns the number of UTF-16 units written, without the terminating zero. It returns -1 on
// malformed, overlong, surrogate or out-of-range input, or when room is too small. Example:
// U+1F600 becomes 0xD83D 0xDE00 (0xF600 >> 10 = 0x3D, 0xF600 & 0x3FF = 0x200).
int PackUtf8ToWide(const char* utf8, WChar* wide, int room) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8);
  int out = 0;
  while (*s != 0) {
    uint32_t cp;
    int extra;
    if (*s < 0x80) {
      cp = *s;
      extra = 0;
    } else if ((*s & 0xE0) == 0xC0) {
      cp = *s & 0x1F;
      extra = 1;
    } else if ((*s & 0xF0) == 0xE0) {
      cp = *s & 0x0F;
      extra = 2;
    } else if ((*s & 0xF8) == 0xF0) {
      cp = *s & 0x07;
      extra = 3;
    } else {
      return -1;
    }
    s++;
    for (int j = 0; j < extra; j++, s++) {
      // A truncated sequence meets the terminating zero here and fails, since 0 lacks the
      // continuation bits, so reading stops there.
      if ((*s & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (*s & 0x3F);
    }
    static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    if (cp >= 0x10000) {
      if (out + 2 >= room) return -1;
      cp -= 0x10000;
      wide[out++] = static_cast<WChar>(0xD800 + (cp >> 10));
      wide[out++] = static_cast<WChar>(0xDC00 + (cp & 0x3FF));
    } else {
      if (out + 1 >= room) return -1;
      wide[out++] = static_cast<WChar>(cp);
    }
  }
  if (out >= room) return -1;
  wide[out] = 0;
  return out;
}

int PackWideToUtf8(const WChar* wide, int count, char* utf8, int room) {
  int out = 0;
  for (int i = 0; i < count; i++) {
    uint32_t cp = wide[i];
    // A high surrogate followed by a low one is joined into one code point; any other surrogate
    // becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    uint8_t b[4];
    int n;
    if (cp < 0x80) {
      b[0] = static_cast<uint8_t>(cp);
      n = 1;
    } else if (cp < 0x800) {
      b[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
      b[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      b[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
      b[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      b[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      b[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
      b[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      b[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      b[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      n = 4;
    }
    // One byte of room stays free for the terminating zero. The result is the byte count without
    // that zero, or -1.
    if (out + n >= room) return -1;
    for (int j = 0; j < n; j++) utf8[out++] = static_cast<char>(b[j]);
  }
  if (out >= room) return -1;
  utf8[out] = 0;
  return out;
}

uint8_t PackWideToOem(WChar c, uint8_t fallback) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  for (int i = 0; i < 128; i++)
    if (kOem437High[i] == c) return static_cast<uint8_t>(0x80 + i);
  return fallback;
}

WChar PackOemToWide(uint8_t b) { return b < 0x80 ? b : kOem437High[b - 0x80]; }

int PackEncodeCompactName(const uint8_t* narrow, int narrowLength, const WChar* wide, int count,
                          uint8_t* out, int room) {
  if (count <= 0 || count > kMaxUnits || room < 1) return -1;
  // Candidate high bytes: those of the characters outside the first block,
  // the most frequent first; 0 when there are none.
  uint8_t candidates[8];
  int candidateCount = 0;
  {
    int tally[256] = {};
    for (int i = 0; i < count; i++)
      if (wide[i] >= 256) tally[wide[i] >> 8]++;
    // Takes up to eight high bytes, most frequent first. On equal tallies the lower byte wins,
    // since only a larger tally replaces best.
    while (candidateCount < 8) {
      int best = -1;
      for (int h = 1; h < 256; h++)
        if (tally[h] > 0 && (best < 0 || tally[h] > tally[best])) best = h;
      if (best < 0) break;
      candidates[candidateCount++] = static_cast<uint8_t>(best);
      tally[best] = 0;
    }
    // When every character is below 256, high byte 0 is the only candidate.
    if (candidateCount == 0) candidates[candidateCount++] = 0;
  }
  static CompactStep steps[kMaxUnits], bestSteps[kMaxUnits];
  int bestCost = kInfinity, bestCount = 0;
  uint8_t bestHigh = 0;
  for (int c = 0; c < candidateCount; c++) {
    int stepCount = 0;
    int cost = PlanCompact(narrow, narrowLength, wide, count, candidates[c], steps, &stepCount);
    if (cost < bestCost) {
      bestCost = cost;
      bestCount = stepCount;
      bestHigh = candidates[c];
      std::memcpy(bestSteps, steps, sizeof(CompactStep) * stepCount);
    }
  }
  // The plan's cost counts every flags and data byte, so 1 + bestCost is exactly the number of
  // bytes written, the high byte included.
  if (1 + bestCost > room) return -1;
  int pos = 0;
  out[pos++] = bestHigh;
  int flagsPos = 0;
  for (int j = 0; j < bestCount; j++) {
    const CompactStep& s = bestSteps[j];
    // Every fourth step opens a new group, with a flags byte cleared here and filled in as its
    // steps follow.
    if ((j & 3) == 0) {
      flagsPos = pos++;
      out[flagsPos] = 0;
    }
    uint8_t mode = s.mode == kRunCorrected ? 3 : s.mode;
    // Each step takes two bits, the first step of a group in the top bits. Example: step j = 5 is
    // second in its group and goes to bits 5-4.
    out[flagsPos] |= static_cast<uint8_t>(mode << (6 - 2 * (j & 3)));
    WChar c = wide[s.from];
    switch (s.mode) {
      case kMode0:
      case kMode1:
        out[pos++] = static_cast<uint8_t>(c & 0xFF);
        break;
      case kMode2:
        out[pos++] = static_cast<uint8_t>(c & 0xFF);
        out[pos++] = static_cast<uint8_t>(c >> 8);
        break;
      case kRunPlain:
        out[pos++] = static_cast<uint8_t>(s.length - 2);
        break;
      default:
        // Both run kinds carry mode 3 in the flags. The top bit of the length byte marks the
        // corrected run, and the correction byte follows.
        out[pos++] = static_cast<uint8_t>(0x80 | (s.length - 2));
        out[pos++] = s.correction;
        break;
    }
  }
  return pos;
}

bool PackBuildNameField(const WChar* wide, int count, PackNameEncoding encoding, PackNameField* field) {
  field->length = 0;
  field->unicode = false;
  if (count <= 0 || count > kMaxUnits) return false;
  WChar name[kMaxUnits];
  bool ascii = true;
  for (int i = 0; i < count; i++) {
    // Slashes are stored as backslashes, and a zero character makes the call fail.
    WChar c = wide[i] == '/' ? '\\' : wide[i];
    if (c == 0) return false;
    if (c >= 0x80) ascii = false;
    name[i] = c;
  }
  // A name whose characters are all below 0x80 is stored as its bytes, with unicode left false.
  if (ascii) {
    for (int i = 0; i < count; i++) field->bytes[i] = static_cast<uint8_t>(name[i]);
    field->length = count;
    return true;
  }
  field->unicode = true;
  if (encoding == kPackNamesCompact) {
    // Narrow OEM name, a zero byte, then the encoding of the full name.
    for (int i = 0; i < count; i++) field->bytes[i] = PackWideToOem(name[i], '_');
    field->bytes[count] = 0;
    int room = kPackMaxNameField - count - 1;
    int encoded = room > 0 ? PackEncodeCompactName(field->bytes, count, name, count, field->bytes + count + 1, room)
                           : -1;
    if (encoded > 0) {
      field->length = count + 1 + encoded;
      return true;
    }
    // Too long for the field in the compact form: UTF-8 is never longer.
  }
  // The buffer is one byte longer than the field so the terminating zero fits, which leaves at
  // most kPackMaxNameField bytes of text. The unicode flag stays set for this form too.
  char utf8[kPackMaxNameField + 1];
  int length = PackWideToUtf8(name, count, utf8, sizeof utf8);
  if (length < 0) return false;
  std::memcpy(field->bytes, utf8, length);
  field->length = length;
  return true;
}
