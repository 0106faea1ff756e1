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
      {"<b>a&amp;b</b>", "a&b"},
      {"x<style>p{}</style>y</b>", "xy"},
      {"a\nb</b>", "a b"},
      {"a\r\nb</b>", "a b"},
      {"\nb</b>", " b"},
      {"a   b</b>", "a b"},
      {"a   b", "a b"},                  // spaces fold in plain text as well
      {"a\r\nb", "a\r\nb"},              // line breaks stay in plain text
      {"a & b</b>", "a & b"},            // no ";" within reach: kept
      {"x<style>never closed", "x<style>never closed"},  // no closing tag: plain text
      {"x<style>never closed</b>", "x"},
      {"tag <unclosed", "tag <unclosed"},  // plain text: kept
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

// The text box's fallback form keeps what a reader needs: the text in angle
// brackets of a plain license, entities as characters, and the lines of
// paragraphs, headings and list items.
TEST(TextConvert, FallbackKeepsTextAndLines) {
  struct Case {
    const char* text;
    const char* plain;
  } cases[] = {
      // Plain text: angle brackets, entities and paragraph breaks stay.
      {"If not, see <https://www.example.org/licenses/>.", "If not, see <https://www.example.org/licenses/>."},
      {"Copyright (C) <year>  <name of author>", "Copyright (C) <year> <name of author>"},
      {"Write to <a@b.org> &amp; wait", "Write to <a@b.org> &amp; wait"},
      {"One.\r\n\r\nTwo.", "One.\r\n\r\nTwo."},
      {"a<br>b", "a\r\nb"},
      // HTML: the common entities become characters (Windows-1252 here).
      {"&lt;a&gt; &quot;q&quot; x&nbsp;y &copy; 2025 &amp; Co</b>", "<a> \"q\" x y \xA9 2025 & Co"},
      {"&#65;&#x42;&#X43;&#8364;&#x1F600;</b>", "ABC\x80?"},
      {"&unknown; &#; &#xZ; kept</b>", " kept"},
      {"&#99999999999; x</b>", " x"},
      // HTML: headings, paragraphs and list items on lines of their own.
      {"<h1>Title</h1>Body text</b>", "Title\r\n\r\nBody text"},
      {"intro<p>first<p>second</b>", "intro\r\n\r\nfirst\r\n\r\nsecond"},
      {"<ul>\n<li>one</li>\n<li>two</li>\n</ul>after", "one\r\ntwo\r\nafter"},
      {"<p>a</p>\n<p>b</p>", "a\r\n\r\nb\r\n\r\n"},
      {"<div>x</div><div>y</div>", "x\r\ny\r\n"},
      {"<pre>p</pre><param>q</b>", "pq"},  // not "p", "li" or a heading
  };
  for (const Case& c : cases) {
    char* text = HtmlToText(c.text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.plain) << c.text;
    MemFree(text);
  }
  // Worst-case growth: a block tag per four bytes stays within the buffer
  // (checked under the sanitizers).
  char* text;
  std::string paragraphs = "</b>";
  for (int i = 0; i < 300; ++i) paragraphs += "x<p>";
  text = HtmlToText(paragraphs.c_str());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::strlen(text), 300u * 5);
  MemFree(text);
}

// The browser is given a plain text's angle brackets as text, its line
// breaks in <br> and <p> still as tags.
TEST(TextConvert, EscapePlainText) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"see <https://example.org/>.", "see &lt;https://example.org/>."},
      {"a<br>b<P>c <year>", "a<br>b<P>c &lt;year>"},
      {"<<", "&lt;&lt;"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char* escaped = EscapePlainText(c.text);
    ASSERT_NE(escaped, nullptr);
    EXPECT_STREQ(escaped, c.escaped) << c.text;
    MemFree(escaped);
  }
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
