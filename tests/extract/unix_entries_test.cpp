// Entries from a Unix host, made by our writer and extracted on Linux: link
// entries become links only when their target stays inside the
// destination, modes are restored when their type agrees with the entry,
// and a solid stream stays in step across links that are not made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/test_files.h"
#include "base/error_state.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/pack_format.h"
#include "extract/extract_run.h"
#include "support/scripted_host.h"

using namespace testarchive;
namespace fs = std::filesystem;

namespace {

// mode is a full Unix st_mode: the type bits (mask 0170000) are 0100000 for a file, 0040000 for a
// folder and 0120000 for a link.
struct UnixItem {
  std::u16string name;
  uint32_t mode;  // type and permission bits
  std::string data;  // a file's content or a link's target
};

class UnixEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetErrorState();
    out = sandbox.Slash() + "out/";
    fs::create_directories(out);
  }

  // Always writes a solid lz archive "unix.zet" with Unix host entries dated 2024-02-03, storing
  // the mode as attributes. Links are added as files whose content is the target text.
  std::string Write(const std::vector<UnixItem>& items) {
    std::string path = sandbox.Path("unix.zet");
    PackOptions options;
    options.method = kPackMethodKindLz;
    options.solid = true;
    PackFileStore store;
    ArchiveWriter writer(options, &store);
    EXPECT_TRUE(writer.Create(path.c_str(), nullptr)) << writer.Error();
    for (const UnixItem& item : items) {
      PackEntry entry;
      entry.name = reinterpret_cast<const WChar*>(item.name.c_str());
      entry.hostCode = kPackHostUnix;
      entry.attributes = item.mode;
      // For example, 0040700 & 0170000 = 0040000 makes a folder, while 0120777 gives 0120000 and
      // goes through AddFile.
      entry.folder = (item.mode & 0170000) == 0040000;
      entry.size = static_cast<int64_t>(item.data.size());
      entry.times.modified.year = 2024;
      entry.times.modified.month = 2;
      entry.times.modified.day = 3;
      if (entry.folder) {
        EXPECT_TRUE(writer.AddFolder(entry)) << writer.Error();
      } else {
        PackMemoryInput input(item.data.data(), entry.size);
        EXPECT_TRUE(writer.AddFile(entry, &input)) << writer.Error();
      }
    }
    EXPECT_TRUE(writer.Finish()) << writer.Error();
    return path;
  }

  int Extract(const std::string& path) { return ExtractEverything(path, out); }

  ScriptedHost host;
  TempFolder sandbox;
  std::string out;
};

// Targets are judged from the link's own folder. Leading ".." steps may climb as far as the
// destination root: d/e/l12 goes up from d/e to the root and finds a.txt. The cases also expect l5
// and d/e/l13 to be refused, even though they would land inside, and expect the "." in d/./l11 not
// to count as a level.
TEST_F(UnixEntriesTest, LinksAreMadeOnlyWhenTheyStayInside) {
  struct Case {
    const char16_t* name;
    const char* target;
    bool made;
  };
  const Case cases[] = {
      {u"l1", "a.txt", true},
      {u"l2", "./a.txt", true},
      {u"l3", "..", false},
      {u"l4", "/etc/hostname", false},
      {u"l5", "d/../a.txt", false},
      {u"l6", "./../x", false},
      {u"l7", "a\\..\\..\\x", true},  // one name here: '\' separates nothing
      {u"d/l8", "../a.txt", true},
      {u"d/l9", "..", true},
      {u"d/l10", "../../a.txt", false},
      {u"d/./l11", "../../a.txt", false},
      {u"d/e/l12", "../../a.txt", true},
      {u"d/e/l13", "../x/../../a.txt", false},
  };
  std::vector<UnixItem> items = {{u"a.txt", 0100644, "text of a\n"}};
  for (const Case& c : cases) items.push_back({c.name, 0120777, c.target});
  // z.txt follows every link in the solid stream, so its content comes out right only if the data
  // of the skipped links was still decoded.
  items.push_back({u"z.txt", 0100600, std::string(3000, 'z')});
  std::string path = Write(items);
  EXPECT_EQ(1, Extract(path));  // a warning for each link not made
  for (const Case& c : cases) {
    std::string name = fs::path(std::u16string(c.name)).string();
    SCOPED_TRACE(name + " -> " + c.target);
    fs::path made = fs::path(out) / name;
    std::error_code ec;
    if (c.made) {
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(made)));
      EXPECT_EQ(fs::read_symlink(made, ec).string(), c.target);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
      // Messages show names with '\' separators, so the expected text converts the separators
      // first.
      std::string shown = name;
      for (char& ch : shown)
        if (ch == '/') ch = '\\';
      EXPECT_TRUE(host.HasError("Link " + shown + " skipped: it leads outside the destination"));
    }
  }
  // The solid stream stayed in step.
  EXPECT_EQ(ReadText(out + "z.txt"), std::string(3000, 'z'));
  // Reading through l1 reaches a.txt, which shows that the link was made pointing at the right
  // target.
  EXPECT_EQ(ReadText(out + "l1"), "text of a\n");
}

// An expected value of 0 means only that the owner may read and write. 0x20 has no type bits, so
// plain attributes apply. 0104755 comes back as 0755, without the setuid bit.
TEST_F(UnixEntriesTest, ModesComeBackWhenTheirTypeAgrees) {
  struct Case {
    const char16_t* name;
    uint32_t mode;
    unsigned expected;  // permission bits afterwards
  };
  const Case cases[] = {
      {u"exec.sh", 0100755, 0755},
      {u"secret.txt", 0100600, 0600},
      {u"readonly.txt", 0100444, 0444},
      {u"folder", 0040700, 0700},
      // Not a file's type: plain attributes instead (the owner may read and write).
      {u"odd.txt", 0x20, 0},
      {u"setuid.sh", 0104755, 0755},  // the special bits are never set
  };
  std::vector<UnixItem> items;
  for (const Case& c : cases) items.push_back({c.name, c.mode, (c.mode & 0170000) == 0040000 ? "" : "data\n"});
  EXPECT_EQ(0, Extract(Write(items)));
  for (const Case& c : cases) {
    std::string name = fs::path(std::u16string(c.name)).string();
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(lstat((out + name).c_str(), &st), 0);
    if (c.expected != 0) {
      EXPECT_EQ(st.st_mode & 07777, c.expected);
    } else {
      EXPECT_EQ(st.st_mode & 0600, 0600u);
    }
  }
}

// A target that holds a NUL byte or is 5000 bytes long is refused with a warning, which gives exit
// code 1, and the entry after it is still extracted.
TEST_F(UnixEntriesTest, LinkTargetsThatAreNotPathsAreSkipped) {
  std::vector<UnixItem> items = {
      {u"nul.lnk", 0120777, std::string("a\0b", 3)},
      {u"long.lnk", 0120777, std::string(5000, 'x')},
      {u"after.txt", 0100644, "after\n"},
  };
  EXPECT_EQ(1, Extract(Write(items)));
  EXPECT_TRUE(host.HasError("Link nul.lnk skipped: its target is not valid"));
  EXPECT_TRUE(host.HasError("Link long.lnk skipped: its target is not valid"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(out + "nul.lnk")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(out + "long.lnk")));
  EXPECT_EQ(ReadText(out + "after.txt"), "after\n");
}

}  // namespace
