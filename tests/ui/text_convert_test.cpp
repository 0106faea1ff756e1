// Plain text <-> HTML conversions of the description and license views.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/messages.h"
#include "ui/load_text.h"
#include "ui/text_convert.h"

namespace {

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

TEST(TextConvert, HasClosingTag) {
  struct Case {
    const char* text;
    bool closed;
  } cases[] = {
      {"a </b> c", true},
      {"a <b> c", false},
      {"</>", true},  // the nearest place for the ">"
      {"<//>", true},
      {"x</aaaaaaaaaaaaaaaaa>", true},   // ">" 19 bytes after "<"
      {"x</aaaaaaaaaaaaaaaaaa>", false},  // 20 bytes after: too far
      {"</", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasClosingTag(c.text), c.closed) << c.text;
}

TEST(TextConvert, TextToHtml) {
  struct Case {
    const char* text;
    std::string html;  // after the style block
  } cases[] = {
      {"a\r\n\r\nb", "a<br>b"},
      {"a\r\n\r\n\r\nb", "a<br><br>b"},
      {"a\r\nb", "a\r\nb"},
      {"a   b", "a &nbsp;&nbsp;b"},
      {"  x", " &nbsp;x"},
      {"end\r\n\r\n", "end<br>"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(6 * std::strlen(c.text) + 256);
    std::strcpy(buffer.data(), c.text);
    TextToHtml(buffer.data());
    EXPECT_EQ(std::string(buffer.data()), kStyle + c.html) << c.text;
  }
  // The worst case, all spaces, fills the promised room without overrunning.
  std::string spaces(1000, ' ');
  std::vector<char> buffer(6 * spaces.size() + 256);
  std::strcpy(buffer.data(), spaces.c_str());
  TextToHtml(buffer.data());
  EXPECT_EQ(std::strlen(buffer.data()), kStyle.size() + 1 + 999 * 6);
}

TEST(TextConvert, HtmlToText) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>one</p>two<br>three", "one\r\n\r\ntwo\r\nthree"},
      {"<b>a&amp;b</b>", "ab"},
      {"x<style>p{}</style>y</b>", "xy"},
      {"a\nb</b>", "a b"},
      {"a\r\nb</b>", "a b"},
      {"\nb</b>", " b"},
      {"a   b</b>", "a b"},
      {"a   b", "a b"},                  // spaces fold in plain text as well
      {"a\r\nb", "a\r\nb"},              // line breaks stay in plain text
      {"a & b</b>", "a & b"},            // no ";" within reach: kept
      {"x<style>never closed", "x"},
      {"tag <unclosed", "tag "},
      {"<BR>", "\r\n"},
      {"<ul><li>Press <b>Install</b> button.</li><br><br>", "Press Install button.\r\n\r\n"},
  };
  for (const Case& c : cases) {
    char* text = HtmlToText(c.html);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text) << c.html;
    MemFree(text);
  }
}

TEST(TextConvert, PlainTextSurvivesTheRoundTrip) {
  const char* plain = "Line one\r\n\r\nLine  two";
  std::vector<char> buffer(6 * std::strlen(plain) + 256);
  std::strcpy(buffer.data(), plain);
  TextToHtml(buffer.data());
  char* text = HtmlToText(buffer.data());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Line one\r\nLine two");  // the fallback of the HTML view
  MemFree(text);
}

TEST(LoadText, TableRotationAndCoreTexts) {
  EXPECT_STREQ(LoadText(125), "Close");
  EXPECT_STREQ(LoadText(101), "Extracting %s");
  EXPECT_STREQ(LoadText(122), "");  // no entry
  EXPECT_STREQ(LoadText(516), "");
  // Eight texts stay valid at once.
  const char* first = LoadText(100);
  for (int i = 0; i < 7; ++i) LoadText(126);
  EXPECT_STREQ(first, "Select destination folder");
  InstallCoreTextLookup();
  EXPECT_STREQ(CoreText(TextCannotOpen), "Cannot open %s");
  SetTextLookup(nullptr);
}

}  // namespace
