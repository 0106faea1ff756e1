// The command line: the silent switch and the tail for setup programs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/command_line.h"
#include "script/installer_state.h"

namespace {

TEST(CommandLine, SwitchAndTail) {
  struct Case {
    const char* line;
    const char* tail;
    bool silent;
  } cases[] = {
      {"\"C:\\My Apps\\setup.exe\" /s", " /s", true},
      {"setup.exe -S", " -S", true},
      {"setup.exe \"text /s\"", " \"text /s\"", false},
      {"\"C:\\My Apps\\setup.exe /s", "", false},  // no closing quote: nothing
      {"setup.exe    ", "", false},                // blanks only are emptied
      {"setup.exe", "", false},
      {"setup.exe a-s", " a-s", false},            // a glued minus is no switch
      {"setup.exe /sx", " /sx", false},
      {"setup.exe /S more", " /S more", true},
      {"setup.exe/s", "/s", true},
      {"setup.exe x/s", " x/s", true},             // a slash counts anywhere
      {"setup.exe -s\"", " -s\"", false},
      {"\"setup.exe\" \"a\" -s", " \"a\" -s", true},
  };
  for (const Case& c : cases) {
    InstallerOptions options;
    std::memset(&options, 0, sizeof(options));
    ParseCommandLine(c.line, &options);
    EXPECT_STREQ(options.commandLineTail, c.tail) << c.line;
    EXPECT_EQ(options.silentMode, c.silent ? 1 : 0) << c.line;
    EXPECT_EQ(options.silentFromCommandLine, c.silent) << c.line;
  }
  InstallerOptions options;
  std::memset(&options, 0, sizeof(options));
  ParseCommandLine(nullptr, &options);
  EXPECT_STREQ(options.commandLineTail, "");
}

TEST(CommandLine, LongTailIsCut) {
  std::string line = "setup.exe " + std::string(3000, 'a') + " /s";
  InstallerOptions options;
  std::memset(&options, 0, sizeof(options));
  ParseCommandLine(line.c_str(), &options);
  EXPECT_EQ(std::strlen(options.commandLineTail), sizeof(options.commandLineTail) - 1);
  EXPECT_EQ(options.silentMode, 0);  // the switch lies beyond what the tail holds
}

TEST(CommandLine, OwnSwitchesLeaveTheTail) {
  struct Case {
    const char* line;
    const char* tail;
    bool unattended;
    const char* log;
    const char* destination;
    const char* passwordFile;
  } cases[] = {
      {"setup.exe /unattended", "", true, "", "", ""},
      {"setup.exe /s /UNATTENDED /x", " /s /x", true, "", "", ""},
      {"setup.exe /unattendedly", " /unattendedly", false, "", "", ""},  // unknown: passed on
      {"setup.exe /log=C:\\l.txt /q", " /q", false, "C:\\l.txt", "", ""},
      {"setup.exe \"/d=C:\\Program Files\\App\" /s", " /s", false, "", "C:\\Program Files\\App", ""},
      {"setup.exe /D=\"C:\\My App\" rest", " rest", false, "", "C:\\My App", ""},
      {"setup.exe /password-file=pw.txt /unattended /log=\"a b.log\"", "", true, "a b.log", "", "pw.txt"},
      // Inside another quoted word a switch is only text.
      {"setup.exe \"x /d=C:\\no\"", " \"x /d=C:\\no\"", false, "", "", ""},
      {"setup.exe/unattended", "", true, "", "", ""},
  };
  for (const Case& c : cases) {
    InstallerOptions options;
    std::memset(&options, 0, sizeof(options));
    ParseCommandLine(c.line, &options);
    EXPECT_STREQ(options.commandLineTail, c.tail) << c.line;
    EXPECT_EQ(options.unattended, c.unattended) << c.line;
    if (c.unattended) {
      // Unattended implies silent mode 1 and no TempMode question.
      EXPECT_EQ(options.silentMode, 1) << c.line;
      EXPECT_TRUE(options.silentFromCommandLine) << c.line;
    }
    EXPECT_STREQ(options.logPath, c.log) << c.line;
    EXPECT_STREQ(options.destinationOverride, c.destination) << c.line;
    EXPECT_STREQ(options.passwordFile, c.passwordFile) << c.line;
  }
  // A value that holds "/s" is no silent switch once it is taken out.
  InstallerOptions options;
  std::memset(&options, 0, sizeof(options));
  ParseCommandLine("setup.exe /d=C:/s", &options);
  EXPECT_STREQ(options.destinationOverride, "C:/s");
  EXPECT_EQ(options.silentMode, 0);
}

}  // namespace
