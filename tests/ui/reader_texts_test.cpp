// The reader's and the extraction's texts beyond the classic table (a
// volume of another set, links, control characters in names) are in the
// module's string table and pass through the message catalog like every
// other text.
#include <gtest/gtest.h>

#include <string>

#include "archive/texts.h"
#include "base/messages.h"
#include "ui/catalog.h"
#include "ui/load_text.h"

namespace {

TEST(ReaderTexts, StringTableAndCatalog) {
  const int ids[] = {MsgWrongVolume,   MsgPathThroughLink, MsgLinkNotMade,
                     MsgLinkOutside,   MsgLinkInvalid,     MsgControlCharacters};
  std::string block = std::string("**") + "*messages***\n";
  std::string english[6];
  std::string translated[6];
  for (int i = 0; i < 6; ++i) {
    english[i] = ReaderText(ids[i]);  // no lookup installed: the built-in text
    char table[kLoadTextSize];
    LoadStringTableText(ids[i], table, sizeof(table));
    EXPECT_EQ(english[i], table) << ids[i];
    char key[9];
    CatalogKey(kCatalogKindString, nullptr, english[i].c_str(), key);
    // A translation keeps the English text's conversions, else it is not used.
    bool takesName = english[i].find("%s") != std::string::npos;
    translated[i] = "T" + std::to_string(ids[i]) + (takesName ? " %s" : "");
    block += std::string(key) + "=\"" + translated[i] + "\"\n";
  }
  ASSERT_TRUE(LoadCatalogFromBytes(&messageCatalog, block.data(), block.size()));
  InstallCoreTextLookup();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(std::string(ReaderText(ids[i])), translated[i]) << ids[i];
  SetTextLookup(nullptr);
  FreeCatalog(&messageCatalog);
}

}  // namespace
