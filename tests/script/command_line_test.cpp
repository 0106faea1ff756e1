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

}  // namespace
