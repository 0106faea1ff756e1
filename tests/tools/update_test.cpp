// zetpack a and d never lose data: a table of cases, each run in a fresh
// folder, checks the exit code and message, that every file that was there
// before is byte for byte the same afterwards (except the archive, where the
// case changes it), that no temporary is left behind, and what the archive
// then holds (extracted again and compared).  A second test makes every
// read, write, create and rename of an update fail in turn.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/tools/cli_support.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // path relative to the folder -> content

// The three ranges 1-400, 200-700 and 500-900 overlap, so the solid files share text and later
// ones are packed against earlier ones.
std::string Numbers(int from, int to) {
  std::string s;
  for (int i = from; i <= to; i++) s += "line " + std::to_string(i) + " of the solid test\n";
  return s;
}

// Every case starts from this same set of files in a fresh folder.
void MakeFixture(const fs::path& dir) {
  cli::WriteFile(dir / "precious.txt", "precious\n");
  cli::WriteFile(dir / "fa.txt", "fa\n");
  cli::WriteFile(dir / "fb.txt", "fb\n");
  cli::WriteFile(dir / "dA" / "readme.txt", "read me A\n");
  cli::WriteFile(dir / "dB" / "readme.txt", "read me B\n");
  cli::WriteFile(dir / "app" / "bin" / "tool", "tool\n");
  cli::WriteFile(dir / "app" / "lib" / "lib.so", "lib\n");
  cli::WriteFile(dir / "script.txt", "Title=Kept\n");
  cli::WriteFile(dir / "module.bin", std::string(4096, 'M'));
  cli::WriteFile(dir / "sd" / "f1.txt", Numbers(1, 400));
  cli::WriteFile(dir / "sd" / "f2.txt", Numbers(200, 700));
  cli::WriteFile(dir / "sd" / "f3.txt", Numbers(500, 900));
}

// Only regular files are recorded, so a folder left behind changes nothing here; keys use '/'
// whatever the system.
Files Snapshot(const fs::path& dir) {
  Files files;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) files[fs::relative(it->path(), dir).generic_u8string()] = cli::ReadFile(it->path());
  return files;
}

// Any path with ".zp" in it that ends in ".tmp", as in "two.zet.zp1.tmp"; the size check keeps
// compare within the string.
bool IsTemporary(const std::string& path) {
  return path.find(".zp") != std::string::npos && path.size() > 4 && path.compare(path.size() - 4, 4, ".tmp") == 0;
}

// Only '*' is special and matches any run, the empty one too; the match must cover the whole text,
// so "a*c" matches "abc" but not "abcd".
bool Glob(const char* pattern, const char* text) {
  if (*pattern == 0) return *text == 0;
  if (*pattern == '*') return Glob(pattern + 1, text) || (*text != 0 && Glob(pattern, text + 1));
  return *pattern == *text && Glob(pattern + 1, text + 1);
}

// A pattern without '*' must equal a line exactly.
bool HasLine(const std::vector<std::string>& lines, const std::string& pattern) {
  for (const std::string& l : lines)
    if (Glob(pattern.c_str(), l.c_str())) return true;
  return false;
}

// Both streams, each line tagged, for failure messages.
std::string Joined(const cli::Result& r) {
  std::string all;
  for (const std::string& l : r.out) all += "  out: " + l + "\n";
  for (const std::string& l : r.err) all += "  err: " + l + "\n";
  return all;
}

struct Case {
  const char* name;
  // Steps before the run: "$ ARGS" runs zetpack (it must succeed), "@ FILE
  // TEXT" writes a file, "+ FILE TEXT" appends to one.
  std::vector<std::string> prepare;
  // "" runs in the scratch folder itself; "app" turns "../x.zet" into the scratch folder's x.zet.
  const char* cwd;  // folder of the run, below the scratch folder ("" for itself)
  const char* run;
  int code;
  // Matched against whole lines with Glob, so a message with text after it needs a trailing '*'.
  const char* message;  // a line on stderr or stdout ('*' matches any text), or ""
  const char* target;   // the archive, relative to the scratch folder
  // When false, the target must stay byte for byte as it was, and must not appear if it was not
  // there before.
  bool changes;         // the run may change the target
  // "" reads the result without -p.
  const char* password; // for reading the result
  // What the target holds afterwards (files only, stored name -> content);
  // checked when the run succeeds.
  Files holds;
  // Also a Glob pattern over a whole line of the listing.
  const char* listed;   // a line of `zetpack l`, or ""
};

const Case kCases[] = {
    {"a non-archive target is refused", {}, "", "a precious.txt fa.txt", 2,
     "zetpack: precious.txt is not an archive*", "precious.txt", false, "", {}, ""},
    {"a text file as archive and input is refused", {}, "", "a fa.txt fa.txt", 2,
     "zetpack: fa.txt is not an archive*", "fa.txt", false, "", {}, ""},
    {"an archive given as its own input is not added", {"$ a two.zet fa.txt"}, "", "a two.zet two.zet fb.txt", 0,
     "zetpack: two.zet is the archive itself; not added", "two.zet", true, "",
     {{"fa.txt", "fa\n"}, {"fb.txt", "fb\n"}}, ""},
    {"the archive inside a folder given is not added", {"$ a app/app.zet app/bin"}, "", "a app/app.zet app", 0,
     "zetpack: app/app.zet is the archive itself; not added", "app/app.zet", true, "",
     {{"app/bin/tool", "tool\n"}, {"app/lib/lib.so", "lib\n"}}, ""},
    {"an update adds", {"$ a two.zet fa.txt"}, "", "a two.zet fb.txt", 0, "Adding fb.txt", "two.zet", true, "",
     {{"fa.txt", "fa\n"}, {"fb.txt", "fb\n"}}, ""},
    {"an update replaces entries of the same name", {"$ a two.zet fa.txt fb.txt", "@ fa.txt new fa\n"}, "",
     "a two.zet fa.txt", 0, "Replacing fa.txt", "two.zet", true, "", {{"fa.txt", "new fa\n"}, {"fb.txt", "fb\n"}},
     ""},
    {"an update keeps the comment", {"$ a -z script.txt c.zet fa.txt"}, "", "a c.zet fb.txt", 0, "", "c.zet", true,
     "", {{"fa.txt", "fa\n"}, {"fb.txt", "fb\n"}}, "Title=Kept"},
    {"an empty file may become an archive", {"@ empty.zet "}, "", "a empty.zet fa.txt", 0, "", "empty.zet", true, "",
     {{"fa.txt", "fa\n"}}, ""},
    {"a folder as the archive is refused", {}, "", "a dA fa.txt", 2, "zetpack: dA is a folder, not an archive", "dA",
     false, "", {}, ""},
    {"a write error leaves the old archive", {"$ a two.zet fa.txt"}, "", "ZETPACK_TEST_FAIL_WRITE=2 a two.zet fb.txt",
     5, "Write error in the file two.zet.zp*.tmp*", "two.zet", false, "", {}, ""},
    {"a failed rename leaves the old archive", {"$ a two.zet fa.txt"}, "",
     "ZETPACK_TEST_FAIL_RENAME=1 a two.zet fb.txt", 9, "zetpack: cannot replace two.zet: permission denied",
     "two.zet", false, "", {}, ""},
    {"a missing input leaves the old archive", {"$ a two.zet fa.txt"}, "", "a two.zet fb.txt missing", 6,
     "zetpack: cannot open missing: no such file or folder", "two.zet", false, "", {}, ""},
    {"two sources of one stored name are refused", {}, "", "a d.zet -C dA . -C dB .", 2,
     "zetpack: dA/readme.txt and dB/readme.txt would both be stored as readme.txt; nothing was written", "d.zet",
     false, "", {}, ""},
    {"the same file reached twice is added once", {}, "", "a d.zet dA dA/readme.txt", 0, "", "d.zet", true, "",
     {{"dA/readme.txt", "read me A\n"}}, ""},
    {"folders are stored under their paths as given", {}, "", "a x.zet app/bin dA", 0, "Adding app/bin/tool", "x.zet",
     true, "", {{"app/bin/tool", "tool\n"}, {"dA/readme.txt", "read me A\n"}}, ""},
    {"names are relative to the current folder", {}, "app", "a ../x.zet *", 0, "Adding bin/tool", "x.zet", true, "",
     {{"bin/tool", "tool\n"}, {"lib/lib.so", "lib\n"}}, ""},
    {"leading ../ is dropped, said once", {}, "app", "a ../x.zet ../fa.txt ../fb.txt", 0,
     "zetpack: stored names are relative: leading '/', drive and '..' parts are dropped (as in ../fa.txt)", "x.zet",
     true, "", {{"fa.txt", "fa\n"}, {"fb.txt", "fb\n"}}, ""},
    {"-C reads from a folder, names stay relative to it", {}, "", "a x.zet -C app bin -C dB .", 0, "", "x.zet", true,
     "", {{"bin/tool", "tool\n"}, {"readme.txt", "read me B\n"}}, ""},
    {"a solid archive refuses a replacement its later entries depend on", {"$ a -m lz -s s.zet sd", "@ sd/f1.txt x"},
     "", "a s.zet sd/f1.txt", 2, "zetpack: the archive is solid: sd/f2.txt is packed as a continuation of sd/f1.txt*",
     "s.zet", false, "", {}, ""},
    {"a solid archive takes a replacement of its last entry and additions", {"$ a -m lz -s s.zet sd", "@ sd/f3.txt x"},
     "", "a -m lz s.zet sd/f3.txt fa.txt", 0, "Replacing sd/f3.txt", "s.zet", true, "",
     {{"sd/f1.txt", Numbers(1, 400)}, {"sd/f2.txt", Numbers(200, 700)}, {"sd/f3.txt", "x"}, {"fa.txt", "fa\n"}},
     "Archive: s.zet (solid)"},
    {"encrypted headers refuse a wrong password", {"$ a -hp secret h.zet fa.txt"}, "", "a -p wrong h.zet fb.txt", 3,
     "zetpack: h.zet cannot be read with this password, or is damaged; it is left as it is", "h.zet", false, "", {},
     ""},
    {"encrypted headers stay encrypted", {"$ a -hp secret h.zet fa.txt"}, "", "a -p secret h.zet fb.txt", 0, "",
     "h.zet", true, "secret", {{"fa.txt", "fa\n"}, {"fb.txt", "fb\n"}}, "Archive: h.zet (encrypted headers)"},
    {"-v never writes over an existing file", {"$ a two.zet fa.txt"}, "", "a -v 100k two.zet fb.txt", 9,
     "zetpack: cannot write two.zet: two.zet exists; volumes are always written new*", "two.zet", false, "", {}, ""},
    {"a volume set is not updated", {"$ a -v 3k big.zet sd"}, "", "a big.zet fa.txt", 2,
     "zetpack: big.zet is a volume of a multi-volume archive*", "big.zet", false, "", {}, ""},
    {"bytes after the archive are not dropped", {"$ a two.zet fa.txt", "+ two.zet signature"}, "",
     "a two.zet fb.txt", 2, "zetpack: two.zet has 9 bytes after the end of the archive*", "two.zet", false, "", {},
     ""},
    {"an installer keeps its module", {"$ a --sfx module.bin -z script.txt setup.exe fa.txt"}, "",
     "a setup.exe fb.txt", 0, "", "setup.exe", true, "", {{"fa.txt", "fa\n"}, {"fb.txt", "fb\n"}}, "Title=Kept"},
    {"d deletes entries and folders with what is in them", {"$ a two.zet fa.txt app dA"}, "", "d two.zet 'f*' app",
     0, "Deleted app/bin/tool", "two.zet", true, "", {{"dA/readme.txt", "read me A\n"}}, ""},
    {"d without a match changes nothing", {"$ a two.zet fa.txt"}, "", "d two.zet nothing", 2,
     "zetpack: nothing to delete; two.zet is left as it is", "two.zet", false, "", {}, ""},
    {"d refuses a file that is not an archive", {}, "", "d precious.txt precious", 2,
     "zetpack: precious.txt is not an archive*", "precious.txt", false, "", {}, ""},
};

// Each case gets its own scratch folder, so no case sees what another left.
TEST(UpdateTest, EveryCaseKeepsWhatWasThere) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    cli::Scratch scratch("update");
    const fs::path& dir = scratch.path;
    MakeFixture(dir);
    for (const std::string& step : c.prepare) {
      // "@ empty.zet " names empty.zet, with the empty text after the second space; "+ two.zet
      // signature" appends the 9 bytes that the message of that case counts.
      if (step[0] == '@' || step[0] == '+') {
        size_t space = step.find(' ', 2);
        fs::path file = dir / step.substr(2, space - 2);
        std::string text = step.substr(space + 1);
        cli::WriteFile(file, step[0] == '+' ? cli::ReadFile(file) + text : text);
        continue;
      }
      // Any other step runs zetpack with what follows the first two characters.
      cli::Result r = cli::Run(dir, step.substr(2));
      ASSERT_EQ(r.code, 0) << step << "\n" << Joined(r);
    }
    // Taken after the preparation, so only what the run itself does is checked.
    Files before = Snapshot(dir);
    cli::Result r = cli::Run(dir / c.cwd, c.run);
    EXPECT_EQ(r.code, c.code) << Joined(r);
    // The message may come on either stream.
    if (c.message[0] != 0) {
      EXPECT_TRUE(HasLine(r.err, c.message) || HasLine(r.out, c.message)) << c.message << "\n" << Joined(r);
    }
    Files after = Snapshot(dir);
    for (const auto& f : before) {
      // Only a target the case may change is skipped; every other file, the target of a refused
      // run too, must be unchanged.
      if (c.changes && f.first == c.target) continue;
      auto now = after.find(f.first);
      if (now == after.end())
        ADD_FAILURE() << f.first << " is gone";
      else
        EXPECT_TRUE(now->second == f.second) << f.first << " changed";
    }
    // A refused run must not leave a new archive behind, as d.zet in the case of two sources of
    // one stored name.
    if (!c.changes && before.count(c.target) == 0) {
      EXPECT_EQ(after.count(c.target), 0u) << c.target << " appeared";
    }
    for (const auto& f : after) EXPECT_FALSE(IsTemporary(f.first)) << f.first << " left behind";
    // The contents are checked only when the run succeeded and was meant to change the target.
    if (c.code != 0 || !c.changes) continue;

    std::string password = c.password[0] != 0 ? std::string("-p ") + c.password + " " : "";
    // Extracts into its own "check" folder, so the comparison sees only what the archive holds.
    cli::Result x = cli::Run(dir, "x " + password + "-o check " + cli::Quote(c.target));
    ASSERT_EQ(x.code, 0) << Joined(x);
    // An exact map comparison: an entry too many fails as well as one missing.
    EXPECT_EQ(Snapshot(dir / "check"), c.holds);
    if (c.listed[0] != 0) {
      cli::Result l = cli::Run(dir, "l " + password + cli::Quote(c.target));
      EXPECT_TRUE(HasLine(l.out, c.listed)) << c.listed << "\n" << Joined(l);
    }
  }
}

// Every file operation of an update fails in turn (the first, the second,
// ... until the update goes through): each failure ends with a non-zero
// exit code, the old archive byte for byte as it was and no temporary.
TEST(UpdateTest, AFailureAnywhereLeavesTheOldArchive) {
  const char* const kinds[] = {"WRITE", "READ", "CREATE", "RENAME"};
  // One update that adds (fb.txt and the sd folder) and one that deletes fa.txt, each against an
  // archive with encrypted headers.
  const char* const runs[] = {"a u.zet fb.txt sd", "d u.zet fa.txt"};
  for (const char* run : runs) {
    for (const char* kind : kinds) {
      cli::Scratch scratch("faults");
      const fs::path& dir = scratch.path;
      MakeFixture(dir);
      // Each kind of failure starts again from a fresh folder and a new archive.
      ASSERT_EQ(cli::Run(dir, "a -m lz -hp pw u.zet fa.txt dA").code, 0);
      Files before = Snapshot(dir);
      bool succeeded = false;
      // n counts up until no failure is hit and the run goes through, at most 199 times.
      for (int n = 1; n < 200 && !succeeded; n++) {
        SCOPED_TRACE(std::string(run) + ", " + kind + " number " + std::to_string(n) + " fails");
        cli::Result r =
            cli::Run(dir, std::string("ZETPACK_TEST_FAIL_") + kind + "=" + std::to_string(n) + " " + run + " -p pw");
        Files after = Snapshot(dir);
        for (const auto& f : after) EXPECT_FALSE(IsTemporary(f.first)) << f.first << " left behind";
        if (r.code == 0) {
          succeeded = true;
          // The run that went through must have changed the archive and left it testing clean.
          EXPECT_NE(after["u.zet"], before["u.zet"]);
          EXPECT_EQ(cli::Run(dir, "t -p pw u.zet").code, 0);
          break;
        }
        EXPECT_TRUE(after == before) << Joined(r);
        // Ends the whole test at the first failed run that changed anything, since later runs
        // would start from a changed folder.
        if (after != before) return;
      }
      // A run that never succeeds within 199 tries is reported here.
      EXPECT_TRUE(succeeded) << run << ": no run went through";
    }
  }
}

}  // namespace
