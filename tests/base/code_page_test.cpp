#include "base/code_page.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "base/paths.h"
#include "base/strings.h"

namespace {

std::u16string Decode(const char* utf8, size_t room) {
  WChar out[64];
  for (WChar& c : out) c = 0x7777;
  DecodeUtf8(utf8, out, room);
  return std::u16string(out);
}

TEST(DecodeUtf8, RoomAndSequences) {
  struct Case {
    const char* input;
    size_t room;
    std::u16string expected;
  } cases[] = {
      {"abcd", 3, u"ab"},                            // room 3 keeps one for the terminator
      {"abcd", 1, u""},                              // room for the terminator only
      {"a\xC3\xA9", 10, u"a\u00e9"},                 // two-byte form
      {"\xE2\x82\xAC!", 10, u"\u20ac!"},             // three-byte form
      {"\xF0\x9F\x98\x80", 10, u"\U0001F600"},       // four bytes: a surrogate pair
      {"\xF0\x9F\x98\x80", 2, u""},                  // the pair needs two units of room
      {"x\xF0\x9F\x98\x80", 3, u"x"},                // ... and the terminator a third
      {"ok\x80zz", 10, u"ok"},                       // stray continuation byte ends it
      {"ok\xC3(", 10, u"ok"},                        // bad continuation ends it
      {"ok\xC3", 10, u"ok"},                         // truncated at the terminator
      {"\xF4\x90\x80\x80", 10, u""},                 // above U+10FFFF
      {"\xC0\xAF", 10, std::u16string(1, u'/')},     // overlong forms are not rejected
      {"\xED\xA0\x80", 10, std::u16string(1, char16_t(0xD800))},  // nor encoded surrogates
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.input, c.room), c.expected) << c.input << " room " << c.room;
}

TEST(EncodeUtf8, RoundTripsThroughDecode) {
  const WChar* names[] = {u"plain.txt", u"caf\u00e9\\\u20ac", u"\U0001F600x", u""};
  for (const WChar* name : names) {
    char utf8[64];
    WChar back[64];
    EncodeUtf8(name, utf8, sizeof(utf8));
    DecodeUtf8(utf8, back, 64);
    EXPECT_EQ(WStrEqual(name, back), 0);
  }
  char small[4];
  EXPECT_EQ(EncodeUtf8(u"a\u20ac", small, sizeof(small)), 1u);  // the euro sign does not fit
  EXPECT_STREQ(small, "a");
}

TEST(CodePages, OemAnsiAndWide) {
  // OEM 0x82 is e-acute, ANSI 0xE9; OEM 0x90 is E-acute.
  char text[8];
  ConvertOemToAnsi("\x82t\x82", text);
  EXPECT_STREQ(text, "\xE9t\xE9");
  ConvertAnsiToOem(text, text);
  EXPECT_STREQ(text, "\x82t\x82");
  EXPECT_STREQ(OemToAnsiStatic("\x81"), "\xFC");
  EXPECT_EQ(OemUpperChar(0x82), 0x90);
  EXPECT_EQ(OemUpperChar('a'), 'A');
  EXPECT_EQ(AnsiUpperChar(0xE9), 0xC9);
  EXPECT_EQ(AnsiUpperChar(0xF7), 0xF7);  // the division sign has no case

  WChar wide[8];
  ASSERT_TRUE(AnsiToWide("\x80x", wide, 8));
  EXPECT_EQ(wide[0], 0x20AC);
  char back[8];
  ASSERT_TRUE(WideToAnsi(wide, back, sizeof(back)));
  EXPECT_STREQ(back, "\x80x");
  EXPECT_FALSE(AnsiToWide("toolong", wide, 3));  // no room: false
  ASSERT_TRUE(OemToWide("\x82", wide, 8));
  EXPECT_EQ(wide[0], 0x00E9);
}

TEST(CodePages, LittleEndianUnits) {
  uint8_t bytes[8];
  memset(bytes, 0xEE, sizeof(bytes));
  WideToLeBytes(u"\u20acA", bytes, 4);
  const uint8_t expected[] = {0xAC, 0x20, 0x41, 0x00, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(memcmp(bytes, expected, sizeof(expected)), 0);
  WChar wide[4] = {9, 9, 9, 9};
  LeBytesToWide(bytes, wide, 4);
  EXPECT_EQ(wide[0], 0x20AC);
  EXPECT_EQ(wide[2], 0);
  EXPECT_EQ(wide[3], 9);  // stops after the zero unit
}

// A double-byte code page, simulated by marking lead bytes: a trail byte
// that looks like '\\' or '.' is never taken for one, and a lead byte just
// before the terminator never steps over it.
class DoubleByte : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = leadBytes;
    for (int i = 0x81; i <= 0x9F; i++) leadBytes.lead[i] = 1;
    leadBytes.dbcsActive = 1;
  }
  void TearDown() override { leadBytes = saved; }
  LeadByteTable saved;
};

TEST_F(DoubleByte, TrailBytesAreNotSeparators) {
  const char lone[] = "a\x81";
  EXPECT_EQ(NextCharPos(lone + 1), lone + 2);  // stops at the terminator
  const char path[] = "dir\\\x81\\name";     // 0x81 0x5C is one character
  EXPECT_STREQ(FindNamePart(path), "\x81\\name");
  const char* s = "\x81\\x\\";
  EXPECT_EQ(FindCharMb(s, '\\'), s + 3);
  EXPECT_EQ(FindLastCharMb(s, '\\'), s + 3);
  EXPECT_STREQ(FindLastChar("ab\x81\\"), "\x81\\");
  const char* ext = "x\x81.y";  // 0x81 0x2E is one character: no extension
  EXPECT_EQ(FindExtension(ext), nullptr);
}

}  // namespace
