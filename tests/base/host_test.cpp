#include "base/host.h"
#include <gtest/gtest.h>
#include <unistd.h>
#include <string>
#include "base/error_state.h"
#include "base/keep_alive.h"
#include "support/scripted_host.h"

namespace {

TEST(Host, FrontEndsFormatAndForward) {
  ScriptedHost host;
  LogLine("Extracting %s", "a.txt");
  LogMessage("Extracting from %s");  // a finished text: not formatted
  LogErrorLine("CRC failed in %s", "b.txt");
  LogErrorLine(nullptr);  // only counts
  LogErrorLine("");       // nothing
  ReportError("Cannot create %s", "c");
  EXPECT_EQ(host.logLines, std::vector<std::string>{"Extracting a.txt"});
  EXPECT_EQ(host.messages, std::vector<std::string>{"Extracting from %s"});
  EXPECT_EQ(host.errorLines, (std::vector<std::string>{"CRC failed in b.txt", "Cannot create c"}));
  EXPECT_EQ(host.errorCount, 3);
  dialogState = 1;
  ReportError("after cancel %s", "x");
  LogErrorLine("still written %d", 1);
  EXPECT_EQ(host.errorLines.back(), "still written 1");
  dialogState = 0;
}

TEST(Host, ScriptedAnswersAndTheSilentDefault) {
  char password[128];
  char volume[1024] = "a.part1.zet";
  char name[1024] = "x";
  char answer = 0;
  {
    ScriptedHost host;
    host.passwords = {"secret", ""};
    host.volumes = {"b.part2.zet"};
    host.replaces = {{'r', "renamed.txt"}, {'a', ""}};
    EXPECT_TRUE(AskPassword("f", password));
    EXPECT_STREQ(password, "secret");
    EXPECT_FALSE(AskPassword("f", password));  // "" is Cancel
    EXPECT_TRUE(AskNextVolume(volume));
    EXPECT_STREQ(volume, "b.part2.zet");
    EXPECT_FALSE(AskNextVolume(volume));  // queue empty: Cancel
    AskReplace(&answer, name, 10, 0);
    EXPECT_EQ(answer, 'r');
    EXPECT_STREQ(name, "renamed.txt");
    AskReplace(&answer, name, 10, 0);
    EXPECT_EQ(answer, 'a');
    EXPECT_TRUE(NotifyEntry("n", false));
    host.stopAfterEntries = 2;
    EXPECT_FALSE(NotifyEntry("m", true));
    EXPECT_EQ(host.entries, (std::vector<std::string>{"x n", "s m"}));
  }
  // The default host answers no and writes nothing.
  EXPECT_FALSE(AskPassword("f", password));
  EXPECT_FALSE(AskNextVolume(volume));
  AskReplace(&answer, name, 10, 0);
  EXPECT_EQ(answer, 'q');
  LogLine("nowhere");
}

// KeepAlive does nothing for the first 100 ms, then pumps one message per
// call, and ends the run as a user break once the user asked to stop.
TEST(KeepAliveDeathTest, PumpsThenStopsOnCancel) {
  ScriptedHost host;
  ResetKeepAliveForTests();
  KeepAlive();
  KeepAlive();
  EXPECT_EQ(host.pumpCount, 0);
  usleep(150 * 1000);
  KeepAlive();
  EXPECT_EQ(host.pumpCount, 1);
  EXPECT_EXIT(
      {
        host.echo = true;
        dialogState = 1;
        KeepAlive();
      },
      ::testing::ExitedWithCode(255), "finish after fatal error");
  ResetKeepAliveForTests();
}

}  // namespace
