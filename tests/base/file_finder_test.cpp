// The file finder over a real folder: masks, the folder part of results,
// "." and ".." skipped, FindOne refusing wildcards.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "base/file_finder.h"

namespace {

class FileFinderTest : public ::testing::Test {
 protected:
  // SetUp makes a fresh folder with mkdtemp, which rewrites the XXXXXX in the pattern, so dir
  // holds the real name. It writes three 5-byte files whose extensions differ only in case, and a
  // folder, sub.tmp, that a *.tmp mask also matches.
  void SetUp() override {
    char pattern[] = "/tmp/zet-finder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    for (const char* name : {"a.tmp", "b.TMP", "keep.txt"}) {
      FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
      std::fputs("12345", f);
      std::fclose(f);
    }
    mkdir((dir + "/sub.tmp").c_str(), 0755);
  }
  void TearDown() override {
    // The folder name is quoted for the shell, and rm -rf removes the files and the subfolder in
    // one step.
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // Walk drains one finder over the mask, collecting full names and counting folders. Every file
  // must report the 5 bytes SetUp wrote, and the walk must end without searchError, so a mask in a
  // missing folder counts as an empty result, not a failure.
  std::set<std::string> Walk(const std::string& mask, int* folders) {
    FileFinder finder;
    finder.SetMask(mask.c_str());
    FoundFile found;
    std::set<std::string> names;
    *folders = 0;
    while (finder.Next(&found)) {
      names.insert(found.name);
      if (found.isDirectory) ++*folders;
      else EXPECT_EQ(found.size, 5u) << found.name;
    }
    EXPECT_FALSE(found.searchError);
    return names;
  }
  std::string dir;
};

TEST_F(FileFinderTest, WalksAMask) {
  int folders = 0;
  std::set<std::string> all = Walk(dir + "/*", &folders);
  EXPECT_EQ(all.size(), 4u);  // no "." or ".."
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(all.count(dir + "/keep.txt"), 1u);
  // b.TMP is not checked either way here, so the finder's case handling of masks is left open.
  std::set<std::string> tmp = Walk(dir + "/*.tmp", &folders);
  EXPECT_EQ(tmp.count(dir + "/a.tmp"), 1u);
  EXPECT_EQ(tmp.count(dir + "/sub.tmp"), 1u);
  EXPECT_EQ(tmp.count(dir + "/keep.txt"), 0u);
  EXPECT_TRUE(Walk(dir + "/*.none", &folders).empty());
  EXPECT_TRUE(Walk(dir + "/missing/*", &folders).empty());
  // An empty mask finds nothing.
  FileFinder empty;
  empty.SetMask("");
  FoundFile found;
  EXPECT_FALSE(empty.Next(&found));
}

TEST_F(FileFinderTest, FindOne) {
  FoundFile found;
  EXPECT_TRUE(FindOne((dir + "/keep.txt").c_str(), nullptr, &found));
  EXPECT_FALSE(found.isDirectory);
  EXPECT_EQ(found.size, 5u);
  EXPECT_TRUE(FindOne((dir + "/sub.tmp").c_str(), nullptr, &found));
  EXPECT_TRUE(found.isDirectory);
  EXPECT_FALSE(FindOne((dir + "/none").c_str(), nullptr, &found));
  // keep.txt would match, but FindOne still returns false for a wildcard name.
  EXPECT_FALSE(FindOne((dir + "/*.txt").c_str(), nullptr, &found));
}

}  // namespace
