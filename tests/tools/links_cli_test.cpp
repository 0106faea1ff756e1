// zetpack on Linux with links, special files, permission bits and names
// that hold control characters: what `a` stores, what `x` makes of it, and
// that `x` never writes through, descends into or creates a link that
// leads outside the destination.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/cli_support.h"

namespace {

namespace fs = std::filesystem;

// Joins both streams of a run into one text, stdout lines first, each tagged "out: " or "err: ",
// so that a failing expectation shows everything zetpack printed.
std::string Lines(const cli::Result& r) {
  std::string all;
  for (const std::string& l : r.out) all += "out: " + l + "\n";
  for (const std::string& l : r.err) all += "err: " + l + "\n";
  return all;
}

// True only when some line equals text in full. A line that merely contains it does not count, so
// expected messages must be given whole.
bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
}

// lstat describes the name itself, not what a link leads to. The mask 07777 keeps the permission,
// setuid, setgid and sticky bits and drops the file type. 0xFFFF lies outside that mask, so a name
// that cannot be stat'ed never matches an expected mode such as 0755.
unsigned Mode(const fs::path& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0xFFFFu;
}

// Both calls take an error_code, so a missing name gives false instead of throwing. The target is
// compared as stored text, not resolved, so "../run.sh" must match exactly.
bool IsLinkTo(const fs::path& p, const std::string& target) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec)) && fs::read_symlink(p, ec).string() == target;
}

// Every name below root (links not followed) with its content, link target
// or "<folder>".
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> nodes;
  // The iterator does not follow links to folders by default, so sub/loop, which leads to "..", is
  // recorded once and is not descended into.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Keys are relative to root, e.g. "f_/inner.txt", so snapshots of two different roots compare
    // equal when their trees match.
    std::string rel = fs::relative(it->path(), root).string();
    // The link test must come first: is_directory follows links, so a link to a folder would
    // otherwise be recorded as "<folder>".
    if (it->is_symlink())
      nodes[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      nodes[rel] = "<folder>";
    else
      nodes[rel] = cli::ReadFile(it->path());
  }
  return nodes;
}

// src/ with files and a folder of given modes, links that stay inside and
// links that leave, a loop back to the parent and a FIFO.
void MakeTree(const fs::path& dir) {
  fs::path src = dir / "src";
  // outside.txt sits beside src, not in it, so escape.lnk and dotted.lnk, which reach it, leave
  // the archived tree.
  cli::WriteFile(dir / "outside.txt", "outside\n");
  cli::WriteFile(src / "run.sh", "#!/bin/sh\necho run\n");
  cli::WriteFile(src / "data.txt", "data\n");
  cli::WriteFile(src / "locked.txt", "locked\n");
  cli::WriteFile(src / "sub" / "b.txt", "b\n");
  fs::create_directories(src / "private");
  // chmod is not subject to the umask, so these are exactly the modes expected back after
  // extraction, including the unusual 0444 and 0750.
  chmod((src / "run.sh").c_str(), 0755);
  chmod((src / "data.txt").c_str(), 0640);
  chmod((src / "locked.txt").c_str(), 0444);
  chmod((src / "private").c_str(), 0750);
  fs::create_symlink("data.txt", src / "in.lnk");
  fs::create_symlink("../run.sh", src / "sub" / "up.lnk");
  fs::create_symlink("sub", src / "sub.lnk");
  // An absolute target leads outside any destination.
  fs::create_symlink("/etc/hostname", src / "abs.lnk");
  fs::create_symlink("../../outside.txt", src / "sub" / "escape.lnk");
  // The first component of this target stays inside src; only after both ".." steps is the target
  // seen to end one level above src.
  fs::create_symlink("sub/../../outside.txt", src / "dotted.lnk");
  fs::create_symlink("nowhere.txt", src / "dangling.lnk");
  // A loop back to src: a walk that followed it would never end.
  fs::create_symlink("..", src / "sub" / "loop");
  // A FIFO is neither a file, a folder nor a link, so a is expected to skip it with a warning.
  ASSERT_EQ(mkfifo((src / "fifo").c_str(), 0644), 0);
}

TEST(LinksCliTest, LinksModesAndSpecialFilesRoundTrip) {
  cli::Scratch scratch("links");
  fs::path dir = scratch.path;
  MakeTree(dir);

  // Nothing is followed: the loop is one entry, the FIFO is skipped.
  cli::Result a = cli::Run(dir, "a arc.zet -C src .");
  // Exit code 1 comes from the skipped FIFO. The count "12 files" is the four regular files plus
  // the eight links, each link one entry. The "2 folders" are sub and private.
  EXPECT_EQ(a.code, 1) << Lines(a);
  EXPECT_TRUE(Has(a.err, "Not a regular file, skipped: src/fifo")) << Lines(a);
  EXPECT_TRUE(Has(a.out, "Done: 12 files, 2 folders, 1 volume")) << Lines(a);

  cli::Result t = cli::Run(dir, "t arc.zet");
  EXPECT_EQ(t.code, 0) << Lines(t);

  cli::Result l = cli::Run(dir, "l arc.zet");
  ASSERT_EQ(l.code, 0) << Lines(l);
  bool linkShown = false;
  for (const std::string& line : l.out) linkShown |= line.find("L...A  store   -----  in.lnk") != std::string::npos;
  EXPECT_TRUE(linkShown) << Lines(l);

  cli::Result x = cli::Run(dir, "x -o out arc.zet");
  // x exits 1 here because it skips the three links that lead outside, each with a warning.
  EXPECT_EQ(x.code, 1) << Lines(x);
  fs::path out = dir / "out";
  EXPECT_EQ(Mode(out / "run.sh"), 0755u);
  EXPECT_EQ(Mode(out / "data.txt"), 0640u);
  EXPECT_EQ(Mode(out / "locked.txt"), 0444u);
  EXPECT_EQ(Mode(out / "private"), 0750u);
  EXPECT_EQ(cli::ReadFile(out / "run.sh"), "#!/bin/sh\necho run\n");
  // Links that stay inside come back as links.
  EXPECT_TRUE(IsLinkTo(out / "in.lnk", "data.txt"));
  EXPECT_TRUE(IsLinkTo(out / "sub" / "up.lnk", "../run.sh"));
  EXPECT_TRUE(IsLinkTo(out / "sub.lnk", "sub"));
  EXPECT_TRUE(IsLinkTo(out / "dangling.lnk", "nowhere.txt"));
  EXPECT_TRUE(IsLinkTo(out / "sub" / "loop", ".."));
  // Links that would lead outside are not made, each with a warning.
  for (const char* name : {"abs.lnk", "sub/escape.lnk", "dotted.lnk"}) {
    // symlink_status is used so that a dangling link still counts as existing; exists on the plain
    // path would follow the link and miss it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / name))) << name;
    EXPECT_TRUE(Has(x.err, std::string("Link ") + name + " skipped: it leads outside the destination"))
        << name << "\n" << Lines(x);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "fifo")));
}

TEST(LinksCliTest, InstallerStoresInsideLinksAsFilesAndSkipsTheRest) {
  cli::Scratch scratch("links-sfx");
  fs::path dir = scratch.path;
  MakeTree(dir);
  cli::WriteFile(dir / "module.bin", std::string(4096, 'M'));
  cli::Result a = cli::Run(dir, "a --sfx module.bin setup.exe -C src .");
  // As an installer, a replaces links that stay inside with the files they lead to and skips every
  // other link with a warning, which gives exit code 1.
  EXPECT_EQ(a.code, 1) << Lines(a);
  EXPECT_TRUE(Has(a.err, "Link leads outside the tree, skipped: src/abs.lnk")) << Lines(a);
  EXPECT_TRUE(Has(a.err, "Link leads outside the tree, skipped: src/sub/escape.lnk")) << Lines(a);
  EXPECT_TRUE(Has(a.err, "Link leads outside the tree, skipped: src/dotted.lnk")) << Lines(a);
  EXPECT_TRUE(Has(a.err, "Link leads nowhere, skipped: src/dangling.lnk")) << Lines(a);
  EXPECT_TRUE(Has(a.err, "Link to a folder, skipped: src/sub.lnk")) << Lines(a);
  EXPECT_TRUE(Has(a.err, "Link to a folder, skipped: src/sub/loop")) << Lines(a);
  // Extraction gives exit code 0 because no links were stored, so none has to be skipped.
  cli::Result x = cli::Run(dir, "x -o out setup.exe");
  EXPECT_EQ(x.code, 0) << Lines(x);
  fs::path out = dir / "out";
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(out / "in.lnk")));
  EXPECT_EQ(cli::ReadFile(out / "in.lnk"), "data\n");
  EXPECT_EQ(cli::ReadFile(out / "sub" / "up.lnk"), "#!/bin/sh\necho run\n");
  for (const char* name : {"abs.lnk", "sub/escape.lnk", "dotted.lnk", "dangling.lnk", "sub.lnk", "sub/loop"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / name))) << name;
}

// Expected here: a link named as an argument is stored as a link unless -L or --dereference is
// given. A trailing slash on dir.lnk stores what it leads to, so the entry becomes dir.lnk/a.txt.
TEST(LinksCliTest, ALinkNamedOnTheCommandLineIsFollowedOnlyWhenAsked) {
  cli::Scratch scratch("links-named");
  fs::path dir = scratch.path;
  cli::WriteFile(dir / "real" / "a.txt", "a\n");
  fs::create_symlink("real/a.txt", dir / "file.lnk");
  fs::create_symlink("real", dir / "dir.lnk");
  struct Case {
    const char* args;
    const char* file;  // the entry made of file.lnk or dir.lnk
    bool link;         // extracted as a link (else as the file or folder)
  };
  const Case cases[] = {
      {"a one.zet file.lnk", "file.lnk", true},
      {"a -L one.zet file.lnk", "file.lnk", false},
      {"a --dereference one.zet file.lnk", "file.lnk", false},
      {"a one.zet dir.lnk", "dir.lnk", true},
      {"a one.zet dir.lnk/", "dir.lnk/a.txt", false},
      {"a -L one.zet dir.lnk", "dir.lnk/a.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Each case starts with no archive and no out folder, so that leftovers from the case before
    // cannot make it pass.
    fs::remove(dir / "one.zet");
    fs::remove_all(dir / "out");
    cli::Result a = cli::Run(dir, c.args);
    ASSERT_EQ(a.code, 0) << Lines(a);
    cli::Result x = cli::Run(dir, "x -o out one.zet");
    ASSERT_EQ(x.code, 0) << Lines(x);
    fs::path made = dir / "out" / c.file;
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(made)), c.link);
    if (!c.link) {
      EXPECT_EQ(cli::ReadFile(made), "a\n");
    }
  }
}

// Links already in the destination, each kind, with and without -y: the
// outside stays as it was, and nothing is written or planted through them.
TEST(LinksCliTest, LinksAlreadyInTheDestinationAreNeverFollowed) {
  cli::Scratch scratch("links-dest");
  fs::path dir = scratch.path;
  // The archive holds names that collide with the links planted in D: link.txt, dangling.txt and
  // linkdir/planted.txt.
  cli::WriteFile(dir / "p" / "link.txt", "new\n");
  cli::WriteFile(dir / "p" / "dangling.txt", "new\n");
  cli::WriteFile(dir / "p" / "linkdir" / "planted.txt", "planted\n");
  ASSERT_EQ(cli::Run(dir, "a h.zet -C p .").code, 0);
  struct Case {
    const char* name;
    const char* link;    // made in DIR before extracting
    const char* target;  // where it leads
    bool yes;
    int code;
    const char* error;   // a line expected on stderr
    const char* after;   // what the link's name holds afterwards: "link" or file content
  };
  // With -y, a link to a file and a dangling link are each replaced by the stored file. A folder
  // link becomes a real folder, yet planted.txt still fails with code 9. Without -y, each link
  // stays as it was.
  const Case cases[] = {
      {"file link, -y", "link.txt", "outside/victim.txt", true, 0, nullptr, "new\n"},
      {"file link", "link.txt", "outside/victim.txt", false, 1,
       "D/link.txt exists; not replaced (use -y to replace)", "link"},
      {"folder link", "linkdir", "outside/dir", false, 9,
       "Cannot create D/linkdir/planted.txt: a folder on its path is a link", "link"},
      {"folder link, -y", "linkdir", "outside/dir", true, 9,
       "Cannot create D/linkdir/planted.txt: a folder on its path is a link", "<folder>"},
      {"dangling link", "dangling.txt", "outside/newfile.txt", false, 1,
       "D/dangling.txt exists; not replaced (use -y to replace)", "link"},
      {"dangling link, -y", "dangling.txt", "outside/newfile.txt", true, 0, nullptr, "new\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are rebuilt for each case, because a case run with -y replaces the link in D.
    fs::remove_all(dir / "D");
    fs::remove_all(dir / "outside");
    cli::WriteFile(dir / "outside" / "victim.txt", "victim\n");
    fs::create_directories(dir / "outside" / "dir");
    fs::create_directories(dir / "D");
    // The target is an absolute path, which is also the string IsLinkTo compares against
    // afterwards.
    fs::create_symlink(dir / c.target, dir / "D" / c.link);
    // The outside tree is taken before extraction, so that anything written or planted through a
    // link shows up as a difference.
    auto before = Snapshot(dir / "outside");
    cli::Result x = cli::Run(dir, std::string("x ") + (c.yes ? "-y " : "") + "-o D h.zet");
    EXPECT_EQ(x.code, c.code) << Lines(x);
    if (c.error != nullptr) {
      EXPECT_TRUE(Has(x.err, c.error)) << Lines(x);
    }
    EXPECT_EQ(Snapshot(dir / "outside"), before);
    fs::path name = dir / "D" / c.link;
    if (std::string(c.after) == "link") {
      EXPECT_TRUE(IsLinkTo(name, (dir / c.target).string()));
    } else if (std::string(c.after) == "<folder>") {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(name)));
    } else {
      EXPECT_EQ(cli::ReadFile(name), c.after);
    }
  }
}

TEST(LinksCliTest, ControlCharactersInCreatedNamesAreReplaced) {
  cli::Scratch scratch("control");
  fs::path dir = scratch.path;
  // Bytes 0x01 to 0x1f and 0x7f each become one "_". The two bytes above 0x7f in the last name are
  // kept as they are.
  const char* const names[] = {"a\x01" "b.txt", "\x1b[31mred.txt", "cr\rname.txt", "lf\nname.txt", "del\x7f.txt",
                               "f\x02/inner.txt", "\xc3\xbc\x03.txt"};
  // The name "f\x02/inner.txt" also creates a folder whose own name holds a control character, so
  // the folder is renamed as well.
  for (const char* n : names) cli::WriteFile(dir / "src" / n, "x\n");
  ASSERT_EQ(cli::Run(dir, "a c.zet -C src .").code, 0);
  cli::Result x = cli::Run(dir, "x -o out c.zet");
  EXPECT_EQ(x.code, 1) << Lines(x);
  int said = 0;
  // The lines are counted, not just found: one message is expected for all seven names.
  for (const std::string& l : x.err) said += l == "Control characters in names were replaced with \"_\"";
  EXPECT_EQ(said, 1) << Lines(x);
  std::map<std::string, std::string> expected = {
      {"a_b.txt", "x\n"},  {"_[31mred.txt", "x\n"}, {"cr_name.txt", "x\n"}, {"lf_name.txt", "x\n"},
      {"del_.txt", "x\n"}, {"f_", "<folder>"},      {"f_/inner.txt", "x\n"}, {"\xc3\xbc_.txt", "x\n"},
  };
  // Comparing the whole snapshot also proves that nothing was created under the original names.
  EXPECT_EQ(Snapshot(dir / "out"), expected);
}

}  // namespace
