// Random and mutated blocks through the catalog: loading and translating
// never read or write outside their buffers (run under the sanitizers), and
// every translation stays within its buffer and terminated.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "ui/catalog.h"

namespace {

TEST(CatalogGarbage, RandomBlocksTranslateSafely) {
  std::mt19937 random(1234);
  const std::string marker = std::string("**") + "*messages***";
  const char* alphabet = "0123456789abcdefABCDEF=\"\\nrt\r\n\f *$x";
  const size_t alphabetSize = std::strlen(alphabet);
  char key[9];
  CatalogKey(kCatalogKindString, nullptr, "Close", key);
  for (int round = 0; round < 300; ++round) {
    std::string block = marker;
    int lines = static_cast<int>(random() % 20);
    for (int l = 0; l < lines; ++l) {
      if (random() % 3 == 0) block += std::string(key) + "=\"";
      int n = static_cast<int>(random() % 400);
      for (int i = 0; i < n; ++i) block += alphabet[random() % alphabetSize];
      if (random() % 2) block += "\r\n";
    }
    if (random() % 4 == 0) block.resize(random() % (block.size() + 1));
    MessageCatalog catalog = {};
    LoadCatalogFromBytes(&catalog, block.data(), block.size());
    for (size_t size : {1u, 2u, 9u, 256u}) {
      char out[300];
      std::memset(out, 'Z', sizeof(out));
      Translate(&catalog, "Close", kCatalogKindString, nullptr, out, size);
      EXPECT_LT(std::strlen(out), size);
      EXPECT_EQ(out[size], 'Z');  // nothing written beyond the buffer
    }
    int w = 0, h = 0;
    GetDialogScale(&catalog, "STARTDLG", &w, &h);
    FreeCatalog(&catalog);
  }
}

}  // namespace
