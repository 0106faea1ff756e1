// Name fields, extended times and volume names as the writer produces them,
// checked by decoding them with the rules of the format (test-local code).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/pack_names.h"
#include "pack/pack_time.h"
#include "pack/pack_volume_names.h"

namespace {

// The compact decoder: high byte, then groups of a flags byte and four modes.
std::u16string DecodeCompact(const uint8_t* narrow, const uint8_t* enc, int encLength, int* modeUse = nullptr) {
  std::u16string out;
  // The first encoded byte is the high byte, shared by mode 1 and by corrected runs.
  uint8_t high = enc[0];
  // in starts just past the high byte; bits counts how many 2-bit modes are left in the current
  // flags byte.
  int in = 1, bits = 0;
  uint8_t flags = 0;
  while (in < encLength) {
    // A new flags byte is read only after all four modes of the previous one are used, so flags
    // bytes are interleaved with the data they govern.
    if (bits == 0) {
      flags = enc[in++];
      bits = 8;
    }
    // The mode comes from the top two bits, so the highest pair is read first.
    int mode = flags >> 6;
    if (modeUse) modeUse[mode]++;
    switch (mode) {
      case 0:
        out += static_cast<char16_t>(enc[in++]);
        break;
      case 1:
        // Mode 1 adds the shared high byte to the next byte: high 0x04 and byte 0x81 give U+0481.
        out += static_cast<char16_t>(enc[in++] + 256 * high);
        break;
      case 2:
        // Mode 2 is a full 16-bit unit stored low byte first.
        out += static_cast<char16_t>(enc[in] + 256 * enc[in + 1]);
        in += 2;
        break;
      default: {
        // In mode 3, bit 7 of the length byte marks a corrected run, and the remaining bits plus 2
        // give the count, so every run covers at least two characters.
        int length = enc[in++];
        if (length & 0x80) {
          uint8_t corr = enc[in++];
          // A corrected run takes the narrow byte at the current output position, adds corr modulo
          // 256, then adds the high byte. For example, 'a' (0x61) + 0x20 = 0x81, which with high
          // 0x04 gives U+0481.
          for (length = (length & 0x7F) + 2; length > 0; length--) {
            size_t pos = out.size();
            out += static_cast<char16_t>(((narrow[pos] + corr) & 0xFF) + 256 * high);
          }
        } else {
          // A plain run copies narrow bytes unchanged, starting at the current output position,
          // for length + 2 characters.
          for (length += 2; length > 0; length--) {
            size_t pos = out.size();
            out += static_cast<char16_t>(narrow[pos]);
          }
        }
      }
    }
    // Shifting out the mode just used brings the next pair to the top two bits.
    flags = static_cast<uint8_t>(flags << 2);
    bits -= 2;
  }
  return out;
}

std::u16string Repeat(const std::u16string& s, int n) {
  std::u16string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

TEST(NameFieldTest, CompactNamesDecodeToTheirUnicodeFormAndUseEveryMode) {
  struct Case {
    std::u16string name;
    int maxLength;  // of the whole field
  };
  // A maxLength of 0 leaves the field's total length unchecked for that name.
  const Case cases[] = {
      {u"r\u00E9sum\u00E9.txt", 10 + 1 + 8},
      {u"\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442.doc", 12 + 1 + 1 + 3 + 8 + 1},
      {u"\u0414\u043E\u043A/\u6587\u4EF6.txt", 0},
      {u"dir\\emoji \U0001F600.png", 0},
      {u"\u00C0\u00C1 ascii tail", 0},
      {Repeat(u"abcdefgh", 40) + u"\u00E9", 320 + 1 + 1 + 1 + 3 * 2 + 1 + 1},
      {u"\u03B1\u03B2\u03B3 greek", 0},
  };
  // modes accumulates across all cases, so the final check only asks that each mode appear in some
  // name, not in every name.
  int modes[4] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    PackNameField field;
    ASSERT_TRUE(PackBuildNameField(reinterpret_cast<const WChar*>(c.name.data()), static_cast<int>(c.name.size()),
                                   kPackNamesCompact, &field));
    EXPECT_TRUE(field.unicode);
    size_t narrowLength = c.name.size();
    // The narrow part has one byte per UTF-16 unit and is followed by a zero byte, which separates
    // it from the encoded part.
    ASSERT_EQ(field.bytes[narrowLength], 0);
    std::u16string expected = c.name;
    // The field stores '/' as '\\', so the expected name is converted the same way before
    // comparing.
    for (char16_t& ch : expected)
      if (ch == '/') ch = '\\';
    // The encoded part is whatever follows the narrow bytes and their zero.
    int encLength = field.length - static_cast<int>(narrowLength) - 1;
    EXPECT_EQ(DecodeCompact(field.bytes, field.bytes + narrowLength + 1, encLength, modes), expected);
    // The narrow part is the code page 437 form, '_' where it has none.
    for (size_t i = 0; i < narrowLength; i++)
      EXPECT_EQ(field.bytes[i], PackWideToOem(expected[i], '_'));
    if (c.maxLength > 0) {
      EXPECT_LE(field.length, c.maxLength);
    }
  }
  // Plain runs, single bytes, the high byte and full units all occur.
  for (int m = 0; m < 4; m++) EXPECT_GT(modes[m], 0) << "mode " << m;
}

TEST(NameFieldTest, CorrectedRunsAreChosenWhenTheyPay) {
  // Narrow "abc" against U+0481..U+0483: one run with a correction of 0x20
  // beats three single characters.
  const uint8_t narrow[] = {'a', 'b', 'c'};
  const char16_t wide[] = {0x0481, 0x0482, 0x0483};
  uint8_t out[32];
  // The result is four bytes: the high byte, one flags byte, the run length and the correction.
  int n = PackEncodeCompactName(narrow, 3, reinterpret_cast<const WChar*>(wide), 3, out, sizeof out);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(out[0], 0x04);  // high byte
  EXPECT_EQ(out[1], 0xC0);  // mode 3
  EXPECT_EQ(out[2], 0x81);  // a run of 3 with a correction
  EXPECT_EQ(out[3], 0x20);
  EXPECT_EQ(DecodeCompact(narrow, out, n), std::u16string(wide, 3));
  // A 3-byte buffer cannot hold the 4 bytes needed, so the encoder returns -1 instead of a partial
  // result.
  EXPECT_EQ(PackEncodeCompactName(narrow, 3, reinterpret_cast<const WChar*>(wide), 3, out, 3), -1);
}

TEST(NameFieldTest, AsciiUtf8AndLimits) {
  PackNameField field;
  std::u16string ascii = u"dir/sub\\file.txt";
  // A pure ASCII name stays narrow (unicode is false), and both kinds of slash come out as
  // backslashes.
  ASSERT_TRUE(PackBuildNameField(reinterpret_cast<const WChar*>(ascii.data()), 16, kPackNamesCompact, &field));
  EXPECT_FALSE(field.unicode);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field.bytes), field.length), "dir\\sub\\file.txt");

  // In UTF-8 mode the surrogate pair for U+1F600 becomes a single four-byte sequence.
  std::u16string name = u"d/\u00E9\u6587\U0001F600";
  ASSERT_TRUE(PackBuildNameField(reinterpret_cast<const WChar*>(name.data()), static_cast<int>(name.size()),
                                 kPackNamesUtf8, &field));
  EXPECT_TRUE(field.unicode);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field.bytes), field.length),
            "d\\\xC3\xA9\xE6\x96\x87\xF0\x9F\x98\x80");

  // 1023 units are accepted and 1024 refused. The compact field for 1023 non-ASCII units still
  // fits in 4095 bytes, and an empty name is refused.
  std::u16string longest(1023, u'\u4E00'), tooLong(1024, u'x');
  EXPECT_TRUE(PackBuildNameField(reinterpret_cast<const WChar*>(longest.data()), 1023, kPackNamesCompact, &field));
  EXPECT_LE(field.length, 4095);
  EXPECT_FALSE(PackBuildNameField(reinterpret_cast<const WChar*>(tooLong.data()), 1024, kPackNamesCompact, &field));
  EXPECT_FALSE(PackBuildNameField(reinterpret_cast<const WChar*>(u""), 0, kPackNamesCompact, &field));
}

TEST(NameFieldTest, Utf8Conversions) {
  WChar wide[8];
  // The count excludes the terminator: one ASCII unit plus a surrogate pair gives 3.
  EXPECT_EQ(PackUtf8ToWide("a\xF0\x9F\x98\x80", wide, 8), 3);
  EXPECT_EQ(wide[1], 0xD83D);
  EXPECT_EQ(wide[2], 0xDE00);
  // Each of these malformed inputs makes the whole conversion fail with -1.
  const char* bad[] = {"\xC0\x80", "\xED\xA0\x80", "\xE6\x96", "\xFF", "\xF4\x90\x80\x80"};
  for (const char* b : bad) EXPECT_EQ(PackUtf8ToWide(b, wide, 8), -1) << b;
  EXPECT_EQ(PackUtf8ToWide("abcdefgh", wide, 8), -1);  // no room for the terminator
}

TEST(TimeTest, DosTimeAndExtendedTimes) {
  PackTime t;
  t.year = 2004;
  t.month = 7;
  t.day = 15;
  t.hour = 13;
  t.minute = 45;
  t.second = 31;
  // The DOS time packs years since 1980 from bit 25 up, then month, day, hour, minute and the
  // seconds halved: 2004 becomes 24 and 31 s becomes 15.
  EXPECT_EQ(PackDosTime(t), (24u << 25) | (7u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u);
  PackTime early;
  early.year = 1970;
  early.month = 1;
  early.day = 1;
  // 1970 lies before the 1980 start, so the year field comes out 0 with only month 1 and day 1
  // set.
  EXPECT_EQ(PackDosTime(early), (1u << 21) | (1u << 16));

  struct Case {
    uint32_t second, fraction;
    std::vector<uint8_t> expected;  // flags (2 bytes) and the modification fraction bytes
  };
  // The high nibble of the second flag byte describes the modification time. Its top bit marks the
  // field as present, the next bit marks an odd second, and the low two bits count fraction bytes
  // (0x90, 0xA0 and 0xF0 below).
  const Case cases[] = {
      {30, 0, {}},                                  // nothing beyond the DOS time
      {31, 0, {0x00, 0xC0}},                        // odd second only
      {30, 0x120000, {0x00, 0x90, 0x12}},           // one fraction byte
      {30, 0x123400, {0x00, 0xA0, 0x34, 0x12}},     // two
      {31, 9999999, {0x00, 0xF0, 0x7F, 0x96, 0x98}},  // three, 9999999 = 0x98967F
  };
  // Only the fraction's top bytes are kept, stored lowest first, with trailing zero bytes dropped:
  // 0x120000 keeps 0x12, and 0x123400 keeps 0x34 then 0x12.
  for (const Case& c : cases) {
    PackTimes times;
    times.modified = t;
    times.modified.second = c.second;
    times.modified.fraction = c.fraction;
    uint8_t out[32];
    int n = PackExtendedTimes(times, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.expected) << c.second << " " << c.fraction;
  }
  // Creation and access times carry their own DOS time.
  PackTimes times;
  times.modified = t;
  times.accessed = t;
  times.accessed.fraction = 1;
  uint8_t out[32];
  int n = PackExtendedTimes(times, out);
  // The layout is 2 flag bytes, then the access time's own 4-byte DOS time, then 3 fraction bytes.
  // A fraction of 1 has its only nonzero byte lowest, so no byte can be dropped.
  ASSERT_EQ(n, 2 + 4 + 3);
  EXPECT_EQ(out[0] | (out[1] << 8), 0xC000 | 0x00F0);  // odd second; access time with 3 fraction bytes
  EXPECT_EQ(out[2] | (out[3] << 8) | (out[4] << 16) | (static_cast<uint32_t>(out[5]) << 24), PackDosTime(t));
  EXPECT_EQ(std::vector<uint8_t>(out + 6, out + 9), (std::vector<uint8_t>{1, 0, 0}));
}

TEST(VolumeNameTest, Succession) {
  struct Case {
    const char* from;
    bool numbered;
    const char* next;
  };
  // In the old scheme the extension becomes .z00 and counts up, and past z99 the letter itself
  // steps to '{'; a dot in a directory name is not taken as an extension. In the numbered scheme
  // the digits in .partN grow, widening as needed, and the extension becomes .zet.
  const Case cases[] = {
      {"setup.exe", false, "setup.z00"},   {"setup.z00", false, "setup.z01"},
      {"setup.z09", false, "setup.z10"},   {"setup", false, "setup.z00"},
      {"dir.d/set", false, "dir.d/set.z00"}, {"a.zet", false, "a.z00"},
      {"a.z99", false, "a.{00"},           {"a.SFX", false, "a.z00"},
      {"setup.part1.exe", true, "setup.part2.zet"}, {"setup.part9.zet", true, "setup.part10.zet"},
      {"setup.part09.zet", true, "setup.part10.zet"}, {"v2/x.part99.zet", true, "v2/x.part100.zet"},
  };
  for (const Case& c : cases) {
    char name[1024];
    std::strcpy(name, c.from);
    ASSERT_TRUE(PackNextVolumeName(name, c.numbered)) << c.from;
    EXPECT_STREQ(name, c.next) << c.from;
    // The wide form follows the same steps.
    std::u16string w(c.from, c.from + std::strlen(c.from));
    WChar wide[1024];
    // The copy includes the terminating zero, since PackNextVolumeName receives only the buffer.
    for (size_t i = 0; i <= w.size(); i++) wide[i] = i < w.size() ? w[i] : 0;
    ASSERT_TRUE(PackNextVolumeName(wide, c.numbered));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), std::u16string(c.next, c.next + std::strlen(c.next)));
  }
  // The carry out of "{99" makes '|', which no Windows file name holds.
  char name[1024] = "a.{99";
  EXPECT_FALSE(PackNextVolumeName(name, false));

  struct First {
    const char* archive;
    bool numbered;
    const char* first;
  };
  // Without numbering the archive name is kept as is. With numbering, .part1 is inserted before
  // the extension, .zet is added when there is none, and an existing partN stays unchanged.
  const First firsts[] = {
      {"data.zet", false, "data.zet"},        {"data.zet", true, "data.part1.zet"},
      {"setup.exe", true, "setup.part1.exe"}, {"data", true, "data.part1.zet"},
      {"x.part3.zet", true, "x.part3.zet"},   {"v1.2/data.zet", true, "v1.2/data.part1.zet"},
  };
  for (const First& f : firsts) {
    char out[1024];
    ASSERT_TRUE(PackFirstVolumeName(f.archive, f.numbered, out));
    EXPECT_STREQ(out, f.first) << f.archive;
  }
}

}  // namespace
