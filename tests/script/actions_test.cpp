// The pure parts of the installer actions: the Setup command's split and
// tail, pauses, registry value names, shortcut targets and link names, and
// the generated folder and file names.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "script/actions.h"

namespace {

TEST(SetupCommand, TailAndSplit) {
  struct Case {
    const char* command;
    const char* tail;
    const char* file;
    const char* parameters;
  } cases[] = {
      {"app.exe", "", "app.exe", ""},
      {"app.exe /q", "", "app.exe", "/q"},
      {"\"C:\\My Apps\\setup.exe\" -x y", "", "C:\\My Apps\\setup.exe", " -x y"},
      {"\"C:\\My Apps\\setup.exe\" -x", " /s", "C:\\My Apps\\setup.exe", " -x /s"},
      {"\"C:\\My Apps\\setup.exe\"", "/s", "C:\\My Apps\\setup.exe", " /s"},
      {"\"C:\\My Apps\\setup.exe\"/q", "", "C:\\My Apps\\setup.exe", "/q"},
      {"app.exe/q", "", "app.exe", "/q"},
      {"app.exe/q -r", "", "app.exe", "/q -r"},
      {"\"no closing quote /q", "", "no closing quote /q", ""},
      {"readme.txt", " /s", "readme.txt", "/s"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    char command[kScriptTextSize];
    snprintf(command, sizeof(command), "%s", c.command);
    AppendCommandTail(command, sizeof(command), c.tail);
    SetupCommand split;
    SplitSetupCommand(command, &split);
    EXPECT_STREQ(split.file, c.file) << c.command << "|" << c.tail;
    EXPECT_STREQ(split.parameters, c.parameters) << c.command << "|" << c.tail;
  }
}

// A "/" in an unquoted program path is a folder separator unless the text
// before it names a program; the probe stands for the disk.
std::map<std::string, int> disk;
int Probe(const char* name) {
  auto found = disk.find(name);
  return found == disk.end() ? kSetupNameNone : found->second;
}

TEST(SetupCommand, SlashEndsTheNameOnlyAfterAProgram) {
  struct Case {
    std::map<std::string, int> disk;
    const char* command;
    const char* file;
    const char* parameters;
  } cases[] = {
      {{{"tools", kSetupNameFolder}, {"tools/x.bat", kSetupNameFile}}, "tools/x.bat", "tools/x.bat", ""},
      {{}, "tools/x.bat", "tools/x.bat", ""},
      {{}, "tools\\x.bat", "tools\\x.bat", ""},
      {{{"C:", kSetupNameFolder}, {"C:/Apps", kSetupNameFolder}}, "C:/Apps/app.exe /q", "C:/Apps/app.exe", "/q"},
      {{}, "C:/Apps/app.exe /q", "C:/Apps/app.exe", "/q"},
      {{}, "app.exe/q", "app.exe", "/q"},
      {{}, "SETUP.CMD/silent /x", "SETUP.CMD", "/silent /x"},
      {{}, "\"C:\\Program Files\\x\\y.exe\" /s", "C:\\Program Files\\x\\y.exe", " /s"},
      {{{"docs", kSetupNameFolder}}, "docs/readme.html", "docs/readme.html", ""},
      {{}, "docs/readme.html", "docs/readme.html", ""},
      // %TEMP%/x.exe after expansion.
      {{{"C:\\Temp", kSetupNameFolder}}, "C:\\Temp/x.exe", "C:\\Temp/x.exe", ""},
      {{}, "C:\\Temp/x.exe", "C:\\Temp/x.exe", ""},
      // An existing file without a program's extension is the program too...
      {{{"setup", kSetupNameFile}}, "setup/q", "setup", "/q"},
      {{{"setup.exe", kSetupNameFile}}, "setup/q", "setup", "/q"},
      {{{"tools", kSetupNameFolder}, {"tools.exe", kSetupNameFile}}, "tools/x.bat", "tools/x.bat", ""},
      // ...and a folder never is, whatever its name.
      {{{"app.exe", kSetupNameFolder}}, "app.exe/q", "app.exe/q", ""},
      {{}, "//server/share/x.exe /s", "//server/share/x.exe", "/s"},
      {{}, "a/b/c", "a/b/c", ""},
  };
  for (const Case& c : cases) {
    disk = c.disk;
    char command[kScriptTextSize];
    snprintf(command, sizeof(command), "%s", c.command);
    SetupCommand split;
    SplitSetupCommand(command, &split, Probe);
    EXPECT_STREQ(split.file, c.file) << c.command;
    EXPECT_STREQ(split.parameters, c.parameters) << c.command;
  }
}

TEST(SetupCommand, TailIsCutToTheBuffer) {
  char command[16] = "app.exe";
  AppendCommandTail(command, sizeof(command), "/a /b /c /d /e /f");
  EXPECT_STREQ(command, "app.exe /a /b /");
}

TEST(SetupCommand, PauseAfterStart) {
  struct Case {
    const char* file;
    bool tempMode, presetup;
    int pause;
  } cases[] = {
      {"app.exe", false, false, 0},    {"APP.EXE", true, false, 0},   {"app.exe", false, true, 0},
      {"readme.txt", false, false, 1000}, {"readme.txt", true, false, 7000},
      {"setup.inf", false, true, 200}, {"setup.inf", true, true, 200}, {"noextension", false, false, 1000},
      {"dir.exe\\file", false, false, 1000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SetupPauseMilliseconds(c.file, c.tempMode, c.presetup), c.pause) << c.file;
}

// What runs, and what an unattended run waits for: programs with an exit
// code of their own, not documents or installer packages opened by others.
TEST(SetupCommand, ProgramKinds) {
  struct Case {
    const char* file;
    bool program, exitCode;
  } cases[] = {
      {"setup.exe", true, true},  {"TOOLS\\RUN.BAT", true, true}, {"x.cmd", true, true},
      {"a.msi", true, false},     {"values.inf", true, false},     {"readme.html", false, false},
      {"noextension", false, false}, {"dir.exe\\file", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsProgramExtension(c.file), c.program) << c.file;
    EXPECT_EQ(GivesExitCode(c.file), c.exitCode) << c.file;
  }
}

TEST(Destination, RegistryValueName) {
  char name[1024];
  DestinationValueName("C:\\Apps", name);
  EXPECT_STREQ(name, "C%%Apps");
  DestinationValueName("\\\\srv/share\\x", name);
  EXPECT_STREQ(name, "%%srv%share%x");
}

// A folder picked with Browse keeps the product's own folder below it, so
// that installing (and the script's Delete lines) never work in a folder
// that holds the user's files.
TEST(Destination, BrowseKeepsTheProductFolder) {
  struct Case {
    const char* chosen;
    const char* defaultPath;
    const char* result;
  } cases[] = {
      {"C:\\", "C:\\Program Files\\Orvex Demo", "C:\\Orvex Demo"},
      {"C:\\Users\\ann\\Documents", "C:\\Program Files\\Orvex Demo\\", "C:\\Users\\ann\\Documents\\Orvex Demo"},
      {"D:\\Apps\\orvex demo", "C:\\Program Files\\Orvex Demo", "D:\\Apps\\orvex demo"},  // ends with it already
      {"D:\\Apps\\Orvex Demo\\", "C:\\Program Files\\Orvex Demo", "D:\\Apps\\Orvex Demo\\"},
      {"\\\\srv\\share", "C:\\Program Files\\Orvex Demo", "\\\\srv\\share\\Orvex Demo"},
      {"D:\\Apps", "", "D:\\Apps"},       // no destination in the script
      {"D:\\Apps", "C:\\", "D:\\Apps"},    // the script's destination is a root
      {"D:\\Apps", "Demo", "D:\\Apps\\Demo"},
  };
  for (const Case& c : cases) {
    char path[1024];
    std::strcpy(path, c.chosen);
    AppendProductFolder(path, sizeof(path), c.defaultPath);
    EXPECT_STREQ(path, c.result) << c.chosen << " + " << c.defaultPath;
  }
  // A result that would not fit leaves the choice as it was.
  char small[16] = "C:\\Users\\ann";
  AppendProductFolder(small, sizeof(small), "C:\\Orvex Demo");
  EXPECT_STREQ(small, "C:\\Users\\ann");
}

std::set<std::string> existing;
bool Exists(const char* name) { return existing.count(name) != 0; }

TEST(Shortcut, TargetAndArguments) {
  struct Case {
    std::set<std::string> files;
    const char* field;
    const char* target;
    const char* arguments;
  } cases[] = {
      {{}, "\"C:\\Program Files\\App\\app.exe\" -x", "C:\\Program Files\\App\\app.exe", " -x"},
      {{}, "\"C:\\a b\\app.exe", "C:\\a b\\app.exe", ""},
      {{}, "\"", "", ""},
      {{"C:\\a b\\app.exe"}, "C:\\a b\\app.exe", "C:\\a b\\app.exe", ""},
      {{"C:\\a b\\app.exe"}, "C:\\a b\\app.exe   -x -y", "C:\\a b\\app.exe", "-x -y"},
      {{"app.exe"}, "app.exe/q", "app.exe", "/q"},
      // The last existing prefix wins.
      {{"C:\\a", "C:\\a b\\app.exe"}, "C:\\a b\\app.exe -x", "C:\\a b\\app.exe", "-x"},
      {{}, "missing.exe -x", "missing.exe -x", ""},
  };
  for (const Case& c : cases) {
    existing = c.files;
    char target[kScriptTextSize], arguments[kScriptTextSize];
    SplitShortcutTarget(c.field, target, arguments, Exists);
    EXPECT_STREQ(target, c.target) << c.field;
    EXPECT_STREQ(arguments, c.arguments) << c.field;
  }
}

TEST(Shortcut, FolderAndLinkName) {
  EXPECT_EQ(ShortcutFolderId('P'), kFolderPrograms);
  EXPECT_EQ(ShortcutFolderId('S'), kFolderStartMenu);
  EXPECT_EQ(ShortcutFolderId('T'), kFolderStartup);
  EXPECT_EQ(ShortcutFolderId('D'), kFolderDesktop);
  EXPECT_EQ(ShortcutFolderId(0), kFolderDesktop);
  struct Case {
    const char* name;
    const char* target;
    const char* link;
  } cases[] = {
      {"", "C:\\App\\app.exe", "F\\app.exe.lnk"},
      {"My App", "app.exe", "F\\My App.lnk"},
      {"Tool.LNK", "app.exe", "F\\Tool.LNK"},
      {"sub\\Tool.lnk", "app.exe", "F\\Tool.lnk"},
  };
  for (const Case& c : cases) {
    char folder[1024] = "F\\";
    AppendLinkName(folder, c.name, c.target);
    EXPECT_STREQ(folder, c.link);
  }
}

TEST(Names, TemporaryFoldersMovedFilesAndBackslashes) {
  char out[1024];
  TempFolderName("C:\\Temp\\", "ZetSFX", 0, out, sizeof(out));
  EXPECT_STREQ(out, "C:\\Temp\\ZetSFX0");
  TempFolderName("C:\\Temp\\", "ZetSFX", 12, out, sizeof(out));
  EXPECT_STREQ(out, "C:\\Temp\\ZetSFX12");
  MovedFileName("in use.dll", 3, out, sizeof(out));
  EXPECT_STREQ(out, "in use.dll.3.tmp");
  char path[8] = "";
  AddTrailingBackslash(path, sizeof(path));
  EXPECT_STREQ(path, "\\");
  AddTrailingBackslash(path, sizeof(path));
  EXPECT_STREQ(path, "\\");
  char full[8] = "C:\\abcd";
  AddTrailingBackslash(full, sizeof(full));  // no room: stays terminated
  EXPECT_STREQ(full, "C:\\abcd");
}

}  // namespace
