// The platform's test hook on changes to the file system: every kind of
// change reaches it with the name the system gets, reads do not, and a
// refused change is not made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::pair<OsFileChange, std::string>> seen;

bool Record(OsFileChange change, const char* path) {
  seen.emplace_back(change, path);
  return std::string(path).find("refused") == std::string::npos;
}

class FileChangeHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zet_hook_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    seen.clear();
    OsSetFileChangeHook(Record);
  }
  void TearDown() override {
    OsSetFileChangeHook(nullptr);
    fs::remove_all(dir);
  }
  std::string dir;
};

TEST_F(FileChangeHookTest, EveryChangeIsSeenWithTheSystemsNameReadsAreNot) {
  std::string file = dir + "/f.txt";
  std::string folder = dir + "/sub";
  OsHandle h = OsCreateFile(file.c_str(), nullptr);
  ASSERT_NE(h, OsInvalidHandle);
  OsCloseFile(h);
  h = OsOpenFile(file.c_str(), nullptr, false, false);  // a read: not a change
  ASSERT_NE(h, OsInvalidHandle);
  OsCloseFile(h);
  h = OsOpenFile(file.c_str(), nullptr, true, false);
  ASSERT_NE(h, OsInvalidHandle);
  OsCloseFile(h);
  EXPECT_TRUE(OsSetFileAttributes(file.c_str(), nullptr, OsAttrArchive));
  EXPECT_NE(OsGetFileAttributes(file.c_str(), nullptr), OsInvalidAttributes);  // a read
  EXPECT_TRUE(OsCreateDirectory(folder.c_str(), nullptr));
  h = OsOpenFolderForTimes(folder.c_str(), nullptr);
  ASSERT_NE(h, OsInvalidHandle);
  OsCloseFile(h);
  std::string moved = dir + "/g.txt";
  EXPECT_TRUE(OsMoveFile(file.c_str(), nullptr, moved.c_str(), nullptr));
  EXPECT_TRUE(OsDeleteFile(moved.c_str(), nullptr));
  EXPECT_TRUE(OsRemoveDirectory(folder.c_str(), nullptr));

  std::vector<std::pair<OsFileChange, std::string>> expected = {
      {OsChangeCreate, file},       {OsChangeOpenForUpdate, file}, {OsChangeAttributes, file},
      {OsChangeMakeFolder, folder}, {OsChangeFolderTimes, folder}, {OsChangeRenameFrom, file},
      {OsChangeRenameTo, moved},    {OsChangeDelete, moved},       {OsChangeRemoveFolder, folder},
  };
  EXPECT_EQ(seen, expected);
}

// The changes that keep a replaced file until its replacement is complete,
// and the ones that make links and modes, reach the hook too.
TEST_F(FileChangeHookTest, ReplacingLinkAndModeChangesAreSeen) {
  std::string fresh = dir + "/new.txt";
  std::string temp = dir + "/temp.txt";
  std::string link = dir + "/link";
  OsHandle h = OsCreateNewFile(fresh.c_str(), nullptr);
  ASSERT_NE(h, OsInvalidHandle);
  OsCloseFile(h);
  h = OsCreateFileReplacing(temp.c_str(), nullptr);
  ASSERT_NE(h, OsInvalidHandle);
  OsCloseFile(h);
  EXPECT_TRUE(OsCopyPermissions(fresh.c_str(), nullptr, temp.c_str(), nullptr));
  EXPECT_TRUE(OsReplaceFile(temp.c_str(), nullptr, fresh.c_str(), nullptr));
  EXPECT_TRUE(OsCreateLink("new.txt", link.c_str(), nullptr));
  EXPECT_TRUE(OsSetUnixMode(fresh.c_str(), nullptr, 0600));

  std::vector<std::pair<OsFileChange, std::string>> expected = {
      {OsChangeCreateInPlace, fresh}, {OsChangeCreateInPlace, temp}, {OsChangeAttributes, temp},
      {OsChangeRenameFrom, temp},     {OsChangeRenameTo, fresh},     {OsChangeMakeLink, link},
      {OsChangeAttributes, fresh},
  };
  EXPECT_EQ(seen, expected);

  // Refused, none of them is made.
  std::string refused = dir + "/refused";
  EXPECT_EQ(OsCreateNewFile(refused.c_str(), nullptr), OsInvalidHandle);
  EXPECT_EQ(OsCreateFileReplacing(refused.c_str(), nullptr), OsInvalidHandle);
  EXPECT_FALSE(OsCreateLink("new.txt", refused.c_str(), nullptr));
  EXPECT_FALSE(fs::exists(fs::symlink_status(refused)));
  EXPECT_FALSE(OsReplaceFile(fresh.c_str(), nullptr, refused.c_str(), nullptr));
  EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(FileChangeHookTest, WideAndNarrowNamesArriveAsUtf8WithSlashes) {
  // A narrow name in the ANSI code page (0xE4 is a-umlaut), backslashes
  // included, and a wide name that takes precedence over its narrow form.
  std::string narrow = dir + "\\n\xE4.txt";
  OsHandle h = OsCreateFile(narrow.c_str(), nullptr);
  ASSERT_NE(h, OsInvalidHandle);
  OsCloseFile(h);
  std::u16string wide(dir.begin(), dir.end());
  wide += u"\\w\u0436.txt";
  h = OsCreateFile("ignored", reinterpret_cast<const WChar*>(wide.c_str()));
  ASSERT_NE(h, OsInvalidHandle);
  OsCloseFile(h);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second, dir + "/n\xC3\xA4.txt");
  EXPECT_EQ(seen[1].second, dir + "/w\xD0\xB6.txt");
  EXPECT_TRUE(fs::exists(dir + "/w\xD0\xB6.txt"));
}

TEST_F(FileChangeHookTest, ARefusedChangeIsNotMadeAndFailsAsAccessDenied) {
  std::string file = dir + "/refused.txt";
  EXPECT_EQ(OsCreateFile(file.c_str(), nullptr), OsInvalidHandle);
  EXPECT_EQ(OsGetLastError(), uint32_t(OsErrorAccessDenied));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(OsCreateDirectory((dir + "/refused").c_str(), nullptr));
  EXPECT_FALSE(fs::exists(dir + "/refused"));

  // A rename is refused by either of its names, and nothing moves.
  std::string kept = dir + "/kept.txt";
  std::ofstream(kept) << "x";
  EXPECT_FALSE(OsMoveFile(kept.c_str(), nullptr, file.c_str(), nullptr));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(OsDeleteFile((dir + "/refused.txt").c_str(), nullptr));

  // Without the hook the same change is made.
  OsSetFileChangeHook(nullptr);
  OsHandle h = OsCreateFile(file.c_str(), nullptr);
  ASSERT_NE(h, OsInvalidHandle);
  OsCloseFile(h);
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
