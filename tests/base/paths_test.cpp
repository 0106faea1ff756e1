#include "base/paths.h"
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include "base/code_page.h"
#include "base/strings.h"

namespace {

// Widens byte by byte, which gives the true UTF-16 form only for ASCII; the tables that use it
// keep to ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(Paths, NamePartAndExtension) {
  struct {
    const char* path;
    const char* name;
  } names[] = {{"C:file", "file"}, {"dir/sub\\file", "file"}, {"", ""}, {"\\", ""}, {"plain", "plain"},
               {"C:\\", ""},       {"a:", ""}};
  for (auto& c : names) {
    // A drive prefix counts as folder part, so "C:file" names "file" and "a:" has an empty name.
    EXPECT_STREQ(FindNamePart(c.path), c.name) << c.path;
    std::u16string w = Wide(c.path);
    EXPECT_EQ(std::u16string(FindNamePartW(w.c_str())), Wide(c.name)) << c.path;
  }
  const char* p = "a.tar.gz";
  // The extension starts at the last dot of the name part: in a.tar.gz that is offset 5, ".gz". A
  // dot in a folder does not count; a leading dot of the name does.
  EXPECT_EQ(FindExtension(p), p + 5);
  EXPECT_EQ(FindExtension("dir.d\\name"), nullptr);
  const char* hidden = "x\\.profile";
  EXPECT_EQ(FindExtension(hidden), hidden + 2);
  EXPECT_TRUE(HasExtension("setup.EXE", "exe"));
  EXPECT_FALSE(HasExtension("setup.exe.bak", "exe"));
  // "exe" alone has no dot, so it has no extension.
  EXPECT_FALSE(HasExtension("exe", "exe"));
  EXPECT_STREQ(FindLastChar("abc"), "c");
  EXPECT_STREQ(FindLastChar(""), "");
  EXPECT_TRUE(ContainsWildcards("a*", nullptr));
  // A non-empty wide form decides alone; an empty one, as in the next check, falls back to the
  // narrow form.
  EXPECT_FALSE(ContainsWildcards("a*", u"plain"));  // the wide form decides when present
  EXPECT_TRUE(ContainsWildcards("plain", u"a?"));
  EXPECT_TRUE(ContainsWildcards("a?", u""));
  EXPECT_FALSE(ContainsWildcards(nullptr, nullptr));
}

TEST(Paths, FolderPartAndCutNamePart) {
  char folder[MaxNameSize];
  // The folder part keeps its trailing separator; a bare name has an empty folder part.
  CopyFolderPart("dir\\sub\\file.txt", folder);
  EXPECT_STREQ(folder, "dir\\sub\\");
  CopyFolderPart("file", folder);
  EXPECT_STREQ(folder, "");
  struct {
    const char* path;
    const char* cut;
  } cases[] = {{"\\name", "\\"}, {"C:\\name", "C:\\"}, {"C:name", "C:"}, {"a\\b", "a"}, {"name", ""},
               {"C:\\dir\\name", "C:\\dir"}, {"/x/y/z", "/x/y"}};
  // CutNamePart drops the name and the separator before it, but a root separator stays. So "\name"
  // gives "\", "C:\name" gives "C:\", "C:name" gives "C:" and "/x/y/z" gives "/x/y".
  for (auto& c : cases) {
    char path[MaxNameSize];
    StrCopy(path, c.path);
    CutNamePart(path);
    EXPECT_STREQ(path, c.cut) << c.path;
  }
}

TEST(Paths, StripUnsafePrefix) {
  struct {
    const char* path;
    const char* safe;
  } cases[] = {
      {"C:\\x\\y", "x\\y"},
      {"\\\\server\\share\\x", "x"},
      {"..\\..\\x", "x"},
      {"a\\..\\..\\b", "b"},
      {"./x", "x"},
      {"...", "..."},
      {"..", ""},
      {"\\\\server", "server"},
      {"/etc/passwd", "etc/passwd"},
      {"dir\\file", "dir\\file"},
      {"C:..\\x", "x"},
      {"c:/d:/x", "x"},
      {"a/b/..", ""},          // a trailing ".." component goes with what precedes it
      {"a\\.. ", ""},          // as does one the system would trim to ".."
      {"..\\", ""},
      {"a..b\\c..", "a..b\\c.."},  // dots inside names are names
      {".hidden", ".hidden"},      // a leading dot without a separator stays
  };
  // Each case runs three ways: the returned string with no output buffer, a copy into a buffer,
  // and the wide form. Drives, \\server parts, leading separators, and any ".." component together
  // with everything before it are dropped, while "..." stays as a plain name.
  for (auto& c : cases) {
    EXPECT_STREQ(StripUnsafePrefix(c.path, nullptr), c.safe) << c.path;
    char out[MaxNameSize];
    StripUnsafePrefix(c.path, out);
    EXPECT_STREQ(out, c.safe) << c.path;
    std::u16string w = Wide(c.path);
    WChar wout[MaxNameSize];
    StripUnsafePrefixW(w.c_str(), wout);
    EXPECT_EQ(std::u16string(wout), Wide(c.safe)) << c.path;
  }
  // In place, and bounded to MaxNameSize - 1 units.
  char inPlace[MaxNameSize] = "C:\\\\..\\x";
  // The same buffer is both input and output.
  StripUnsafePrefix(inPlace, inPlace);
  EXPECT_STREQ(inPlace, "x");
  std::string longPath = "\\" + std::string(3000, 'n');
  char out[MaxNameSize];
  StripUnsafePrefix(longPath.c_str(), out);
  // One separator plus 3000 letters leaves 3000 units, cut to MaxNameSize - 1.
  EXPECT_EQ(strlen(out), size_t(MaxNameSize - 1));
}

// Whatever a stored name holds, what remains is relative and has no ".."
// component, so joined to a destination it stays inside it.
TEST(Paths, StrippedNamesNeverLeaveTheDestination) {
  // Dots fill three of the nine slots so ".." components come up often, and spaces test names the
  // system would trim to "..".
  const char alphabet[] = {'.', '.', '.', '\\', '/', ':', 'a', 'C', ' '};
  // A fixed seed keeps the 20000 names the same on every run.
  std::mt19937 random(11);
  for (int round = 0; round < 20000; round++) {
    std::string name;
    int length = int(random() % 12);
    for (int i = 0; i < length; i++) name += alphabet[random() % sizeof(alphabet)];
    std::u16string w = Wide(name);
    WChar wide[MaxNameSize];
    char narrow[MaxNameSize];
    StripUnsafePrefix(name.c_str(), narrow);
    StripUnsafePrefixW(w.c_str(), wide);
    std::string results[2] = {narrow, std::string(wide, wide + WStrLength(wide))};
    for (const std::string& safe : results) {
      // No leading separator and no drive colon in second place, so the result is relative.
      ASSERT_FALSE(!safe.empty() && IsSeparator(safe[0])) << name;
      ASSERT_FALSE(safe.size() >= 2 && safe[1] == ':') << name;
      size_t start = 0;
      // The test uses <= so the last component is checked too, even an empty one after a trailing
      // separator; start = end + 1 then steps past the end.
      while (start <= safe.size()) {
        size_t end = safe.find_first_of("\\/", start);
        if (end == std::string::npos) end = safe.size();
        std::string component = safe.substr(start, end - start);
        while (!component.empty() && component.back() == ' ') component.pop_back();
        ASSERT_NE(component, "..") << "'" << name << "' -> '" << safe << "'";
        start = end + 1;
      }
    }
  }
}

TEST(Paths, CreatableAndSanitizedNames) {
  struct {
    const char* name;
    bool creatable;
  } cases[] = {{"file.txt", true}, {"", false},       {"C:\\x", true},  {"a:b", true},  {"ab:c", false},
               {"x\ty", false},    {"what?", false},  {"a<b", false},   {"q\"", false}, {"p|q", false}};
  // A colon is allowed only as a drive in second place ("a:b" yes, "ab:c" no). Empty names,
  // control characters, ?, <, " and | are refused.
  for (auto& c : cases) EXPECT_EQ(IsCreatableName(c.name), c.creatable) << c.name;

  char name[32];
  StrCopy(name, "C:a:b?");
  // With true the drive colon stays but the later colon and ? become _.
  SanitizeName(name, true);
  EXPECT_STREQ(name, "C:a_b_");
  StrCopy(name, "a<b*\x01");
  // With false only the * is replaced here; the later call with true also replaces < and the
  // control byte.
  SanitizeName(name, false);
  EXPECT_STREQ(name, "a<b_\x01");
  SanitizeName(name, true);
  EXPECT_STREQ(name, "a_b__");
}

TEST(Paths, ForwardToBackslashes) {
  char source[] = "a/b/c";
  char destination[16];
  // The result goes to destination and the source is left as it was.
  EXPECT_STREQ(ForwardToBackslashes(source, destination, sizeof(destination)), "a\\b\\c");
  EXPECT_STREQ(source, "a/b/c");
  char small[5];
  // "a\b\c" needs 6 bytes with its terminator but small has 5, so the result is empty rather than
  // cut.
  EXPECT_STREQ(ForwardToBackslashes(source, small, sizeof(small)), "");  // too small: empty
  // A null destination converts the source in place.
  EXPECT_STREQ(ForwardToBackslashes(source, nullptr, 0), "a\\b\\c");   // in place
}

TEST(Paths, RootsAndDrives) {
  struct {
    const char* path;
    const char* root;
  } cases[] = {{"d:\\x", "d:\\"},
               {"\\\\srv\\share\\x", "\\\\srv\\share\\"},
               {"\\\\srv\\share", "\\\\srv\\share"},
               {"\\\\srv", ""},
               {"x\\y", ""},
               {"1:\\x", ""}};
  // The root is a drive with its separator, or \\server\share with a separator when one follows. A
  // server without a share, a relative path, or a digit before the colon gives an empty root.
  for (auto& c : cases) {
    char root[MaxNameSize];
    ExtractRoot(c.path, root);
    EXPECT_STREQ(root, c.root) << c.path;
  }
  EXPECT_TRUE(StartsWithDriveLetter("c:"));
  EXPECT_FALSE(StartsWithDriveLetter("c"));
  EXPECT_FALSE(StartsWithDriveLetter(""));
}

TEST(Paths, VersionSuffix) {
  char name[32] = "a.txt;12";
  // A numeric suffix after ';' is returned and cut off the name; the non-numeric ";x" below leaves
  // the name unchanged and gives 0.
  EXPECT_EQ(SplitVersionSuffix(name, nullptr, true), 12u);
  EXPECT_STREQ(name, "a.txt");
  char other[32] = "a.txt;x";
  EXPECT_EQ(SplitVersionSuffix(other, nullptr, false), 0u);
  EXPECT_STREQ(other, "a.txt;x");
  char narrow[32] = "b;x";
  WChar wide[32];
  WStrCopy(wide, u"b;7");
  // The narrow ";x" has no number but the wide ";7" does, so 7 is returned and both forms are cut
  // at ';'.
  EXPECT_EQ(SplitVersionSuffix(narrow, wide, true), 7u);  // the wide number when the narrow has none
  EXPECT_STREQ(narrow, "b");
  EXPECT_EQ(WStrEqual(wide, u"b"), 0);
}

TEST(Paths, JoinPath) {
  char out[MaxNameSize];
  EXPECT_TRUE(JoinPath("dest", "a\\b", out));
  EXPECT_STREQ(out, "dest\\a\\b");
  // A destination already ending in a separator gets none added, and an empty destination gives
  // the name alone; otherwise a backslash joins the two.
  EXPECT_TRUE(JoinPath("dest/", "x", out));
  EXPECT_STREQ(out, "dest/x");
  EXPECT_TRUE(JoinPath("", "x", out));
  EXPECT_STREQ(out, "x");
  std::string longName(MaxNameSize - 5, 'n');
  // Here 4 + 1 + (MaxNameSize - 5) characters plus a terminator need MaxNameSize + 1 units, so the
  // join fails and leaves out empty.
  EXPECT_FALSE(JoinPath("dest", longName.c_str(), out));
  EXPECT_STREQ(out, "");
  WChar wout[MaxNameSize];
  EXPECT_TRUE(JoinPathW(u"d", u"\u00e9", wout));
  EXPECT_EQ(WStrEqual(wout, u"d\\\u00e9"), 0);
}

// Names Windows would open as devices or as NTFS streams are changed;
// names that only contain a device name are not.
TEST(Paths, WindowsNames) {
  // changed is the value MakeWindowsName must return: RenamedDevice, RenamedColon, or 0 when the
  // name stays as it is.
  struct Case {
    const char* in;
    const char* out;
    int changed;
  } cases[] = {
      {"COM1", "_COM1", RenamedDevice},
      {"aux.txt", "_aux.txt", RenamedDevice},
      {"dir\\nul\\x.txt", "dir\\_nul\\x.txt", RenamedDevice},
      {"Con .tar.gz", "_Con .tar.gz", RenamedDevice},
      {"LPT\xB9.log", "_LPT\xB9.log", RenamedDevice},
      {"com0", "_com0", RenamedDevice},
      {"CONOUT$", "_CONOUT$", RenamedDevice},
      {"a.txt:evil", "a.txt_evil", RenamedColon},
      {"prn:x", "prn_x", RenamedColon},  // once the ":" is gone, no device is named
      {"COM10", "COM10", 0},
      {"console.txt", "console.txt", 0},
      {"my.aux", "my.aux", 0},
      {"LPT", "LPT", 0},
  };
  // A device name gets a _ prefix in any path component, also with an extension or a trailing
  // space, and this covers the superscript digit, COM0 and CONOUT$. COM10, console, my.aux and a
  // bare LPT are left alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char name[MaxNameSize];
    std::strcpy(name, c.in);
    EXPECT_EQ(c.changed, MakeWindowsName(name));
    EXPECT_STREQ(c.out, name);
    // The same for the UTF-16 form (the superscript has the same value).
    WChar wide[MaxNameSize];
    size_t n = 0;
    // Bytes are widened through uint8_t so \xB9 becomes U+00B9, not a negative value.
    for (; c.in[n] != 0; n++) wide[n] = static_cast<uint8_t>(c.in[n]);
    wide[n] = 0;
    EXPECT_EQ(c.changed, MakeWindowsNameW(wide));
    std::u16string expected;
    for (const char* p = c.out; *p != 0; p++) expected += char16_t(static_cast<uint8_t>(*p));
    EXPECT_EQ(expected, std::u16string(wide));
  }
}

TEST(Paths, WindowsNameKeyFoldsCaseAndTrailingDotsAndSpaces) {
  // The key upper-cases letters, drops trailing dots and spaces from each component, and turns /
  // into \, so "Docs./readme.txt" gives "DOCS\README.TXT".
  auto key = [](const char16_t* name) {
    WChar out[MaxNameSize];
    WindowsNameKey(reinterpret_cast<const WChar*>(name), out);
    return std::u16string(reinterpret_cast<char16_t*>(out));
  };
  EXPECT_EQ(u"FILE", key(u"file"));
  EXPECT_EQ(u"FILE", key(u"file "));
  EXPECT_EQ(u"FILE", key(u"File. ."));
  EXPECT_EQ(u"DOCS\\README.TXT", key(u"Docs./readme.txt"));
  EXPECT_EQ(u"A.B", key(u"a.b"));
  // Not only ASCII, whatever the process's locale.
  EXPECT_EQ(u"\u00DCBER\\\u0424\u0410\u0419\u041B.\u0391", key(u"\u00FCber/\u0444\u0430\u0439\u043B.\u03B1"));
  // Digits still count, so different names keep different keys.
  EXPECT_NE(key(u"file1"), key(u"file"));
}

}  // namespace
