// A scale entry with a huge number: the child places wrap like the module's
// 32-bit arithmetic instead of overflowing a signed product (the sanitizer
// build stops on that).
#include <gtest/gtest.h>

#include <string>

#include "ui/catalog.h"

TEST(CatalogScaleOverflow, HugePercentagesWrapTo32Bits) {
  std::string image = std::string("**") + "*messages***\r\n3478d231=\"99999999*4000000000\"\r\n";
  MessageCatalog catalog = {};
  ASSERT_TRUE(LoadCatalogFromBytes(&catalog, image.data(), image.size()));
  int w = 0, h = 0;
  ASSERT_TRUE(GetDialogScale(&catalog, "STARTDLG", &w, &h));
  FreeCatalog(&catalog);
  EXPECT_EQ(w, 99999999);
  ScaledPlace p = ScaleChildPlace(110, 53, 209, 72, 100, 40, 7, 25, w, h);
  // 100 * 99999999 = 9999999900 wraps to 1410065308.
  EXPECT_EQ(p.width, 1410065308 / 100);
  EXPECT_EQ(p.x, int(int32_t(uint32_t(7) * uint32_t(99999999))) / 100);
  EXPECT_EQ(p.height, int(int32_t(uint32_t(20) * uint32_t(h))) / 100);
}
