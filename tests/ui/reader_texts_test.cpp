// The reader's and the extraction's texts beyond the classic table (a
// volume of another set, links, control characters, device names and names
// Windows takes for one, a file overwritten in place) are in the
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
  const int ids[] = {MsgWrongVolume, MsgPathThroughLink, MsgLinkNotMade,  MsgLinkOutside,
                     MsgLinkInvalid, MsgControlCharacters, MsgDeviceName, MsgColonInName,
                     MsgSameFile,    MsgShortNameTaken,  MsgOverwrittenInPlace};
  const int count = sizeof(ids) / sizeof(ids[0]);
  std::string block = std::string("**") + "*messages***\n";
  std::string english[count];
  std::string translated[count];
  for (int i = 0; i < count; ++i) {
    english[i] = ReaderText(ids[i]);  // no lookup installed: the built-in text
    char table[kLoadTextSize];
    LoadStringTableText(ids[i], table, sizeof(table));
    EXPECT_EQ(english[i], table) << ids[i];
    char key[9];
    CatalogKey(kCatalogKindString, nullptr, english[i].c_str(), key);
    // A translation keeps the English text's conversions, else it is not used.
    translated[i] = "T" + std::to_string(ids[i]);
    for (size_t at = english[i].find("%s"); at != std::string::npos; at = english[i].find("%s", at + 2))
      translated[i] += " %s";
    block += std::string(key) + "=\"" + translated[i] + "\"\n";
  }
  ASSERT_TRUE(LoadCatalogFromBytes(&messageCatalog, block.data(), block.size()));
  InstallCoreTextLookup();
  for (int i = 0; i < count; ++i) EXPECT_EQ(std::string(ReaderText(ids[i])), translated[i]) << ids[i];
  SetTextLookup(nullptr);
  FreeCatalog(&messageCatalog);
}

}  // namespace
