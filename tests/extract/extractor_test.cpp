// The extraction loop against hand-built archives: files, folders, times,
// CRC failures, hostile names, the replace prompt, volumes, solid skipping,
// the authenticity stop, encrypted entries and the test mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_bytes.h"
#include "archive/test_files.h"
#include "base/code_page.h"
#include "base/error_state.h"
#include "extract/extractor.h"
#include "support/scripted_host.h"

using namespace testarchive;
namespace fs = std::filesystem;

namespace {

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetErrorState();
    out = sandbox.Slash() + "out/";
    fs::create_directories(out);
  }

  // Extracts the archive (saved as name in the sandbox) into out; returns
  // the exit code.
  int Extract(const std::vector<uint8_t>& bytes, char command = 'X', const char* password = "",
              const char* name = "a.zet") {
    std::string path = sandbox.Path(name);
    WriteFile(path, bytes);
    return ExtractPath(path, command, password);
  }
  int ExtractPath(const std::string& path, char command = 'X', const char* password = "") {
    ExtractOptions options;
    options.command = command;
    options.fileMasks.Add("*", nullptr);
    options.archiveNames.Add(path.c_str(), nullptr);
    strcpy(options.destination, out.c_str());
    strcpy(options.password, password);
    if (windowsNames) options.windowsNames = true;
    Extractor extractor;
    extractor.ExtractAll(&options);
    produced = extractor.producedCount;
    return GetErrorCode();
  }
  std::string Out(const std::string& rel) const { return out + rel; }

  // Everything in the sandbox lies in out/ (or is an archive we wrote).
  void ExpectNothingOutside() {
    for (const std::string& name : ListTree(sandbox.path)) {
      bool inside = name.rfind("out/", 0) == 0 || name.find(".zet") != std::string::npos ||
                    name.find(".z0") != std::string::npos;
      EXPECT_TRUE(inside) << name;
    }
  }

  ScriptedHost host;
  TempFolder sandbox;
  std::string out;
  int produced = 0;
  // Windows' naming rules, also where the system is another.
  bool windowsNames = false;
};

FileSpec Stored(const std::string& name, const std::string& content) {
  FileSpec f;
  f.name = name;
  f.data = Bytes(content);
  return f;
}

FileSpec Folder(const std::string& name) {
  FileSpec f;
  f.name = name;
  f.flags = kFileFolder;
  f.attributes = 0x10;
  return f;
}

TEST_F(ExtractTest, FilesAndFoldersWithTimes) {
  ArchiveBytes a;
  a.Marker().Main();
  a.File(Folder("docs"));
  a.File(Stored("docs\\readme.txt", "read me"));
  a.File(Stored("top.bin", std::string(70000, 'z')));
  a.File(Stored("empty.txt", ""));
  a.End();
  EXPECT_EQ(0, Extract(a.bytes));
  EXPECT_EQ(4, produced);
  EXPECT_EQ("read me", ReadText(Out("docs/readme.txt")));
  EXPECT_EQ(std::string(70000, 'z'), ReadText(Out("top.bin")));
  EXPECT_EQ("", ReadText(Out("empty.txt")));
  EXPECT_TRUE(fs::is_directory(Out("docs")));

  // The modification time is the stored local time.
  ArchiveTime t;
  FromDosTime(&t, FileSpec().dosTime);
  uint64_t fileTime = 0;
  ASSERT_TRUE(ToFileTime(t, &fileTime));
  int64_t expectedUnix = int64_t(fileTime / 10000000) - 11644473600LL;
  auto written = fs::last_write_time(Out("top.bin"));
  int64_t actualUnix = std::chrono::duration_cast<std::chrono::seconds>(
                           written - fs::file_time_type::clock::now() + std::chrono::system_clock::now() -
                           std::chrono::system_clock::from_time_t(0))
                           .count();
  EXPECT_NEAR(double(expectedUnix), double(actualUnix), 2.0);

  std::vector<std::string> expected = {"x docs", "x docs\\readme.txt", "x top.bin", "x empty.txt"};
  EXPECT_EQ(expected, host.entries);
  EXPECT_TRUE(host.errorLines.empty());
}

// A folder stored before its files (as most writers store it) keeps its
// own time, not that of the last file written into it; so does a folder
// whose name only its Unicode form holds.
TEST_F(ExtractTest, FolderTimesOutlastTheirFiles) {
  ArchiveBytes a;
  a.Marker().Main();
  const uint32_t folderTime = (30u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5);  // 2010-01-02 03:04:00
  for (const char* folder : {"docs", "\xD0\xBC\xD0\xB8\xD1\x80"}) {
    FileSpec f = Folder(folder);
    f.dosTime = folderTime;
    if (folder[0] != 'd') f.flags |= kFileUnicode;
    a.File(f);
    FileSpec inner = Stored(std::string(folder) + "\\inner\\file.txt", "content");
    if (folder[0] != 'd') inner.flags |= kFileUnicode;
    a.File(inner);
  }
  a.End();
  EXPECT_EQ(0, Extract(a.bytes));
  ArchiveTime t;
  FromDosTime(&t, folderTime);
  uint64_t fileTime = 0;
  ASSERT_TRUE(ToFileTime(t, &fileTime));
  const int64_t expected = int64_t(fileTime / 10000000) - 11644473600LL;
  for (const char* folder : {"docs", "\xD0\xBC\xD0\xB8\xD1\x80"}) {
    SCOPED_TRACE(folder);
    struct stat st;
    ASSERT_EQ(0, stat(Out(folder).c_str(), &st));
    EXPECT_EQ(expected, int64_t(st.st_mtime));
    EXPECT_EQ("content", ReadText(Out(std::string(folder) + "/inner/file.txt")));
  }
}

// With the rules of Windows: a device name or a ':' is never used as it
// stands, and names that Windows folds into one file are each a warning
// naming both entries.
TEST_F(ExtractTest, WindowsNamesAreChangedOrWarnedAbout) {
  windowsNames = true;
  ArchiveBytes a;
  a.Marker().Main();
  for (const char* name : {"COM1", "aux.txt", "a.txt:evil", "Readme.txt", "README.TXT", "file", "file ", "file."})
    a.File(Stored(name, name));
  a.End();
  EXPECT_EQ(ExitWarning, Extract(a.bytes));
  EXPECT_EQ("COM1", ReadText(Out("_COM1")));
  EXPECT_EQ("aux.txt", ReadText(Out("_aux.txt")));
  EXPECT_EQ("a.txt:evil", ReadText(Out("a.txt_evil")));
  std::vector<std::string> expected = {
      "COM1 is a device name on Windows: extracted as _COM1",
      "aux.txt is a device name on Windows: extracted as _aux.txt",
      "a.txt:evil: a \":\" would name an NTFS stream: extracted as a.txt_evil",
      "Readme.txt and README.TXT are one file on Windows",
      "file and file  are one file on Windows",
      "file and file. are one file on Windows",
  };
  EXPECT_EQ(expected, host.errorLines);
}

TEST_F(ExtractTest, CrcFailureIsReportedAndTheFileRemoved) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec bad = Stored("bad.txt", "damaged content");
  bad.autoCrc = false;
  bad.dataCrc = 0x01020304;
  a.File(bad);
  a.File(Stored("good.txt", "fine"));
  a.End();
  EXPECT_EQ(ExitCrc, Extract(a.bytes));
  EXPECT_FALSE(fs::exists(Out("bad.txt")));
  EXPECT_EQ("fine", ReadText(Out("good.txt")));
  ASSERT_EQ(1u, host.errorLines.size());
  EXPECT_EQ("CRC failed in bad.txt", host.errorLines[0]);
}

TEST_F(ExtractTest, HostileNamesStayInsideTheDestination) {
  struct Case {
    std::string stored;
    uint16_t flags;
    const char* created;  // relative to out, nullptr: nothing
    int exitCode;
  } cases[] = {
      {"..\\..\\x.txt", 0, "x.txt", 0},
      {"C:\\dir\\y.txt", 0, "dir/y.txt", 0},
      {"\\\\server\\share\\z.txt", 0, "z.txt", 0},
      {"a\\..\\..\\b.txt", 0, "b.txt", 0},
      {"/abs/p.txt", 0, "abs/p.txt", 0},
      {"C:x:y.txt", 0, "y.txt", 0},
      {"..", 0, nullptr, ExitCreate},
      {"..", kFileUnicode, nullptr, ExitCreate},                 // a UTF-8 name '..'
      {"..\\w\xC3\xA4.txt", kFileUnicode, "w\xC3\xA4.txt", 0},    // UTF-8 with a parent step
      {std::string(1023, 'n'), 0, nullptr, ExitCreate},          // too long once joined
      {std::string(1100, 'u'), kFileUnicode, nullptr, ExitCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 40));
    ResetErrorState();
    fs::remove_all(out);
    fs::create_directories(out);
    ArchiveBytes a;
    a.Marker().Main();
    FileSpec f = Stored(c.stored, "payload");
    f.flags = c.flags;
    a.File(f);
    a.End();
    int code = Extract(a.bytes);
    if (c.created != nullptr) {
      EXPECT_EQ("payload", ReadText(Out(c.created)));
      EXPECT_EQ(c.exitCode, code);
    } else {
      EXPECT_TRUE(fs::is_empty(out));
      EXPECT_EQ(c.exitCode, code);
    }
    ExpectNothingOutside();
  }
}

TEST_F(ExtractTest, ReplacePromptAnswers) {
  struct Case {
    const char* what;
    char answer;
    std::string newName;  // for 'r'; "@" is replaced by the sandbox path
    const char* expectOld;   // content of out/sub/f.txt afterwards
    const char* createdAt;   // where the new content lands (relative to the sandbox), or nullptr
  } cases[] = {
      {"yes", 'y', "", "new", nullptr},
      {"yes to all", 'a', "", "new", nullptr},
      {"no", 'n', "", "old", nullptr},
      {"no to all", 'e', "", "old", nullptr},
      {"rename with a bare name", 'r', "renamed.txt", "old", "out/sub/renamed.txt"},
      {"rename with a path", 'r', "@elsewhere/new.txt", "old", "elsewhere/new.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetErrorState();
    fs::remove_all(out);
    fs::remove_all(sandbox.Path("elsewhere"));
    fs::create_directories(out + "sub");
    WriteFile(Out("sub/f.txt"), Bytes("old"));
    std::string newName = c.newName;
    if (!newName.empty() && newName[0] == '@') newName = sandbox.Slash() + newName.substr(1);
    host.replaces.push_back({c.answer, newName});
    host.replaceAsks = 0;
    ArchiveBytes a;
    a.Marker().Main();
    a.File(Stored("sub\\f.txt", "new"));
    a.End();
    Extract(a.bytes);
    EXPECT_EQ(1, host.replaceAsks);
    EXPECT_EQ(c.expectOld, ReadText(Out("sub/f.txt")));
    if (c.createdAt != nullptr) {
      EXPECT_EQ("new", ReadText(sandbox.Path(c.createdAt)));
    }
  }
}

TEST_F(ExtractTest, ReplacePromptCancelIsUserBreak) {
  WriteFile(Out("f.txt"), Bytes("old"));
  ArchiveBytes a;
  a.Marker().Main();
  a.File(Stored("f.txt", "new"));
  a.End();
  std::string path = sandbox.Path("a.zet");
  WriteFile(path, a.bytes);
  EXPECT_EXIT(
      {
        ScriptedHost inner;
        inner.replaces.push_back({'q', ""});
        ExtractPath(path);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ("old", ReadText(Out("f.txt")));
}

TEST_F(ExtractTest, FolderEntryOverAFile) {
  WriteFile(Out("thing"), Bytes("file in the way"));
  host.replaces.push_back({'y', ""});
  ArchiveBytes a;
  a.Marker().Main();
  a.File(Folder("thing"));
  a.File(Stored("thing\\inside.txt", "in"));
  a.End();
  EXPECT_EQ(0, Extract(a.bytes));
  EXPECT_TRUE(fs::is_directory(Out("thing")));
  EXPECT_EQ("in", ReadText(Out("thing/inside.txt")));
}

TEST_F(ExtractTest, EntriesThatAreNotProduced) {
  ArchiveBytes a;
  a.Marker().Main();
  a.File(Stored("__zet_hidden.txt", "no"));
  a.File(Stored("dir\\__ZET_x", "no"));
  FileSpec unknown = Stored("unknown.bin", "no");
  unknown.unpackVersion = 20;
  unknown.method = 0x33;
  a.File(unknown);
  FileSpec versioned = Stored("v.txt;2", "no");
  versioned.flags = kFileVersion;
  a.File(versioned);
  FileSpec continued = Stored("tail.bin", "no");
  continued.flags = kFileSplitBefore;
  a.File(continued);
  FileSpec label = Stored("LABEL", "no");
  label.attributes = 0x08;
  a.File(label);
  a.File(Stored("yes.txt", "yes"));
  a.End();
  EXPECT_EQ(ExitWarning, Extract(a.bytes));
  std::vector<std::string> expected = {"yes.txt"};
  EXPECT_EQ(expected, ListTree(out));
  ASSERT_EQ(1u, host.errorLines.size());
  EXPECT_EQ("Unknown method in unknown.bin", host.errorLines[0]);
}

TEST_F(ExtractTest, NothingProducedIsAWarning) {
  ArchiveBytes a;
  a.Marker().Main();
  a.End();
  EXPECT_EQ(ExitWarning, Extract(a.bytes));
}

TEST_F(ExtractTest, AuthenticityBlockStopsExtraction) {
  for (int kind = 0; kind < 2; kind++) {
    SCOPED_TRACE(kind);
    fs::remove_all(out);
    fs::create_directories(out);
    ArchiveBytes a;
    a.Marker().Main();
    a.File(Stored("before.txt", "1"));
    if (kind == 0) {
      a.Raw(kAuthenticityType, 0, {1, 2, 3});
    } else {
      FileSpec av;
      av.type = kServiceHeaderType;
      av.name = "AV";
      av.data = Bytes("sig");
      a.File(av);
    }
    a.File(Stored("after.txt", "2"));
    a.End();
    Extract(a.bytes);
    std::vector<std::string> expected = {"before.txt"};
    EXPECT_EQ(expected, ListTree(out));
  }
}

TEST_F(ExtractTest, SolidArchiveSkipsUnselectedEntriesByDecodingThem) {
  ArchiveBytes a;
  a.Marker().Main(kMainSolid);
  a.File(Stored("__zet_skip.txt", "skipped"));
  a.File(Stored("kept.txt", "kept"));
  a.End();
  EXPECT_EQ(0, Extract(a.bytes));
  std::vector<std::string> entries = {"s __zet_skip.txt", "x kept.txt"};
  EXPECT_EQ(entries, host.entries);
  std::vector<std::string> expected = {"kept.txt"};
  EXPECT_EQ(expected, ListTree(out));
}

TEST_F(ExtractTest, SolidArchiveDeclinedEntryStillKeepsStep) {
  WriteFile(Out("one.txt"), Bytes("old"));
  host.replaces.push_back({'n', ""});
  ArchiveBytes a;
  a.Marker().Main(kMainSolid);
  a.File(Stored("one.txt", "new"));
  a.File(Stored("two.txt", "second"));
  a.End();
  EXPECT_EQ(0, Extract(a.bytes));
  EXPECT_EQ("old", ReadText(Out("one.txt")));
  EXPECT_EQ("second", ReadText(Out("two.txt")));
}

// ---- volumes ----

void WriteVolumes(const TempFolder& dir, bool withSecond) {
  ArchiveBytes v1;
  v1.Marker().Main(kMainVolume);
  v1.File(Stored("whole.txt", "complete"));
  FileSpec part1 = Stored("split.txt", "first part ");
  part1.flags = kFileSplitAfter;
  part1.autoUnpackedSize = false;
  part1.unpackedSize = 22;
  part1.dataCrc = Crc32OfBytes(part1.data);  // packed CRC of this part
  part1.autoCrc = false;
  v1.File(part1);
  v1.End(kEndNextVolume);
  WriteFile(dir.Path("set.zet"), v1.bytes);
  if (!withSecond) return;
  ArchiveBytes v2;
  v2.Marker().Main(kMainVolume);
  FileSpec part2 = Stored("split.txt", "second part");
  part2.flags = kFileSplitBefore;
  part2.autoUnpackedSize = false;
  part2.unpackedSize = 22;
  part2.autoCrc = false;
  part2.dataCrc = Crc32OfBytes(Bytes("first part second part"));
  v2.File(part2);
  v2.File(Stored("last.txt", "last"));
  v2.End();
  WriteFile(dir.Path("set.z00"), v2.bytes);
}

TEST_F(ExtractTest, EntrySplitOverTwoVolumes) {
  WriteVolumes(sandbox, true);
  EXPECT_EQ(0, ExtractPath(sandbox.Path("set.zet")));
  EXPECT_EQ("first part second part", ReadText(Out("split.txt")));
  EXPECT_EQ("complete", ReadText(Out("whole.txt")));
  EXPECT_EQ("last", ReadText(Out("last.txt")));
  EXPECT_TRUE(host.errorLines.empty());
  EXPECT_EQ(0, host.volumeAsks);
}

TEST_F(ExtractTest, MissingVolumeCancelledStopsWithAWarning) {
  WriteVolumes(sandbox, false);
  EXPECT_EQ(ExitWarning, ExtractPath(sandbox.Path("set.zet")));
  EXPECT_EQ(1, host.volumeAsks);
  EXPECT_TRUE(host.HasError("The required volume is absent"));
  EXPECT_EQ("complete", ReadText(Out("whole.txt")));
  EXPECT_FALSE(fs::exists(Out("split.txt")));
}

TEST_F(ExtractTest, ExtractionStartingAtASecondVolumeSkipsTheContinuedEntry) {
  WriteVolumes(sandbox, true);
  EXPECT_EQ(0, ExtractPath(sandbox.Path("set.z00")));
  std::vector<std::string> expected = {"last.txt"};
  EXPECT_EQ(expected, ListTree(out));
}

// ---- encryption and test mode ----

std::vector<uint8_t> EncryptedArchive() {
  static const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ArchiveBytes a;
  a.Marker().Main();
  std::string plain = "secret contents";
  FileSpec f;
  f.name = "secret.txt";
  f.flags = kFileEncrypted | kFileSalt;
  f.salt.assign(salt, salt + 8);
  f.data = EncryptData(Bytes(plain), "right", salt, false);
  f.autoUnpackedSize = false;
  f.unpackedSize = static_cast<uint32_t>(plain.size());
  f.autoCrc = false;
  f.dataCrc = Crc32OfBytes(Bytes(plain));
  a.File(f);
  a.End();
  return a.bytes;
}

TEST_F(ExtractTest, EncryptedEntry) {
  host.passwords.push_back("right");
  EXPECT_EQ(0, Extract(EncryptedArchive()));
  EXPECT_EQ("secret contents", ReadText(Out("secret.txt")));
}

TEST_F(ExtractTest, EncryptedEntryWithAWrongPassword) {
  host.passwords.push_back("wrong");
  EXPECT_EQ(ExitCrc, Extract(EncryptedArchive()));
  EXPECT_FALSE(fs::exists(Out("secret.txt")));
  ASSERT_EQ(1u, host.errorLines.size());
  EXPECT_EQ("CRC failed in the encrypted file secret.txt (wrong password ?)", host.errorLines[0]);
}

TEST_F(ExtractTest, EncryptedEntryPasswordCancelled) {
  Extract(EncryptedArchive());
  EXPECT_EQ(1, host.passwordAsks);
  EXPECT_TRUE(host.HasError("Wrong password for secret.txt"));
  EXPECT_EQ(2, host.errorCount);  // the bare error mark and message 115
  EXPECT_FALSE(fs::exists(Out("secret.txt")));
}

TEST_F(ExtractTest, TestModeWritesNothing) {
  ArchiveBytes a;
  a.Marker().Main();
  a.File(Folder("dir"));
  a.File(Stored("dir\\ok.txt", "fine"));
  FileSpec bad = Stored("bad.txt", "broken");
  bad.autoCrc = false;
  bad.dataCrc = 7;
  a.File(bad);
  a.End();
  EXPECT_EQ(ExitCrc, Extract(a.bytes, 'T'));
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_TRUE(host.HasError("CRC failed in bad.txt"));
  EXPECT_EQ(3, produced);
}

// Files here carry no security descriptors or alternate streams: the
// records of them after a file are skipped, writing nothing and leaving the
// exit code and the entries that follow untouched.
TEST_F(ExtractTest, SecurityAndStreamRecordsAreSkippedHere) {
  ArchiveBytes a;
  a.Marker().Main();
  a.File(Stored("f.txt", "file"));
  FileSpec stream = Stored("STM", "stream content");
  stream.type = kServiceHeaderType;
  stream.serviceData = {':', 0, 's', 0};
  a.File(stream);
  FileSpec security = Stored("ACL", std::string("\x01\x00\x04\x80\x00\x00\x00\x00", 8));
  security.type = kServiceHeaderType;
  a.File(security);
  a.File(Stored("g.txt", "next"));
  a.End();
  EXPECT_EQ(0, Extract(a.bytes));
  EXPECT_EQ(std::vector<std::string>({"f.txt", "g.txt"}), ListTree(out));
  EXPECT_EQ("file", ReadText(Out("f.txt")));
  EXPECT_EQ("next", ReadText(Out("g.txt")));
  EXPECT_TRUE(host.errorLines.empty());
}

}  // namespace

namespace {

// A destination whose ANSI form lost characters is reached through its
// UTF-16 form, also by entries that have narrow names only.
TEST(ExtractWideDestination, NarrowEntriesUseTheWideDestination) {
  ResetErrorState();
  ScriptedHost host;
  TempFolder sandbox;
  std::string folderUtf8 = sandbox.Slash() + "\xD0\xBC\xD0\xB8\xD1\x80/";  // "мир/"
  fs::create_directories(folderUtf8);
  ArchiveBytes a;
  a.Marker().Main();
  a.File(Stored("plain.txt", "narrow"));
  a.End();
  std::string path = sandbox.Path("w.zet");
  WriteFile(path, a.bytes);

  ExtractOptions options;
  options.fileMasks.Add("*", nullptr);
  options.archiveNames.Add(path.c_str(), nullptr);
  DecodeUtf8(folderUtf8.c_str(), options.wideDestination, MaxNameSize);
  WideToAnsi(options.wideDestination, options.destination, MaxNameSize);  // "???/" in the ANSI form
  Extractor extractor;
  extractor.ExtractAll(&options);
  EXPECT_EQ(0, GetErrorCode());
  EXPECT_EQ("narrow", ReadText(folderUtf8 + "plain.txt"));
}

}  // namespace
