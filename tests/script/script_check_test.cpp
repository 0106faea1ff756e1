// The script checker: a table of wrong scripts, each with the problem it
// must report and the line; and scripts that must pass without a word.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "script/actions.h"
#include "script/script_check.h"

namespace {

// Stands in for the archive: problems are recorded as (line, text) in the order reported, and
// names are looked up in the fixed file list below, ignoring case and treating a backslash in the
// queried name as "/".
struct Recorder : ScriptCheckSink {
  // Entries must use "/" and need no particular case. "docs" is listed as a file and is also the
  // start of "docs/readme.txt", so NameKind reports it as a folder.
  std::vector<std::string> files = {"setup.exe", "app/app.exe", "docs/readme.txt", "My App.exe", "docs",
                                    "tools/setup.bat"};
  // Each entry holds a line number and the full problem text.
  std::vector<std::pair<int, std::string>> problems;
  void Problem(int line, const char* text) override { problems.emplace_back(line, text); }
  bool HasFile(const char* name) override {
    std::string n(name);
    // The queried name gets backslashes turned into slashes and is lowercased, but the list
    // entries are only lowercased. So "App\\APP.exe" becomes "app/app.exe" and matches, while an
    // entry written with "\\" would never match.
    for (char& c : n) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string f : files) {
      for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (f == n) return true;
    }
    return false;
  }
  // A name is a folder when some entry begins with the name plus "/". For example, "tools" matches
  // "tools/setup.bat". This check runs before HasFile, so a name that is both listed and a prefix
  // counts as a folder.
  int NameKind(const char* name) override {
    std::string n(name);
    for (char& c : n) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& f : files)
      if (f.compare(0, n.size() + 1, n + "/") == 0) return kSetupNameFolder;
    return HasFile(name) ? kSetupNameFile : kSetupNameNone;
  }
};

// Formats every recorded problem as "line: text" for the failure messages.
std::string Show(const Recorder& r) {
  std::string all;
  for (const auto& p : r.problems) all += "  " + std::to_string(p.first) + ": " + p.second + "\n";
  return all;
}

// Each case passes when any reported problem has the expected line and contains `words`. Other
// problems, on that line or on others, do not fail the case.
TEST(ScriptCheck, ReportsEachFaultWithItsLine) {
  struct Case {
    const char* script;
    int line;
    const char* words;  // part of the problem's text
  } cases[] = {
      {"Title=Setup\nTitel=Demo\n", 2, "unknown command \"Titel\" (did you mean Title?)"},
      {"Silnet=1\n", 1, "unknown command \"Silnet\" (did you mean Silent?)"},
      {"Path=App\r\nInstallDir=C:\\x\r\n", 2, "unknown command \"InstallDir\""},
      {"Title = My setup\n", 1, "blanks around the name are part of it (write Title=...)"},
      {"Overwrite=banana\n", 1, "Overwrite=banana is ignored"},
      {"Overwrite=10\n", 1, "only the first character counts (1)"},
      {"Silent=yes\n", 1, "Silent=yes: the value is 1"},
      {"Silent=5\n", 1, "this one counts as 5"},
      {"Text\n{\nHello\n", 1, "the Text block opened here has no closing \"}\""},
      {"Path=x\nLicense=Terms\n{\nNo warranty.\n", 2, "the License block opened here has no closing"},
      {"Text=Hello\n{\nmore\n}\n", 1, "Text= takes the text on its own line"},
      {"Text=Hello\n{\nmore\n}\n", 2, "\"{\" opens a block that no command reads"},
      {"Txet\n{\nHello\n}\n", 1, "unknown command \"Txet\" (did you mean Text?)"},
      {"Path=x\n}\n", 2, "\"}\" without an open block"},
      {"Text\n{\nWelcome\nTitle=Oops\n}\n", 4, "Title inside the Text block of line 1 is carried out as a command too"},
      {"Title\n", 1, "Title needs a caption"},
      {"Setup=\n", 1, "Setup needs a program"},
      {"Setup=install.exe /q\n", 1, "Setup runs \"install.exe\", which is not in the archive"},
      {"Setup=\"bin\\tool.exe\" -x\n", 1, "Setup runs \"bin\\tool.exe\", which is not in the archive"},
      {"Setup=My App.exe\n", 1, "a program name with blanks must be quoted"},
      // A "/" after a folder belongs to the path: the whole name is looked up.
      {"Setup=tools/missing.bat\n", 1, "Setup runs \"tools/missing.bat\", which is not in the archive"},
      {"Setup=docs/readme.html /x\n", 1, "Setup runs \"docs/readme.html\", which is not in the archive"},
      {"Setup=install.exe/q\n", 1, "Setup runs \"install.exe\", which is not in the archive"},
      {"Shortcut=D,app\\missing.exe\n", 1, "Shortcut target \"app\\missing.exe\" is not in the archive"},
      {"Shortcut=D,\n", 1, "Shortcut needs a target"},
      {"Shortcut=X,app\\app.exe\n", 1, "the place \"X\" is not P (programs)"},
      {"Shortcut=P,app\\app.exe,,,,,extra\n", 1, "takes six fields"},
      {"Path=x\r\rDelete=\r", 3, "Delete needs a file name or mask"},
      {"Path=\"\"\n", 1, "Path needs a folder; this line does nothing"},
      {"Shortcut=P,app\\app.exe,,,,app\\app.ico\n", 1, "Shortcut icon \"app\\app.ico\" is a relative path"},
      {"Setup=\"app\\app.exe /s\n", 1, "has an unbalanced double quote"},
      {"Setup=\"app\\app.exe\" \"x\n", 1, "has an unbalanced double quote"},
      {"Delete=*.*\n", 1, "Delete=*.* deletes every file and folder at the root of the destination"},
      {"Delete=.\\*\n", 1, "at the root of the destination"},
  };
  // A fresh Recorder for each case keeps earlier problems out of the search.
  for (const Case& c : cases) {
    Recorder r;
    CheckInstallerScript(c.script, &r);
    bool found = false;
    for (const auto& p : r.problems)
      if (p.first == c.line && p.second.find(c.words) != std::string::npos) found = true;
    EXPECT_TRUE(found) << "script:\n" << c.script << "\nexpected at line " << c.line << ": " << c.words
                       << "\nreported:\n" << Show(r);
  }
}

// A return value of 0 from CheckInstallerScript is taken as "nothing reported". Show lists
// whatever was recorded when that fails.
TEST(ScriptCheck, GoodScriptsPassQuietly) {
  const char* scripts[] = {
      // Every command in a form the module reads as meant.
      "; a remark\n# another\n\ntitle=Setup\nPath=Demo\nSavePath\nSilent\nSilent=1\nOverwrite\nOverwrite=2\n"
      "Text=One line\nText\n{\nBlock with Title = text and Version=2 in it\n}\nLicense=Terms\n{\nNo warranty.\n}\n"
      "TempMode=Install now?,Setup\nDelete=*.tmp\nDelete=cache\\*\nPresetup=uninstall.exe /q\nExtSign=whatever\n",
      // Files: quoted and relative names, parameters, names outside the archive.
      "Setup=setup.exe /s\nSetup=\".\\app\\app.exe\" -x\nSetup=\"My App.exe\"\nSetup=notepad docs\\readme.txt\n"
      "Setup=%windir%\\x.exe\nSetup=C:\\tools\\y.exe\nSetup=tools/setup.bat\nSetup=tools\\setup.bat /q\n"
      "Setup=setup.exe/s\nSetup=C:/Apps/app.exe /q\nSetup=%TEMP%/x.exe\n"
      "Shortcut=P,app\\app.exe,Demo,The app,Demo app,%ProgramFiles%\\Demo\\app.exe\nShortcut=d,docs\\readme.txt\n"
      "Shortcut=S,app\\app.exe -big\nShortcut=T,\"app\\app.exe\" -x\nShortcut=D,docs\nShortcut=D,%windir%\\n.exe\n"
      // An icon among the installed files is stored by its full path.
      "Shortcut=D,app\\app.exe,,,,app\\app.exe\nShortcut=D,app\\app.exe,,,,.\\app/app.exe\n",
      // A block without "{": the module reads it the same way.
      "Text\nHello\n}\n",
  };
  for (const char* s : scripts) {
    // A new Recorder per script, so each script is judged on its own problems.
    Recorder r;
    EXPECT_EQ(CheckInstallerScript(s, &r), 0) << s << "\nreported:\n" << Show(r);
  }
}

TEST(ScriptCheck, LinesAreCountedAsTheReaderSplitsThem) {
  // CR LF, a lone CR and a lone LF each end one line.
  Recorder r;
  CheckInstallerScript("Path=a\r\nTitle=b\rx\nSilnet=1", &r);
  ASSERT_EQ(r.problems.size(), 1u) << Show(r);
  EXPECT_EQ(r.problems[0].first, 4);
}

}  // namespace
