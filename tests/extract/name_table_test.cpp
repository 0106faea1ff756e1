// The table of produced names: a name Windows folds into an earlier one
// gives that earlier name back, also after the table has grown many times.
#include <gtest/gtest.h>

#include <string>

#include "extract/name_table.h"

namespace {

const WChar* U(const std::u16string& s) { return reinterpret_cast<const WChar*>(s.c_str()); }

TEST(FoldedNamesTest, FoldedNamesFindTheirFirstFormAfterGrowth) {
  FoldedNames table;
  const int count = 3000;
  for (int i = 0; i < count; i++) {
    std::u16string name = u"dir\\file";
    for (char c : std::to_string(i)) name += char16_t(c);
    EXPECT_EQ(nullptr, table.Add(U(name + u".txt")));
  }
  for (int i = 0; i < count; i += 7) {
    std::u16string digits;
    for (char c : std::to_string(i)) digits += char16_t(c);
    // The same name again is no clash; another spelling of it is.
    EXPECT_EQ(nullptr, table.Add(U(u"dir\\file" + digits + u".txt")));
    const WChar* earlier = table.Add(U(u"DIR/File" + digits + u".TXT."));
    ASSERT_NE(nullptr, earlier);
    EXPECT_EQ(u"dir\\file" + digits + u".txt", std::u16string(reinterpret_cast<const char16_t*>(earlier)));
  }
  EXPECT_EQ(nullptr, table.Add(U(u"dir\\file.txt")));
}

}  // namespace
