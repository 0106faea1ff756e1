#include "base/error_state.h"
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include "base/disk_file.h"
#include "base/messages.h"
#include "platform/platform.h"
#include "support/scripted_host.h"

namespace {

TEST(ErrorState, UpdateRule) {
  struct {
    std::initializer_list<int> codes;
    int stored;
  } cases[] = {
      {{}, 0},
      {{3, 1}, 3},       // a warning never overrides
      {{1, 3}, 3},
      {{9, 2}, 9},       // a fatal error keeps a more specific code
      {{1, 2}, 2},
      {{3, 9}, 9},       // specific codes replace each other
      {{9, 3}, 3},
      {{1, 255}, 1},     // a user break only over 0
      {{255, 1}, 255},
      {{255, 2}, 255},
      {{2, 255, 8}, 8},
      {{0}, 0},
      {{5, 0}, 0},       // 0 is "any other code" too
  };
  for (auto& c : cases) {
    ResetErrorState();
    std::string sequence;
    for (int code : c.codes) {
      SetErrorCode(code);
      sequence += std::to_string(code) + " ";
    }
    EXPECT_EQ(GetErrorCode(), c.stored) << sequence;
  }
  ResetErrorState();
}

TEST(ErrorState, ReportsGoThroughTheHostUnlessCancelled) {
  ScriptedHost host;
  ReportOpenError("a.zet");
  ReportCreateError("dir\\b.txt");
  ReportOpenError("");
  EXPECT_EQ(host.errorLines, (std::vector<std::string>{"Cannot open a.zet", "Cannot create dir\\b.txt", "Cannot open "}));
  dialogState = 1;
  ReportCreateError("late");
  EXPECT_EQ(host.errorLines.size(), 3u);
  dialogState = 0;
}

const char* Translated(int id) { return id == TextCannotOpen ? "Kann %s nicht %d %x %% oeffnen" : nullptr; }

// A translated text is used where it exists; its stray conversions read no
// arguments.
TEST(ErrorState, TranslatedTextsAreFormattedSafely) {
  ScriptedHost host;
  SetTextLookup(Translated);
  ReportOpenError("x");
  ReportCreateError("y");
  SetTextLookup(nullptr);
  EXPECT_EQ(host.errorLines, (std::vector<std::string>{"Kann x nicht %d %x % oeffnen", "Cannot create y"}));
  EXPECT_STREQ(CoreText(TextSeekError), "");
  EXPECT_STREQ(CoreText(TextError), "Error");
  char out[6];
  EXPECT_EQ(FormatText(out, sizeof(out), "ab%scd", "XYZ"), 5);
  EXPECT_STREQ(out, "abXYZ");
}

std::string retryAskedFor;
bool Retry(const char* name) {
  retryAskedFor = name;
  OsSetLastError(1234);
  return true;
}

TEST(ErrorState, AskWriteRetryKeepsTheLastError) {
  SetWriteRetryHandler(Retry);
  OsSetLastError(OsErrorDiskFull);
  EXPECT_TRUE(AskWriteRetry("file.bin"));
  EXPECT_EQ(OsGetLastError(), uint32_t(OsErrorDiskFull));
  EXPECT_EQ(retryAskedFor, "file.bin");
  SetWriteRetryHandler(nullptr);
  // Without a window system the box answers Cancel.
  int saved = dup(2);
  FILE* sink = freopen("/dev/null", "w", stderr);
  ASSERT_NE(sink, nullptr);
  bool retried = AskWriteRetry("file.bin");
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_FALSE(retried);
}

// The process status of a fatal exit is the code passed, not the stored one.
TEST(ErrorStateDeathTest, FatalErrorExitEndsWithItsOwnCode) {
  EXPECT_EXIT(
      {
        ScriptedHost host;
        host.echo = true;
        SetErrorCode(9);
        FatalErrorExit(2);
      },
      ::testing::ExitedWithCode(2), "finish after fatal error");
  EXPECT_EXIT(
      {
        ScriptedHost host;
        host.echo = true;
        dialogState = 1;  // the memory message is written after a cancel too
        OutOfMemory();
      },
      ::testing::ExitedWithCode(8), "error: Not enough memory");
  EXPECT_EXIT(UserBreak(), ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(
      {
        ScriptedHost host;
        host.echo = true;
        WriteError("out.bin");
      },
      ::testing::ExitedWithCode(5), "error: Write error in the file out.bin. Probably the disk is full");
}

// A fatal error while an extracted file is open deletes that file.
TEST(ErrorStateDeathTest, FatalErrorExitDeletesOpenOutput) {
  char pattern[] = "/tmp/zet_fatal_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string output = std::string(pattern) + "/out.txt";
  EXPECT_EXIT(
      {
        static DiskFile file;
        file.Create(output.c_str(), nullptr);
        file.Write("half", 4);
        ReadError("archive.zet");
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_NE(access(output.c_str(), F_OK), 0);
  rmdir(pattern);
}

}  // namespace
