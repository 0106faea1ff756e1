// Failures a real disk rarely gives, forced through the DiskFile fault hook:
// read and write failures in the middle of an entry, refused creation.  The
// exit code is the documented one and no unfinished output stays behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "archive/archive_bytes.h"
#include "archive/test_files.h"
#include "base/disk_file.h"
#include "base/error_state.h"
#include "base/keep_alive.h"
#include "extract/extractor.h"
#include "extract/extract_run.h"
#include "support/scripted_host.h"

using namespace testarchive;
namespace fs = std::filesystem;

namespace {

class FailurePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetErrorState();
    FaultHookReset();
    out = sandbox.Slash() + "out/";
    fs::create_directories(out);
    ArchiveBytes a;
    a.Marker().Main();
    FileSpec f;
    f.name = "big.bin";
    f.data.resize(300000);
    for (size_t i = 0; i < f.data.size(); i++) f.data[i] = static_cast<uint8_t>(i * 13);
    content = f.data;
    a.File(f);
    a.End();
    path = sandbox.Path("f.zet");
    WriteFile(path, a.bytes);
  }
  void TearDown() override {
    FaultHookReset();
    SetWriteRetryHandler(nullptr);
  }

  int Extract(const std::string& destination) { return ExtractEverything(path, destination); }

  ScriptedHost host;
  TempFolder sandbox;
  std::string out;
  std::string path;
  std::vector<uint8_t> content;
};

// Shows the entries in the child's stderr too, so that a death test can
// tell where the failure happened.
class EntryEchoHost : public ScriptedHost {
 public:
  bool NotifyEntry(const char* name, bool skipping) override {
    fprintf(stderr, "entry %s\n", name);
    return ScriptedHost::NotifyEntry(name, skipping);
  }
};

bool RefuseRetry(const char*) { return false; }

int retries = 0;
bool RetryOnce(const char*) { return retries++ == 0; }

TEST_F(FailurePathTest, WriteFailureCancelledEndsWithCode5AndNoFile) {
  EXPECT_EXIT(
      {
        ScriptedHost inner;
        inner.echo = true;
        SetWriteRetryHandler(RefuseRetry);
        FaultHookFailNth(FaultWrite, 2, 100);
        Extract(out);
      },
      ::testing::ExitedWithCode(ExitWrite), "Write error in the file .*big.bin");
  EXPECT_FALSE(fs::exists(out + "big.bin"));
}

TEST_F(FailurePathTest, WriteFailureRetriedGivesTheWholeFile) {
  retries = 0;
  SetWriteRetryHandler(RetryOnce);
  FaultHookFailNth(FaultWrite, 2, 100);  // 100 bytes written before the failure
  EXPECT_EQ(0, Extract(out));
  EXPECT_EQ(1, retries);
  std::vector<uint8_t> got;
  ASSERT_TRUE(ReadFile(out + "big.bin", &got));
  EXPECT_TRUE(got == content);
}

TEST_F(FailurePathTest, ReadFailureInTheDataEndsWithCode2AndNoFile) {
  EXPECT_EXIT(
      {
        EntryEchoHost inner;
        inner.echo = true;
        // The archive's headers take the first reads; the twelfth is inside
        // the entry's data.
        FaultHookFailNth(FaultRead, 12);
        Extract(out);
      },
      ::testing::ExitedWithCode(ExitFatal), "entry big.bin(.|\n)*Read error in the file");
  EXPECT_FALSE(fs::exists(out + "big.bin"));
}

TEST_F(FailurePathTest, FirstCreateFailureIsRetriedAfterMakingFolders) {
  FaultHookFailNth(FaultCreate, 1);
  EXPECT_EQ(0, Extract(out));
  EXPECT_TRUE(fs::exists(out + "big.bin"));
  EXPECT_TRUE(host.errorLines.empty());
}

TEST_F(FailurePathTest, UncreatableTarget) {
  // A file where the destination folder should be.
  WriteFile(sandbox.Path("blocker"), Bytes("x"));
  EXPECT_EQ(ExitCreate, Extract(sandbox.Slash() + "blocker/"));
  ASSERT_EQ(1u, host.errorLines.size());
  EXPECT_EQ("Cannot create " + sandbox.Slash() + "blocker/big.bin", host.errorLines[0]);
}

TEST_F(FailurePathTest, UncreatableNameIsRepairedOnce) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec f;
  f.name = "a?b.txt";
  f.data = Bytes("repaired");
  a.File(f);
  a.End();
  WriteFile(path, a.bytes);
  WriteFile(sandbox.Path("blocker"), Bytes("x"));
  EXPECT_EQ(ExitCreate, Extract(sandbox.Slash() + "blocker/"));
  std::vector<std::string> expected = {"Cannot create " + sandbox.Slash() + "blocker/a?b.txt",
                                       "Cannot create " + sandbox.Slash() + "blocker/a_b.txt"};
  EXPECT_EQ(expected, host.errorLines);
}

// Replacing an existing file: whatever ends the new file's extraction
// early, the old file keeps every byte and no temporary file is left.
TEST_F(FailurePathTest, FailedReplacementKeepsTheOldFile) {
  const std::vector<uint8_t> old = Bytes(std::string(5000, 'o') + "the old file");
  std::vector<uint8_t> archive;
  ASSERT_TRUE(ReadFile(path, &archive));
  std::vector<uint8_t> damaged(archive);
  damaged[damaged.size() - 1000] ^= 0x20;  // inside the entry's data
  enum Kind { Returns, Ends };
  struct Case {
    const char* what;
    Kind kind;
    int code;
    const std::vector<uint8_t>* bytes;
    void (*arm)(ScriptedHost* host);
    const char* expectedLine;
  } cases[] = {
      {"data fails its CRC", Returns, ExitCrc, &damaged, [](ScriptedHost*) {}, "CRC failed in big.bin"},
      {"the rename is refused (a file in use)", Returns, ExitCreate, &archive,
       [](ScriptedHost*) { FaultHookFailNth(FaultRename, 1); }, nullptr},
      {"a write fails and is not retried", Ends, ExitWrite, &archive,
       [](ScriptedHost*) {
         SetWriteRetryHandler(RefuseRetry);
         FaultHookFailNth(FaultWrite, 2, 100);
       },
       "Write error in the file .*big.bin"},
      {"closing the new file fails", Ends, ExitFatal, &archive, [](ScriptedHost*) { FaultHookFailNth(FaultClose, 1); },
       "File close error"},
      {"the user breaks off while it is written", Ends, ExitUserBreak, &archive,
       [](ScriptedHost* h) {
         // KeepAlive acts only from 100 ms after its first call; the pump
         // after the entry's own (NotifyEntry) asks to stop.
         ResetKeepAliveForTests();
         KeepAlive();
         usleep(150 * 1000);
         h->cancelAtPump = h->pumpCount + 2;
       },
       "finish after fatal error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    fs::create_directories(out);
    WriteFile(out + "big.bin", old);
    WriteFile(path, *c.bytes);
    ResetErrorState();
    host.errorLines.clear();
    host.replaces.assign(1, ScriptedHost::Replace{'y', ""});
    if (c.kind == Returns) {
      c.arm(&host);
      EXPECT_EQ(c.code, Extract(out));
      FaultHookReset();
      std::string line = c.expectedLine != nullptr ? c.expectedLine : "Cannot create " + out + "big.bin";
      EXPECT_EQ(std::vector<std::string>{line}, host.errorLines);
    } else {
      EXPECT_EXIT(
          {
            host.echo = true;
            c.arm(&host);
            Extract(out);
          },
          ::testing::ExitedWithCode(c.code), c.expectedLine);
    }
    std::vector<uint8_t> got;
    EXPECT_TRUE(ReadFile(out + "big.bin", &got) && got == old) << "the old file is gone or changed";
    EXPECT_EQ(std::vector<std::string>{"big.bin"}, ListTree(out));
  }
  SetWriteRetryHandler(nullptr);
}

// Complete, the new file takes the old one's place, also a read-only one.
TEST_F(FailurePathTest, CompleteReplacementTakesTheOldFilesPlace) {
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    fs::remove_all(out);
    fs::create_directories(out);
    WriteFile(out + "big.bin", Bytes("old"));
    if (readOnly) fs::permissions(out + "big.bin", fs::perms::owner_read | fs::perms::group_read);
    ResetErrorState();
    host.replaces.assign(1, ScriptedHost::Replace{'y', ""});
    EXPECT_EQ(0, Extract(out));
    std::vector<uint8_t> got;
    ASSERT_TRUE(ReadFile(out + "big.bin", &got));
    EXPECT_TRUE(got == content);
    EXPECT_EQ(std::vector<std::string>{"big.bin"}, ListTree(out));
  }
}

}  // namespace
