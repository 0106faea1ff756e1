/*
 * Table-checks the mask matchers and the name list. MatchMask tests one name against one wildcard
 * mask, with a flag for case sensitivity. MatchNameToMask decides whether a stored path is
 * selected by a mask that may carry a folder part. NameList stores narrow names with optional wide
 * forms and hands them back through a cursor. Each failing row prints its mask and name.
 */
#include "base/masks.h"
#include <gtest/gtest.h>
#include "base/name_list.h"
#include "base/strings.h"

namespace {

TEST(MatchMask, Table) {
  struct {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "anything", true},   {"*", "", true},           {"*.*", "abc", true},     {"*.", "abc", true},
      {"*.", "abc.", true},      {"*.", "a.b", false},      {"abc.*", "abc", true},   {"*.txt", "a.b.txt", true},
      {"*.txt", "A.TXT", true},  {"*.txt", "a.txt.bak", false}, {"*.t?t", "x.txt", true}, {"?", "", false},
      {"**", "", false},         {"?", "a", true},          {"a?c", "abc", true},     {"a?c", "ac", false},
      {"abc.", "abc", true},     {"abc", "abcd", false},    {"*b*", "abc", true},     {"*.txt", "txt", false},
      {"*x", "abx", true},       {"a*.t*", "ab.tar", true}, {"\xE9*", "\xC9t\xE9", true},
  };
  // False means case-insensitive, so A.TXT matches *.txt and the Latin-1 pair of é and É folds
  // too. "*." takes a name with no extension, "?" needs exactly one character, and "**" does not
  // match an empty name.
  for (auto& c : cases) EXPECT_EQ(MatchMask(c.mask, c.name, false), c.matches) << c.mask << " / " << c.name;
  // With true, case counts, so only the upper-case mask matches A.TXT.
  EXPECT_FALSE(MatchMask("*.txt", "A.TXT", true));
  EXPECT_TRUE(MatchMask("*.TXT", "A.TXT", true));
  EXPECT_FALSE(MatchMask("abc", "ABC", true));
}

TEST(MatchNameToMask, Table) {
  struct {
    const char* mask;
    const char* path;
    bool selected;
  } cases[] = {
      {"*", "dir\\file", true},
      {"*", "file", true},
      {"*", "__ZET_tmp", false},
      {"*", "dir\\__zet_x", false},
      {"dir", "dir\\a\\b", true},
      {"DIR", "dir/a", true},
      {"dir", "dirt\\a", false},
      {"dir\\*.txt", "dir\\sub\\a.txt", true},
      {"dir\\*.txt", "other\\a.txt", false},
      {"dir\\a.txt", "dir\\sub\\a.txt", false},
      {"dir\\a.txt", "dir\\a.txt", true},
      {"dir\\", "dir\\file", true},
      {"d?r\\*.txt", "dir\\a.txt", true},
      {"*.txt", "x\\y.txt", true},
      {"*.txt", "x\\y.doc", false},
  };
  for (auto& c : cases) EXPECT_EQ(MatchNameToMask(c.mask, c.path), c.selected) << c.mask << " / " << c.path;
}

TEST(NameList, NamesWithAndWithoutWideForms) {
  NameList list;
  // Add returns 0, 2, 4 for one-letter names: each name takes its byte plus a terminator.
  EXPECT_EQ(list.Add("a", u"A-wide"), 0u);
  EXPECT_EQ(list.Add("b", nullptr), 2u);
  EXPECT_EQ(list.Add("c", u"C-wide"), 4u);
  list.Add("d", u"");  // an empty wide form counts as none
  EXPECT_EQ(list.Count(), 4u);
  for (int pass = 0; pass < 2; pass++) {
    list.Rewind();
    const char* name;
    const WChar* wide;
    ASSERT_TRUE(list.Next(&name, &wide));
    EXPECT_STREQ(name, "a");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(WStrEqual(wide, u"A-wide"), 0);
    ASSERT_TRUE(list.Next(&name, &wide));
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(wide, nullptr);
    // A null wide pointer still advances the wide cursor, so the next call pairs d with its own
    // missing wide form, not with C-wide.
    ASSERT_TRUE(list.Next(&name, nullptr));  // no wide request still moves the wide cursor
    EXPECT_STREQ(name, "c");
    ASSERT_TRUE(list.Next(&name, &wide));
    EXPECT_STREQ(name, "d");
    EXPECT_EQ(wide, nullptr);
    EXPECT_FALSE(list.Next(&name, &wide));
    EXPECT_EQ(name, nullptr);
  }
  list.Rewind();
  char buffer[4];
  WChar wideBuffer[4];
  // The bound of 4 units includes the terminator, so A-wide is cut to A-w.
  ASSERT_TRUE(list.NextCopy(buffer, wideBuffer, 4));
  EXPECT_STREQ(buffer, "a");
  EXPECT_EQ(WStrEqual(wideBuffer, u"A-w"), 0);  // bounded and terminated
  ASSERT_TRUE(list.NextCopy(buffer, wideBuffer, 4));
  EXPECT_EQ(wideBuffer[0], 0);  // no wide form: empty
  EXPECT_FALSE(list.NextCopy(nullptr, nullptr, 4));
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  // After Clear the list is empty, so NextCopy fails at once.
  EXPECT_FALSE(list.NextCopy(buffer, nullptr, 4));
}

}  // namespace
