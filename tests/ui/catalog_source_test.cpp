// Messages files with readable names: the keys zetpack forms must be the
// ones the catalog looks up (checked by loading the result and translating),
// and every malformed line is refused with its number.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/catalog.h"
#include "ui/catalog_source.h"

namespace {

// Test sink that assembles the compiled lines into a loadable block. It starts with the marker
// line the loader searches for, and each Line call appends one CRLF-ended line, so the result can
// go straight to LoadCatalogFromBytes. Warnings are kept only as their line numbers.
struct Collect : CatalogSourceSink {
  std::string block = std::string("**") + "*messages***\r\n";
  std::vector<int> warnings;
  void Line(const char* text) override { block += std::string(text) + "\r\n"; }
  void Warning(int line, const char*) override { warnings.push_back(line); }
};

TEST(CatalogSource, ReadableEntriesTranslateAsTheirKeysSay) {
  // The source mixes a byte-order mark, ';' and '#' comments, leading blanks, and LF, CRLF and
  // lone CR line ends. It also has escaped \n and a translation with inner quotes. The whole file
  // must still compile.
  const std::string source =
      "\xEF\xBB\xBF; German\r\n"
      "string \"Close\" = \"Schlie\xdf" "en\"\n"
      "  string \"Errors encountered while performing the operation\\nLook at the information window for more "
      "details\" = \"Fehler\\nSiehe Protokoll\"\n"
      "dialog STARTDLG \"Orvex self-extracting archive\" = \"Selbstentpackendes \"Archiv\"\"\r"
      "dialog STARTDLG \"Install\"=\"Installieren\"\n"
      "# scale and layout\n"
      "scale STARTDLG = 120*100\n"
      "layout = \"RTL\"\n"
      "664abaa4=\"Fehler\"\n"  // a line with its key already formed (sError)
      "\n";
  Collect c;
  int line = -1;
  char reason[256];
  // On failure, the reason filled in by the compiler is printed with the assertion.
  ASSERT_TRUE(CompileCatalogSource(source.data(), source.size(), &c, &line, reason, sizeof reason)) << reason;
  MessageCatalog catalog = {};
  ASSERT_TRUE(LoadCatalogFromBytes(&catalog, c.block.data(), c.block.size()));
  auto tr = [&](const char* text, char kind, const char* context) {
    char out[1024];
    Translate(&catalog, text, kind, context, out, sizeof out);
    return std::string(out);
  };
  EXPECT_EQ(tr("Close", kCatalogKindString, nullptr), "Schlie\xdf" "en");
  EXPECT_EQ(tr("Errors encountered while performing the operation\nLook at the information window for more details",
               kCatalogKindString, nullptr),
            "Fehler\nSiehe Protokoll");
  EXPECT_EQ(tr("Orvex self-extracting archive", kCatalogKindDialog, "STARTDLG"), "Selbstentpackendes \"Archiv\"");
  EXPECT_EQ(tr("Install", kCatalogKindDialog, "STARTDLG"), "Installieren");
  // The same English text in another dialog forms another key, so it falls back to the English
  // text.
  EXPECT_EQ(tr("Install", kCatalogKindDialog, "LICENSEDLG"), "Install");
  // A line written as key=value passes through unchanged; 664abaa4 is the key the catalog forms
  // for the string "Error".
  EXPECT_EQ(tr("Error", kCatalogKindString, nullptr), "Fehler");
  int width = 0, height = 0;
  // The scale line must become the STARTDLG scale entry that GetDialogScale reads, giving 120 by
  // 100.
  EXPECT_TRUE(GetDialogScale(&catalog, "STARTDLG", &width, &height));
  EXPECT_EQ(width, 120);
  EXPECT_EQ(height, 100);
  EXPECT_TRUE(catalog.rightToLeft);
  // Every key here is lowercase or formed by the compiler, so nothing should warn.
  EXPECT_TRUE(c.warnings.empty());
  FreeCatalog(&catalog);
}

TEST(CatalogSource, MalformedLinesAreRefusedWithTheirNumber) {
  // Each case gives a malformed source, the line number the compiler must report and a fragment
  // its reason must contain. A CRLF counts as one line break and a lone CR as one. A scale number
  // too large to hold is refused like a non-number.
  struct Case {
    const char* source;
    int line;
    const char* words;
  } cases[] = {
      {"garbage here\n", 1, "a line is string"},
      {"; ok\r\nstring Close = \"Zu\"\r\n", 2, "English text is expected in double quotes"},
      {"string \"Close\" \"Zu\"\n", 1, "\"=\" is expected"},
      {"\n\nstring \"Close\" = Zu\n", 3, "translation is expected in double quotes"},
      {"string \"Close = \"Zu\"\n", 1, "\"=\" is expected"},
      {"string \"Close\n", 1, "no closing double quote"},
      {"string \"\" = \"x\"\n", 1, "English text is empty"},
      {"dialog \"Install\" = \"x\"\n", 1, "a dialog name"},
      {"scale STARTDLG = wide\n", 1, "WIDTH*HEIGHT"},
      {"scale STARTDLG = 120\n", 1, "WIDTH*HEIGHT"},
      {"scale STARTDLG = 1200000000000000000000000000000000000000000000000000000000000*100\n", 1, "WIDTH*HEIGHT"},
      {"layout = up\n", 1, "RTL or LTR"},
      {"28968711=Zu\n", 1, "must start with a double quote"},
      {"28968711=\"Zu\n", 1, "must end with a double quote"},
      {"string \"a\" = \"b\"\rstring \"c\" = \"d\"\rjunk\r", 3, "a line is string"},
      {"codepage = cyrillic\n", 1, "codepage takes a number"},
      {"codepage = 1251 1252\n", 1, "codepage takes a number"},
      {"codepage 1251\n", 1, "\"=\" is expected"},
  };
  for (const Case& k : cases) {
    Collect c;
    int line = 0;
    char reason[256];
    // The failing line number comes back through the out parameter, separately from the reason
    // text.
    EXPECT_FALSE(CompileCatalogSource(k.source, std::strlen(k.source), &c, &line, reason, sizeof reason)) << k.source;
    EXPECT_EQ(line, k.line) << k.source;
    EXPECT_NE(std::string(reason).find(k.words), std::string::npos) << k.source << " gave: " << reason;
  }
}

TEST(CatalogSource, AnUppercaseKeyIsAWarning) {
  const char source[] = "2896871A=\"Zu\"\n";
  Collect c;
  int line = 0;
  char reason[256];
  EXPECT_TRUE(CompileCatalogSource(source, sizeof source - 1, &c, &line, reason, sizeof reason));
  EXPECT_EQ(c.warnings, std::vector<int>{1});
}

// Every entry reaches the sink with what zetpack checks it by: the English
// text resolved, the translation as written between its quotes; a codepage
// line writes no catalog line.
TEST(CatalogSource, EntriesReachTheSink) {
  // Records each entry as "line what key context [english] [translation]", with "-" standing for a
  // null context or English text.
  struct Entries : Collect {
    std::vector<std::string> seen;
    void Entry(int line, What what, const char* key, const char* context, const char* english,
               const char* translation) override {
      seen.push_back(std::to_string(line) + " " + std::to_string(what) + " " + key + " " +
                     (context ? context : "-") + " [" + (english ? english : "-") + "] [" + translation + "]");
    }
  } c;
  const char source[] =
      "codepage = \"1251\"\n"
      "string \"Extracting \\\"%s\\\"\" = \"Entpacke \\\"%s\\\" %s\"\n"
      "dialog STARTDLG \"Install\" = \"Los\"\n"
      "664abaa4=\"Fehler\"\n";
  int line = 0;
  char reason[256];
  ASSERT_TRUE(CompileCatalogSource(source, sizeof source - 1, &c, &line, reason, sizeof reason)) << reason;
  char extracting[9], install[9];
  CatalogKey(kCatalogKindString, nullptr, "Extracting \"%s\"", extracting);
  CatalogKey(kCatalogKindDialog, "STARTDLG", "Install", install);
  // The codepage line arrives as What 5 with an empty key and its unquoted value. The string
  // entry's English is unescaped, while its translation keeps its backslashes as written. The
  // dialog entry carries its context, and the preformed key line (What 4) has no English text.
  EXPECT_EQ(c.seen, (std::vector<std::string>{
                        "1 5  - [-] [1251]",
                        std::string("2 0 ") + extracting + " - [Extracting \"%s\"] [Entpacke \\\"%s\\\" %s]",
                        std::string("3 1 ") + install + " STARTDLG [Install] [Los]",
                        "4 4 664abaa4 - [-] [Fehler]",
                    }));
  // The codepage value reaches only Entry; no catalog line contains it.
  EXPECT_EQ(c.block.find("1251"), std::string::npos);
}

}  // namespace
