/*
 * Checks the byte and UTF-16 string helpers. These are a bounded printf-style formatter, copying
 * and appending with and without bounds, searching, comparing with and without case, decimal
 * parsing, character classes, and memory moves over overlapping ranges. Results are turned into
 * std::string so the expected text shows on failure.
 */
#include "base/strings.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

// Wraps FormatStringV with a buffer of FormatBufferSize, the size the formatter writes within.
std::string Format(const char* format, ...) {
  char buffer[FormatBufferSize];
  va_list args;
  va_start(args, format);
  FormatStringV(buffer, format, args);
  va_end(args);
  return buffer;
}

TEST(FormatString, ConversionsFlagsAndWidths) {
  EXPECT_EQ(Format("Extracting %s", "a\\b.txt"), "Extracting a\\b.txt");
  EXPECT_EQ(Format("%d|%i|%u", -42, 7, 4000000000u), "-42|7|4000000000");
  // %08x pads 0x3926 to eight digits, and %#x adds the 0x prefix.
  EXPECT_EQ(Format("%x|%X|%08x|%#x", 0xbeefu, 0xbeefu, 0x3926u, 255u), "beef|BEEF|00003926|0xff");
  // Zero padding goes after the sign: -12 at width 5 gives "-0012".
  EXPECT_EQ(Format("[%5d][%-5d][%05d]", -12, 12, -12), "[  -12][12   ][-0012]");
  EXPECT_EQ(Format("[%6s][%-6s][%.2s]", "ab", "ab", "abcdef"), "[    ab][ab    ][ab]");
  EXPECT_EQ(Format("%c%c%%", 'o', 'k'), "ok%");
  EXPECT_EQ(Format("%lu %ld %hd", 5ul, -5l, 3), "5 -5 3");
  // %I64 and %ll both read 64-bit arguments; 1 << 40 is 1099511627776.
  EXPECT_EQ(Format("%I64u %lld %I64x", uint64_t(1) << 40, -(int64_t(1) << 33), uint64_t(0xABCDEF012345ull)),
            "1099511627776 -8589934592 abcdef012345");
  // A null %s prints "(null)", and %S reads a UTF-16 string.
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(Format("%S", u"wide"), "wide");
  EXPECT_EQ(Format("%.3d", 7), "007");
  EXPECT_EQ(Format("%*d", 4, 9), "   9");
}

TEST(FormatString, OutputIsCutAtTheBufferSize) {
  std::string big(3000, 'x');
  char buffer[FormatBufferSize + 16];
  memset(buffer, 'G', sizeof(buffer));
  // The text is cut to FormatBufferSize - 1 characters plus a terminator, and the return is the
  // count written, not the length the full text would need.
  int n = FormatString(buffer, "%s%s", big.c_str(), "tail");
  EXPECT_EQ(n, FormatBufferSize - 1);
  EXPECT_EQ(buffer[FormatBufferSize - 1], 0);
  EXPECT_EQ(buffer[FormatBufferSize], 'G');  // nothing written past the buffer
  char small[8];
  // small holds 7 characters, so "abcdef-" fits and 12345 is dropped; the return is 7.
  EXPECT_EQ(FormatStringN(small, sizeof(small), "%s-%d", "abcdef", 12345), 7);
  EXPECT_STREQ(small, "abcdef-");
}

TEST(ByteStrings, CopyCompareSearch) {
  char buffer[8];
  memset(buffer, 'Z', sizeof(buffer));
  StrCopyN(buffer, "abcdef", 3);  // no terminator of its own
  EXPECT_EQ(std::string(buffer, 4), "abcZ");
  memset(buffer, 'Z', sizeof(buffer));
  StrCopyN(buffer, "ab", 6);  // stops after the terminator, no padding
  EXPECT_EQ(buffer[2], 0);
  EXPECT_EQ(buffer[3], 'Z');
  // A bounded copy keeps size - 1 = 7 characters and always ends with a terminator.
  StrCopyBounded(buffer, "0123456789", sizeof(buffer));
  EXPECT_STREQ(buffer, "0123456");
  StrCopyBounded(buffer, "ab", sizeof(buffer));
  // The append fills only the room left: "ab" plus 5 of "cdefghij".
  StrAppendBounded(buffer, "cdefghij", sizeof(buffer));
  EXPECT_STREQ(buffer, "abcdefg");

  const char* s = "a.b.c";
  EXPECT_EQ(StrFindChar(s, '.'), s + 1);
  EXPECT_EQ(StrFindLastChar(s, '.'), s + 3);
  EXPECT_EQ(StrFindChar(s, 'x'), nullptr);
  const char* wild = "name?*";
  EXPECT_EQ(StrFindAnyOf(wild, "*?"), wild + 4);
  EXPECT_EQ(StrFindAnyOf("plain", "*?"), nullptr);
  EXPECT_EQ(StrEqual("abc", "abc"), 0);
  // A mismatch gives -1, not the difference of the bytes.
  EXPECT_EQ(StrEqual("abc", "abd"), -1);
  EXPECT_EQ(StrEqualN("abcX", "abcY", 3), 0);
  EXPECT_EQ(StrEqualNoCase("ReadMe.TXT", "readme.txt"), 0);
  EXPECT_EQ(StrEqualNoCase("\xC9t\xE9", "\xE9T\xC9"), 0);  // Latin-1 letters fold too
  EXPECT_LT(StrEqualNoCase("abc", "abd"), 0);
  EXPECT_GT(StrEqualNoCase("abd", "ABC"), 0);
  EXPECT_EQ(StrEqualNoCaseN("__ZET_tmp", "__zet_", 6), 0);
}

TEST(ByteStrings, NumbersAndClasses) {
  // Only leading digits are read; a leading space or sign gives 0.
  EXPECT_EQ(ParseDecimal("123abc"), 123u);
  EXPECT_EQ(ParseDecimal(" 12"), 0u);
  EXPECT_EQ(ParseDecimal("-5"), 0u);
  EXPECT_EQ(ParseDecimalW(u"42;"), 42u);
  EXPECT_TRUE(IsPlainAscii("Hello ~"));
  EXPECT_FALSE(IsPlainAscii("tab\t"));
  EXPECT_FALSE(IsPlainAscii("caf\xE9"));
  EXPECT_TRUE(IsPlainAsciiW(u"abc"));
  EXPECT_FALSE(IsPlainAsciiW(u"\u00e9"));
}

TEST(Memory, MoveHandlesOverlapBothWays) {
  char a[] = "0123456789";
  // Moving 01234 two places up over itself must copy from the end to give 0101234789.
  MemMove(a + 2, a, 5);
  EXPECT_STREQ(a, "0101234789");
  char b[] = "0123456789";
  // Moving two places down must copy from the start.
  MemMove(b, b + 2, 5);
  EXPECT_STREQ(b, "2345656789");
  EXPECT_EQ(MemEqual("abc", "abd", 2), 0);
  EXPECT_EQ(MemEqual("abc", "abd", 3), -1);
}

TEST(WideStrings, Primitives) {
  WChar buffer[8];
  WStrCopy(buffer, u"ab;c");
  EXPECT_EQ(WStrLength(buffer), 4u);
  EXPECT_EQ(WStrFindLastChar(buffer, ';'), buffer + 2);
  EXPECT_EQ(WStrFindAnyOf(buffer, u"*?"), nullptr);
  // A bound of 8 units keeps 7 plus the terminator, so "hij" is cut to "h".
  WStrAppendBounded(buffer, u"defghij", 8);
  EXPECT_EQ(WStrEqual(buffer, u"ab;cdef"), 0);
  // EmptyIfNull turns null into an empty string.
  EXPECT_EQ(EmptyIfNull(nullptr)[0], 0);
}

}  // namespace
