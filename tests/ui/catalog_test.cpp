// The message catalog: block search (stops at the archive marker), escape
// processing, keys, translations cut to their buffers, the scale entry and
// its integer arithmetic, the layout entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ui/catalog.h"

namespace {

const std::string kMarker = std::string("**") + "*messages***";
const std::string kArchive = std::string("Zet!\x1a\x07", 6);

struct Loaded {
  MessageCatalog catalog = {};
  explicit Loaded(const std::string& file) { LoadCatalogFromBytes(&catalog, file.data(), file.size()); }
  ~Loaded() { FreeCatalog(&catalog); }
  std::string Tr(const char* text, char kind = kCatalogKindString, const char* context = nullptr,
                 size_t size = 256) {
    char out[1024];
    Translate(&catalog, text, kind, context, out, size);
    return out;
  }
};

TEST(Catalog, KeysAreCrcOfKindContextAndText) {
  char key[9];
  CatalogKey(kCatalogKindString, nullptr, "Close", key);
  EXPECT_STREQ(key, "28968711");
  CatalogKey(kCatalogKindDialog, "STARTDLG", "", key);
  EXPECT_STREQ(key, "3478d231");
  CatalogKey(kCatalogKindDialog, "LTR", "LTR", key);
  EXPECT_STREQ(key, "50a17ae8");
}

TEST(Catalog, TranslatesFromABlockBeforeTheArchive) {
  std::string image(20000, 'x');
  image += kMarker + "\r\n28968711=\"Schlie\xdf" "en\"\r\n\r\n";
  image += "664abaa4=\"two\\nlines \\\"q\\\" \\\\ \\x\"\n";  // key of sError
  image += std::string(1, '\0') + kArchive + "28968711=\"later\"";
  Loaded l(image);
  ASSERT_NE(l.catalog.text, nullptr);
  EXPECT_FALSE(l.catalog.rightToLeft);
  EXPECT_EQ(l.Tr("Close"), "Schlie\xdf" "en");
  EXPECT_EQ(l.Tr("Error"), "two\nlines \"q\" \\ \\x");
  EXPECT_EQ(l.Tr("Cancel"), "Cancel");
  EXPECT_EQ(l.Tr("Close", kCatalogKindDialog, "STARTDLG"), "Close");  // another kind, another key
}

TEST(Catalog, BlocksThatAreNotUsed) {
  const std::string line = "\r\n28968711=\"Zu\"\r\n";
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"after the archive marker", std::string(100, 'x') + kArchive + std::string(100, 'y') + kMarker + line},
      {"beyond the 64 searched chunks", std::string(64 * 8192, 'x') + kMarker + line},
      {"no block", std::string(5000, 'x')},
      {"marker without its first star", std::string(100, 'x') + kMarker.substr(1) + line},
      {"a file shorter than 16 bytes", kMarker.substr(0, 15)},
  };
  for (const Case& c : cases) {
    Loaded l(c.image);
    EXPECT_EQ(l.catalog.text, nullptr) << c.what;
    EXPECT_EQ(l.Tr("Close"), "Close") << c.what;
  }
  // A block across the border of two chunks is still found.
  Loaded across(std::string(8192 - 5, 'x') + kMarker + line);
  EXPECT_EQ(across.Tr("Close"), "Zu");
}

// The same search on a file: chunks of 8192 bytes overlapping by 16, the
// archive marker ends it, 64 chunks at most, the block read from its marker.
TEST(Catalog, LoadsFromAFile) {
  const std::string line = "\r\n28968711=\"Zu\"\r\n";
  struct Case {
    const char* what;
    std::string image;
    const char* close;
  } cases[] = {
      {"block across two chunks", std::string(8192 - 5, 'x') + kMarker + line, "Zu"},
      {"block in the last searched chunk", std::string(63 * 8176, 'x') + kMarker + line, "Zu"},
      {"block beyond the searched chunks", std::string(64 * 8176 + 16, 'x') + kMarker + line, "Close"},
      {"block after the archive marker", std::string(9000, 'x') + kArchive + kMarker + line, "Close"},
      {"block ended by a 0 byte", kMarker + "\n" + std::string(1, '\0') + line, "Close"},
  };
  std::string path = ::testing::TempDir() + "zet_catalog_file.bin";
  for (const Case& c : cases) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.image.data(), 1, c.image.size(), f);
    std::fclose(f);
    MessageCatalog catalog = {};
    LoadCatalog(&catalog, path.c_str());
    char out[256];
    Translate(&catalog, "Close", kCatalogKindString, nullptr, out, sizeof(out));
    EXPECT_STREQ(out, c.close) << c.what;
    FreeCatalog(&catalog);
  }
  MessageCatalog missing = {};
  LoadCatalog(&missing, (path + ".none").c_str());
  EXPECT_EQ(missing.text, nullptr);
  std::remove(path.c_str());
}

TEST(Catalog, LineForms) {
  struct Case {
    const char* what;
    std::string line;
    std::string translation;
  } cases[] = {
      {"uppercase key", "2896871A=\"x\"", "Close"},
      {"the lowercase key", "28968711=\"ok\"", "ok"},
      {"blank before =", "28968711 =\"x\"", "Close"},
      {"no quote", "28968711=x", "Close"},
      {"inner quotes kept", "28968711=\"a \"b\" c\"", "a \"b\" c"},
      {"no closing quote keeps the form feed", "28968711=\"open\r\n", "open\f"},
      {"empty translation", "28968711=\"\"", ""},
  };
  for (const Case& c : cases) {
    Loaded l(kMarker + "\n" + c.line + "\n");
    EXPECT_EQ(l.Tr("Close"), c.translation) << c.what;
  }
  char key[9];
  CatalogKey(kCatalogKindString, nullptr, "Error", key);  // 664abaa4; written in uppercase:
  Loaded upper(kMarker + "\n664ABAA4=\"x\"\n");
  EXPECT_EQ(upper.Tr("Error"), "Error");
}

TEST(Catalog, TranslationsAreCutToTheirBuffer) {
  std::string long_text(2000, 'L');
  Loaded l(kMarker + "\n28968711=\"" + long_text + "\"\n");
  EXPECT_EQ(l.Tr("Close", kCatalogKindString, nullptr, 256), std::string(255, 'L'));
  EXPECT_EQ(l.Tr("Close", kCatalogKindString, nullptr, 1024), std::string(1023, 'L'));
  // The last line without a line break: at most 255 bytes.
  Loaded last(kMarker + "\n28968711=\"" + long_text);
  EXPECT_EQ(last.Tr("Close", kCatalogKindString, nullptr, 1024), std::string(255, 'L'));
  // Translating in place.
  char in_place[8] = "Close";
  Translate(&l.catalog, in_place, kCatalogKindString, nullptr, in_place, sizeof(in_place));
  EXPECT_STREQ(in_place, "LLLLLLL");
}

TEST(Catalog, ScaleAndLayoutEntries) {
  char scaleKey[9], layoutKey[9];
  CatalogKey(kCatalogKindDialog, "STARTDLG", "", scaleKey);
  CatalogKey(kCatalogKindDialog, "LTR", "LTR", layoutKey);
  Loaded l(kMarker + "\n" + scaleKey + "=\"120*100\"\n" + layoutKey + "=\"RTL\"\n");
  int w = 0, h = 0;
  EXPECT_TRUE(GetDialogScale(&l.catalog, "STARTDLG", &w, &h));
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 100);
  EXPECT_FALSE(GetDialogScale(&l.catalog, "LICENSEDLG", &w, &h));
  EXPECT_EQ(w, 100);
  EXPECT_TRUE(l.catalog.rightToLeft);
  Loaded noStar(kMarker + "\n" + scaleKey + "=\"150\"\n");
  EXPECT_FALSE(GetDialogScale(&noStar.catalog, "STARTDLG", &w, &h));
  Loaded digitsOnly(kMarker + "\n" + scaleKey + "=\"x*75\"\n");
  EXPECT_TRUE(GetDialogScale(&digitsOnly.catalog, "STARTDLG", &w, &h));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 75);

  // Child at (110,53)-(209,72) in a dialog at (100,40) with frames fw 7, fh 25.
  ScaledPlace p = ScaleChildPlace(110, 53, 209, 72, 100, 40, 7, 25, 120, 100);
  EXPECT_EQ(p.x, (110 - 100 - 3) * 120 / 100);  // fw / 2 truncates
  EXPECT_EQ(p.y, 53 - 40 - 25);
  EXPECT_EQ(p.width, 100 * 120 / 100);
  EXPECT_EQ(p.height, 20);
  // Negative offsets truncate towards zero, like the system's integer division.
  p = ScaleChildPlace(100, 40, 101, 41, 100, 40, 7, 25, 133, 133);
  EXPECT_EQ(p.x, -3 * 133 / 100);
  EXPECT_EQ(p.x, -3);
  EXPECT_EQ(p.y, -33);
}

TEST(Catalog, EscapesAndLineBreaks) {
  char text[] = "a\\nb\\rc\\td\\\"e\\\\f\\qg\r\nh\n\ni";
  int n = ProcessCatalogText(text, sizeof(text));
  EXPECT_EQ(std::string(text, n), "a\nb\rc\td\"e\\f\\qg\f\fh\f\fi");
  char tail[] = "end\\";
  EXPECT_EQ(ProcessCatalogText(tail, 4), 4);
  EXPECT_STREQ(tail, "end\\");
}

// A translation never decides which arguments a format reads: the
// conversions of translation and English text must agree in number, order
// and kind; flags, widths, precisions, %% and literal '%' read nothing.
TEST(Catalog, SameConversionsTable) {
  struct Case {
    const char* english;
    const char* translation;
    bool same;
  } cases[] = {
      {"Extracting %s", "Entpacke %s", true},
      {"Extracting %s", "%s wird entpackt", true},
      {"Extracting %s", "Entpacke %s nach %s", false},  // more
      {"Extracting from %s", "Entpacke", false},        // fewer
      {"Close", "Zu %s", false},                        // one where there was none
      {"Extracting %s", "Entpacke %d", false},          // another kind
      {"Extracting %s", "Entpacke %S", false},          // wide string
      {"Extracting %s", "Entpacke %ls", false},
      {"Extracting %s", "Entpacke %hs", true},          // h: still narrow
      {"%s", "%hS", false},                             // narrow to one formatter, wide to the other
      {"%d of %u", "%x/%X", true},                      // both 32-bit integers
      {"%d", "%I64d", false},
      {"%d", "%lld", false},
      {"%s", "%p", false},
      {"%d", "%c", true},
      {"Extracting %s", "Entpacke %-20.10s", true},     // flags, width, precision
      {"Extracting %s", "Entpacke %*s", false},         // * reads an int
      {"Extracting %s", "100%% Entpacke %s", true},
      {"Close", "100% fertig", true},                   // unknown conversion: written as it stands
      {"Close", "Zu 100%", true},                       // a '%' at the end
      {"Close", "Zu %f %n %q", true},                   // unsupported conversions read nothing
      {"A %s and %d", "%d and %s", false},              // order counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameConversions(c.english, std::strlen(c.english), c.translation, std::strlen(c.translation)), c.same)
        << c.english << " / " << c.translation;
  }
  // The length bounds the text: a conversion beyond it is not read.
  EXPECT_TRUE(SameConversions("x", 1, "ab%s", 2));
  std::string many;
  for (int i = 0; i < 100; ++i) many += "%s";
  EXPECT_FALSE(SameConversions(many.c_str(), many.size(), many.c_str(), many.size()));  // beyond the list's room
}

// The catalog side: a string translation that would read other arguments
// is not used (the English text is), so a translated "Extracting %s" can
// never make the installer read an argument it was not given.  Dialog
// texts are never formats and keep any translation.
TEST(Catalog, TranslationWithOtherConversionsIsNotUsed) {
  char extracting[9], from[9], close[9];
  CatalogKey(kCatalogKindString, nullptr, "Extracting %s", extracting);
  CatalogKey(kCatalogKindString, nullptr, "Extracting from %s", from);
  CatalogKey(kCatalogKindDialog, "STARTDLG", "Close", close);
  Loaded l(kMarker + "\n" + extracting + "=\"Entpacke %s nach %s\"\n" + from + "=\"Aus %s\"\n" + close +
           "=\"Zu %s\"\n");
  EXPECT_EQ(l.Tr("Extracting %s"), "Extracting %s");
  EXPECT_EQ(l.Tr("Extracting from %s"), "Aus %s");
  EXPECT_EQ(l.Tr("Close", kCatalogKindDialog, "STARTDLG"), "Zu %s");
  char in_place[256] = "Extracting %s";
  Translate(&l.catalog, in_place, kCatalogKindString, nullptr, in_place, sizeof(in_place));
  EXPECT_STREQ(in_place, "Extracting %s");
  // A translation cut to the buffer is judged as it is shown.
  Loaded cut(kMarker + "\n" + from + "=\"" + std::string(300, 'x') + " %s\"\n");
  EXPECT_EQ(cut.Tr("Extracting from %s"), "Extracting from %s");
}

}  // namespace
