/*
 * Exercises DiskFile and the free file helpers around it against a fresh temporary directory per
 * test, using the fault hook to make chosen system calls fail and a ScriptedHost to capture the
 * error lines the code reports. The fixture resets the fault hook and stored error state before
 * each test, so no failure or code leaks between tests. The tests cover the open-file table that
 * decides which files are closed or deleted together, the read-ahead buffer, which must match
 * unbuffered reads exactly, positions, times, attributes, names and folders. Fatal paths run as
 * death tests in a child process and are checked by exit code, message and what stays on disk.
 */
#include "base/disk_file.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "base/error_state.h"
#include "support/scripted_host.h"

namespace fs = std::filesystem;

namespace {

class DiskFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place, so after the call pattern holds the real directory
    // name; the ASSERT stops the test before any use of an empty dir.
    char pattern[] = "/tmp/zet_disk_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    FaultHookReset();
    ResetErrorState();
  }
  void TearDown() override {
    FaultHookReset();
    // Clears the retry handler that the retry tests install, so later tests fall back to the
    // default behaviour.
    SetWriteRetryHandler(nullptr);
    // Removing a directory's entries needs write and search rights on it, so the owner gets full
    // rights before remove_all runs.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  std::string Path(const std::string& name) { return dir + "/" + name; }
  // Byte k of the file is k modulo 256, which lets tests predict any byte read; for example,
  // offset 990 holds 222.
  void MakeFile(const std::string& name, size_t size) {
    std::ofstream out(Path(name), std::ios::binary);
    for (size_t i = 0; i < size; i++) out.put(char(i));
  }
  std::string Contents(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir;
  // Collects reported error lines for errorLines and HasError; the death tests set echo so the
  // child's lines reach stderr.
  ScriptedHost host;
};

// A file made by Create and destroyed while still open is deleted, but one made by Open survives.
// A created file that is closed first keeps its data and drops out of the table (slot -1).
TEST_F(DiskFileTest, CreatedFileDestroyedWhileOpenIsDeletedOpenedOneIsNot) {
  MakeFile("existing", 10);
  {
    DiskFile created, opened;
    ASSERT_TRUE(created.Create(Path("partial").c_str(), nullptr));
    created.Write("data", 4);
    ASSERT_TRUE(opened.Open(Path("existing").c_str(), nullptr));
    EXPECT_GE(OpenFileTableSlot(&created), 0);
    EXPECT_GE(OpenFileTableSlot(&opened), 0);
  }
  EXPECT_FALSE(fs::exists(Path("partial")));
  EXPECT_TRUE(fs::exists(Path("existing")));
  {
    DiskFile finished;
    ASSERT_TRUE(finished.Create(Path("finished").c_str(), nullptr));
    finished.Write("data", 4);
    EXPECT_TRUE(finished.Close());
    EXPECT_EQ(OpenFileTableSlot(&finished), -1);
  }
  EXPECT_EQ(Contents("finished"), "data");
}

// With allowDelete false, CloseAndDelete fails and leaves the file open; the destructor still
// closes it and frees its slot, but does not delete it.
TEST_F(DiskFileTest, CloseAndDeleteHonoursAllowDelete) {
  DiskFile file;
  ASSERT_TRUE(file.Create(Path("keep").c_str(), nullptr));
  file.allowDelete = false;
  EXPECT_FALSE(file.CloseAndDelete());
  EXPECT_TRUE(file.IsOpen());  // left open
  file.allowDelete = true;
  EXPECT_TRUE(file.CloseAndDelete());
  EXPECT_FALSE(fs::exists(Path("keep")));
  // Destroying a created file that may not be deleted still closes it and
  // takes it out of the table.
  auto kept = std::make_unique<DiskFile>();
  ASSERT_TRUE(kept->Create(Path("kept").c_str(), nullptr));
  kept->allowDelete = false;
  // Only the address is kept, for a table lookup after the object is freed; it is never
  // dereferenced.
  const DiskFile* address = kept.get();
  kept.reset();
  EXPECT_EQ(OpenFileTableSlot(address), -1);
  EXPECT_TRUE(fs::exists(Path("kept")));
}

// The table holds OpenFileTableSize entries. One more file still opens and reads, but gets slot
// -1, so CloseAll closes only the tabled files and leaves that one open.
TEST_F(DiskFileTest, TheFileAfterAFullTableWorksButEscapesCloseAll) {
  MakeFile("f", 1);
  std::vector<std::unique_ptr<DiskFile>> files;
  int inTable = 0;
  for (int i = 0; i < DiskFile::OpenFileTableSize + 1; i++) {
    files.push_back(std::make_unique<DiskFile>());
    ASSERT_TRUE(files.back()->Open(Path("f").c_str(), nullptr)) << i;
    if (OpenFileTableSlot(files.back().get()) >= 0) inTable++;
  }
  EXPECT_EQ(inTable, DiskFile::OpenFileTableSize);
  DiskFile* last = files.back().get();
  EXPECT_EQ(OpenFileTableSlot(last), -1);
  EXPECT_EQ(last->ReadByte(), 0);
  EXPECT_TRUE(DiskFile::CloseAll());
  EXPECT_FALSE(files.front()->IsOpen());
  EXPECT_TRUE(last->IsOpen());
}

bool AnswerRetry(const char*) { return true; }
bool AnswerCancel(const char*) { return false; }

// The injected fault stops the next write after 100 of its 300 bytes. Because the handler answers
// retry, the whole block is written again from its start, so Tell is 4+300=304 rather than 404 and
// the file holds head plus the block once.
TEST_F(DiskFileTest, RetryAfterAPartialWriteRewritesTheWholeBlock) {
  SetWriteRetryHandler(AnswerRetry);
  std::string block(300, 'x');
  for (size_t i = 0; i < block.size(); i++) block[i] = char('a' + i % 26);
  DiskFile file;
  ASSERT_TRUE(file.Create(Path("out").c_str(), nullptr));
  file.Write("head", 4);
  FaultHookFailNth(FaultWrite, 1, 100);  // the next write stops after 100 bytes
  file.Write(block.data(), uint32_t(block.size()));
  EXPECT_EQ(file.Tell(), 304);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(Contents("out"), "head" + block);
}

// With reportErrors false, a failed write neither reports a line nor stores an error code.
TEST_F(DiskFileTest, WriteFailureWithoutReportingIsSilent) {
  DiskFile file;
  ASSERT_TRUE(file.Create(Path("quiet").c_str(), nullptr));
  file.reportErrors = false;
  FaultHookFailNth(FaultWrite, 1);
  file.Write("abc", 3);
  EXPECT_TRUE(host.errorLines.empty());
  EXPECT_EQ(GetErrorCode(), 0);
  file.Close();
}

// Traced positions: Seek(-10, End) gives 990; ReadByte moves to 991; Seek(-91, Current) gives 900.
// Only 100 of the 200 requested bytes remain, then Read returns 0 at end. SetSizeAndRewind cuts to
// 500 and returns to 0, and Truncate cuts at the current position, 20.
TEST_F(DiskFileTest, SeekTellLengthAndSize) {
  MakeFile("k", 1000);
  DiskFile file;
  ASSERT_TRUE(file.Open(Path("k").c_str(), nullptr, true));
  EXPECT_EQ(file.Length(), 1000);
  EXPECT_EQ(file.Tell(), 0);  // Length restores the position
  EXPECT_TRUE(file.Seek(-10, DiskFile::SeekEnd));
  EXPECT_EQ(file.Tell(), 990);
  EXPECT_EQ(file.ReadByte(), uint8_t(990 % 256));
  EXPECT_TRUE(file.Seek(-91, DiskFile::SeekCurrent));
  EXPECT_EQ(file.Tell(), 900);
  char buffer[200];
  EXPECT_EQ(file.Read(buffer, 200), 100);
  EXPECT_EQ(file.Read(buffer, 200), 0);
  file.SetSizeAndRewind(500);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.Length(), 500);
  file.Seek(20, DiskFile::SeekBegin);
  EXPECT_TRUE(file.Truncate());
  EXPECT_EQ(file.Length(), 20);
  file.reportErrors = false;
  // A negative absolute seek fails; reportErrors is turned off first so the failure is not
  // reported.
  EXPECT_FALSE(file.Seek(-5, DiskFile::SeekBegin));
  file.Close();
  DiskFile closed;
  // Seek on an object with no open file does nothing and returns true.
  EXPECT_TRUE(closed.Seek(5, DiskFile::SeekBegin));  // nothing open: nothing to do
  EXPECT_FALSE(closed.IsDevice());
}

// The read-ahead must be invisible: the same calls on a file read through a
// small buffer and on one read straight from the system give the same bytes
// and positions, through reads of every size (buffered, straddling, larger
// than the buffer), seeks of every kind, Length and SavedPosition, a write,
// a truncation and a reopen.
TEST_F(DiskFileTest, ReadAheadIsInvisibleToCallers) {
  MakeFile("plain", 5000);
  MakeFile("ahead", 5000);
  DiskFile plain, ahead;
  ASSERT_TRUE(plain.Open(Path("plain").c_str(), nullptr, true));
  ASSERT_TRUE(ahead.Open(Path("ahead").c_str(), nullptr, true));
  plain.Seek(3, DiskFile::SeekBegin);
  // The buffer is switched on after a seek to 3, so the first buffered block does not start at
  // offset 0.
  ahead.Seek(3, DiskFile::SeekBegin);  // the position before the buffer counts
  ahead.SetReadAhead(64);
  uint32_t seed = 12345;
  // A fixed-seed linear congruential generator makes every run take the same steps; next(n)
  // returns a value in [0, n).
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 3000; step++) {
    SCOPED_TRACE(step);
    int op = int(next(10));
    if (op < 5) {
      // A quarter of the reads ask for up to 299 bytes, more than the 64-byte buffer holds; the
      // rest stay under 40, and many straddle a buffer boundary.
      int32_t n = int32_t(next(4) == 0 ? next(300) : next(40));
      char a[300], b[300];
      int32_t got = plain.Read(a, n);
      ASSERT_EQ(got, ahead.Read(b, n));
      ASSERT_EQ(std::string(a, size_t(got)), std::string(b, size_t(got)));
    } else if (op == 5) {
      // Targets reach 5599, past the 5000-byte end, so both files must also agree on short and
      // empty reads.
      int64_t to = int64_t(next(5600));
      ASSERT_TRUE(plain.Seek(to, DiskFile::SeekBegin));
      ASSERT_TRUE(ahead.Seek(to, DiskFile::SeekBegin));
    } else if (op == 6) {
      int64_t by = int64_t(next(200)) - 100;
      // The clamp keeps the relative seek from landing before offset 0, which would make it fail.
      if (plain.Tell() + by < 0) by = 0;
      ASSERT_TRUE(plain.Seek(by, DiskFile::SeekCurrent));
      ASSERT_TRUE(ahead.Seek(by, DiskFile::SeekCurrent));
    } else if (op == 7) {
      int64_t back = -int64_t(next(300));
      ASSERT_TRUE(plain.Seek(back, DiskFile::SeekEnd));
      ASSERT_TRUE(ahead.Seek(back, DiskFile::SeekEnd));
    } else if (op == 8) {
      ASSERT_EQ(plain.Length(), ahead.Length());
    } else {
      // Both SavedPosition objects restore their positions at the end of this block, so the byte
      // read here leaves Tell unchanged for the check below.
      SavedPosition p1(&plain), p2(&ahead);
      ASSERT_EQ(plain.ReadByte(), ahead.ReadByte());
    }
    ASSERT_EQ(plain.Tell(), ahead.Tell());
  }
  // Writing goes where the caller's position is; cutting and resizing too.
  for (DiskFile* f : {&plain, &ahead}) {
    // Reading 10 bytes from 100 leaves the caller at 110, so the write must land at 110 whatever
    // the buffer has read beyond it. Truncate then cuts at 4001, and SetSizeAndRewind shortens the
    // file to 3000 and returns to 0.
    f->Seek(100, DiskFile::SeekBegin);
    char c[10];
    f->Read(c, 10);
    f->Write("written", 7);
    f->Seek(4000, DiskFile::SeekBegin);
    f->Read(c, 1);
    f->Truncate();
    f->Seek(0, DiskFile::SeekBegin);
    f->Read(c, 10);
    f->SetSizeAndRewind(3000);
    EXPECT_EQ(f->ReadByte(), 0);
    EXPECT_EQ(f->Tell(), 1);
  }
  plain.Close();
  ahead.Close();
  EXPECT_EQ(Contents("plain"), Contents("ahead"));
  EXPECT_EQ(Contents("ahead").size(), 3000u);
  EXPECT_EQ(Contents("ahead").substr(110, 7), "written");
  // Another file opened on the same object starts at its own beginning.
  MakeFile("other", 50);
  // Reopening on the same object must drop what was buffered from the earlier file: Tell starts at
  // 0 and all 50 new bytes are read.
  ASSERT_TRUE(ahead.Open(Path("other").c_str(), nullptr));
  EXPECT_EQ(ahead.Tell(), 0);
  char d[50];
  EXPECT_EQ(ahead.Read(d, 50), 50);
  EXPECT_EQ(d[49], char(49));
}

// Reads at an offset by another thread move the system's position on
// Windows behind the read-ahead's back; Reposition trusts nothing buffered.
TEST_F(DiskFileTest, RepositionAfterReadsTheFileDidNotSee) {
  MakeFile("source", 5000);
  DiskFile source;
  ASSERT_TRUE(source.Open(Path("source").c_str(), nullptr));
  source.SetReadAhead(4096);
  char c[10];
  // After a 10-byte read with a 4096-byte read-ahead, the buffer covers [0, 4096) and the system
  // position sits at 4096; the following raw seek moves it to 3000 behind the object's back.
  ASSERT_EQ(source.Read(c, 10), 10);  // the buffer holds bytes up to 4096
  ASSERT_TRUE(OsSeekFile(source.handle, 3000, OsSeekBegin, nullptr));  // as such a read leaves it
  // Just where the buffer ends: the object's own record says the system
  // is there already.
  ASSERT_TRUE(source.Reposition(4096));
  EXPECT_EQ(source.Tell(), 4096);
  EXPECT_EQ(source.ReadByte(), uint8_t(4096 % 256));
  // A target inside the range that was buffered earlier still returns the file's real byte and
  // advances to 21.
  ASSERT_TRUE(source.Reposition(20));
  EXPECT_EQ(source.ReadByte(), uint8_t(20));
  EXPECT_EQ(source.Tell(), 21);
}

// On scope exit SavedPosition restores the saved offset, 40 here. If the file was closed and
// reopened inside the scope, it leaves the new file's position (5) as it is.
TEST_F(DiskFileTest, SavedPositionLeavesAReopenedFileAlone) {
  MakeFile("s", 100);
  DiskFile file;
  ASSERT_TRUE(file.Open(Path("s").c_str(), nullptr));
  file.Seek(40, DiskFile::SeekBegin);
  {
    SavedPosition saved(&file);
    file.Seek(70, DiskFile::SeekBegin);
  }
  EXPECT_EQ(file.Tell(), 40);
  {
    SavedPosition saved(&file);
    file.Close();
    ASSERT_TRUE(file.Open(Path("s").c_str(), nullptr));
    file.Seek(5, DiskFile::SeekBegin);
  }
  EXPECT_EQ(file.Tell(), 5);
}

TEST_F(DiskFileTest, TimesAttributesAndDevices) {
  DiskFile file;
  ASSERT_TRUE(file.Create(Path("t").c_str(), nullptr));
  uint64_t before = 0;
  ASSERT_TRUE(OsGetFileTime(file.handle, nullptr, nullptr, &before));
  // A default ArchiveTime has year 0; SetTimes skips such a time, so the modification time read
  // back is unchanged.
  ArchiveTime unset;  // year 0: leaves the time alone
  EXPECT_TRUE(file.SetTimes(&unset, nullptr, nullptr));
  uint64_t after = 0;
  OsGetFileTime(file.handle, nullptr, nullptr, &after);
  EXPECT_EQ(after, before);
  ArchiveTime t;
  t.year = 2004;
  t.month = 2;
  t.day = 29;
  t.hour = 13;
  t.minute = 14;
  t.second = 15;
  t.fraction = 1234500;
  EXPECT_TRUE(file.SetTimes(&t, nullptr, nullptr));
  uint64_t expected = 0;
  ASSERT_TRUE(ToFileTime(t, &expected));
  OsGetFileTime(file.handle, nullptr, nullptr, &after);
  EXPECT_EQ(after, expected);
  EXPECT_FALSE(file.IsDevice());
  file.Close();
  // SetAttributes works after Close, through the name the object kept.
  EXPECT_TRUE(file.SetAttributes(OsAttrReadOnly));
  EXPECT_EQ(GetAttributesByName(file.name, nullptr) & OsAttrReadOnly, uint32_t(OsAttrReadOnly));
  EXPECT_TRUE(ClearAttributes(file.name, nullptr));
  EXPECT_EQ(GetAttributesByName(file.name, nullptr) & OsAttrReadOnly, 0u);
  EXPECT_FALSE(IsFolderAttribute(GetAttributesByName(file.name, nullptr)));
  EXPECT_TRUE(IsFolderAttribute(GetAttributesByName(dir.c_str(), nullptr)));
  EXPECT_FALSE(IsFolderAttribute(OsInvalidAttributes));
  DiskFile device;
  ASSERT_TRUE(device.Open("/dev/null", nullptr, true));
  EXPECT_TRUE(device.IsDevice());
}

// When a file is given both names, it is created under the wide name, while file.name keeps the
// narrow string that was passed; a narrow-only name reaches the disk as UTF-8, and backslashes act
// as separators.
TEST_F(DiskFileTest, WideNamesAndNarrowFallback) {
  // Backslashes and the wide name reach the file system as UTF-8 paths.
  std::string narrow = dir + "\\caf\xE9.txt";
  std::u16string wide = std::u16string(dir.begin(), dir.end()) + u"\\\u0161\u20ac.txt";
  DiskFile file;
  ASSERT_TRUE(file.Create(narrow.c_str(), wide.c_str()));
  EXPECT_STREQ(file.name, narrow.c_str());
  file.Close();
  EXPECT_TRUE(fs::exists(Path("\xC5\xA1\xE2\x82\xAC.txt")));  // the wide name won
  EXPECT_TRUE(FileExists(nullptr, wide.c_str()));
  DiskFile fromWide;
  ASSERT_TRUE(fromWide.Open(nullptr, wide.c_str()));
  // Opened by wide name alone, the object builds its narrow name from the wide one; the expected
  // bytes are given as written.
  EXPECT_STREQ(fromWide.name, (dir + "\\\x9A\x80.txt").c_str());  // narrow name made from the wide one
  fromWide.Close();
  EXPECT_TRUE(DeleteByName(nullptr, wide.c_str()));
  DiskFile ansi;
  ASSERT_TRUE(ansi.Create(narrow.c_str(), nullptr));
  ansi.Close();
  EXPECT_TRUE(fs::exists(Path("caf\xC3\xA9.txt")));
}

// CreateParentFolders with true treats the last part as a file name and skips it; with false every
// part becomes a folder. CreateFolder returns 1 when the folder exists, 2 when its parent is
// missing and 0 when it is made.
TEST_F(DiskFileTest, FoldersAndRenames) {
  std::string base = dir + "\\";
  CreateParentFolders((base + "a\\b\\c.txt").c_str(), nullptr, true);
  EXPECT_TRUE(fs::is_directory(Path("a/b")));
  EXPECT_FALSE(fs::exists(Path("a/b/c.txt")));
  CreateParentFolders((base + "x\\y\\z").c_str(), nullptr, false);
  EXPECT_TRUE(fs::is_directory(Path("x/y/z")));
  std::u16string wide = std::u16string(base.begin(), base.end()) + u"\u00e9\\\u00e8";
  CreateParentFolders("", wide.c_str(), false);
  EXPECT_TRUE(fs::is_directory(Path("\xC3\xA9/\xC3\xA8")));
  EXPECT_EQ(CreateFolder(Path("a").c_str(), nullptr, 0), 1);  // exists
  EXPECT_EQ(CreateFolder(Path("none/child").c_str(), nullptr, 0), 2);
  EXPECT_EQ(CreateFolder(Path("new").c_str(), nullptr, 0), 0);

  MakeFile("from", 3);
  EXPECT_TRUE(RenameByName(Path("from").c_str(), nullptr, Path("to").c_str(), nullptr));
  MakeFile("other", 3);
  // RenameByName does not overwrite an existing target.
  EXPECT_FALSE(RenameByName(Path("other").c_str(), nullptr, Path("to").c_str(), nullptr));  // exists
  // Only the first rename after this call fails, so the identical second call succeeds.
  FaultHookFailNth(FaultRename, 1);
  EXPECT_FALSE(RenameByName(Path("other").c_str(), nullptr, Path("other2").c_str(), nullptr));
  EXPECT_TRUE(RenameByName(Path("other").c_str(), nullptr, Path("other2").c_str(), nullptr));

  ArchiveTime t;
  t.year = 2001;
  t.month = 9;
  t.day = 8;
  t.hour = 1;
  // Mode 0555 makes the folder read-only, yet SetFolderTimes must still set its time without
  // clearing that mode.
  chmod(Path("new").c_str(), 0555);  // read-only folder: times still set, attribute kept
  SetFolderTimes(Path("new").c_str(), nullptr, &t, nullptr, nullptr);
  uint64_t expected;
  ToFileTime(t, &expected);
  struct stat st;
  ASSERT_EQ(stat(Path("new").c_str(), &st), 0);
  // Converts seconds since 1970 to file-time ticks: 10,000,000 ticks of 100 ns per second, plus
  // 116444736000000000 ticks from 1601 to 1970. The ArchiveTime has no fraction, so whole seconds
  // match.
  EXPECT_EQ(uint64_t(st.st_mtime) * 10000000 + 116444736000000000ull, expected);
  EXPECT_EQ(st.st_mode & 0222, 0u);

  char full[MaxNameSize];
  // GetFullPath puts the working directory in front and folds "." and "..", so rel/./x/../y
  // becomes cwd/rel/y.
  GetFullPath("rel/./x/../y", full);
  char cwd[MaxNameSize];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_EQ(std::string(full), std::string(cwd) + "/rel/y");
}

// OpenOrReport reports but leaves the error code to the caller, while CreateOrReport also stores
// ExitCreate. The fault hook then fails only the second Create, and a failed read with reporting
// off returns -1 instead of ending the process.
TEST_F(DiskFileTest, ReportedOpenAndCreateFailures) {
  DiskFile file;
  EXPECT_FALSE(file.OpenOrReport(Path("missing").c_str(), nullptr));
  EXPECT_TRUE(host.HasError("Cannot open " + Path("missing")));
  EXPECT_EQ(GetErrorCode(), 0);  // the caller decides the code
  EXPECT_FALSE(file.CreateOrReport(Path("no/such/folder").c_str(), nullptr));
  EXPECT_TRUE(host.HasError("Cannot create " + Path("no/such/folder")));
  EXPECT_EQ(GetErrorCode(), ExitCreate);
  FaultHookFailNth(FaultCreate, 2);
  EXPECT_TRUE(file.Create(Path("one").c_str(), nullptr));
  file.Close();
  EXPECT_FALSE(file.Create(Path("two").c_str(), nullptr));
  file.reportErrors = false;
  FaultHookFailNth(FaultRead, 1);
  ASSERT_TRUE(file.Open(Path("one").c_str(), nullptr));
  char b[4];
  EXPECT_EQ(file.Read(b, 4), -1);
}

// The fatal paths end the process; they run in a child.  The child's host
// echoes its lines to stderr, which the death test matches.
class DiskFileDeathTest : public DiskFileTest {};

// In the child, a read failure on one file exits with code 2 and prints both lines. The partly
// written created file is deleted, and the input, opened twice, stays on disk.
TEST_F(DiskFileDeathTest, FatalReadErrorClosesEverythingAndDeletesCreatedFiles) {
  MakeFile("input", 100);
  EXPECT_EXIT(
      {
        host.echo = true;
        static DiskFile output;
        static DiskFile input;
        static DiskFile other;
        output.Create(Path("output").c_str(), nullptr);
        output.Write("partial", 7);
        other.Open(Path("input").c_str(), nullptr);
        input.Open(Path("input").c_str(), nullptr);
        FaultHookFailNth(FaultRead, 1);
        char buffer[10];
        input.Read(buffer, 10);
      },
      ::testing::ExitedWithCode(2), "error: Read error in the file .*input\nfinish after fatal error");
  // Checked in the parent after the child has exited, so this sees the effect of the child's
  // cleanup.
  EXPECT_FALSE(fs::exists(Path("output")));
  EXPECT_TRUE(fs::exists(Path("input")));
}

// When the retry handler answers cancel, a failed write ends the process with code 5, the
// write-error exit, and the created file is removed.
TEST_F(DiskFileDeathTest, WriteCancelIsAWriteError) {
  EXPECT_EXIT(
      {
        host.echo = true;
        SetWriteRetryHandler(AnswerCancel);
        static DiskFile output;
        output.Create(Path("w").c_str(), nullptr);
        FaultHookFailNth(FaultWrite, 1);
        output.Write("abc", 3);
      },
      ::testing::ExitedWithCode(5), "Write error in the file .*w. Probably the disk is full");
  EXPECT_FALSE(fs::exists(Path("w")));
}

// A failed close and a failed seek each end the process with code 2; the second child sets no
// echo, so its message pattern is empty.
TEST_F(DiskFileDeathTest, CloseAndSeekFailuresAreFatal) {
  MakeFile("c", 10);
  EXPECT_EXIT(
      {
        host.echo = true;
        static DiskFile file;
        file.Open(Path("c").c_str(), nullptr);
        FaultHookFailNth(FaultClose, 1);
        file.Close();
      },
      ::testing::ExitedWithCode(2), "error: File close error");
  EXPECT_EXIT(
      {
        static DiskFile file;
        file.Open(Path("c").c_str(), nullptr);
        FaultHookFailNth(FaultSeek, 1);
        file.Seek(3, DiskFile::SeekBegin);
      },
      ::testing::ExitedWithCode(2), "");
}

}  // namespace
