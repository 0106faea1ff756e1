// Arbitrary texts through the conversions of the description view: nothing
// is written outside the promised room (run under the sanitizers), and the
// plain form is at most twice as long as its input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"
#include "ui/text_convert.h"

namespace {

TEST(TextConvertGarbage, ArbitraryTextsStayInBounds) {
  static const char* const kPieces[] = {"<", ">", "/", "</p>", "<br>", "<style>", "</style>", "&",
                                        ";", "&amp;", " ", "  ", "\r\n", "\r\n\r\n", "\n", "b", "P", "<p>", "<li>", "</h2>", "<div>", "&#169;", "&lt;"};
  std::mt19937 random(777);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int pieces = static_cast<int>(random() % 120);
    for (int i = 0; i < pieces; ++i) {
      if (random() % 6 == 0) text += static_cast<char>(1 + random() % 255);
      else text += kPieces[random() % (sizeof(kPieces) / sizeof(kPieces[0]))];
    }
    char* plain = HtmlToText(text.c_str());
    ASSERT_NE(plain, nullptr);
    EXPECT_LE(std::strlen(plain), 2 * text.size());
    MemFree(plain);
    // The exact room the caller promises, so a sanitizer sees any overrun.
    char* buffer = static_cast<char*>(MemAlloc(6 * text.size() + 256));
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    TextToHtml(buffer);
    EXPECT_LT(std::strlen(buffer), 6 * text.size() + 256);
    MemFree(buffer);
  }
}

}  // namespace
