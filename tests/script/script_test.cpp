// The installer script: line reading, field splitting, text blocks and the
// effect of every command in the pass it belongs to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/host.h"
#include "script/actions.h"
#include "script/installer_script.h"
#include "script/installer_state.h"

namespace {

// Records every call the script makes on its window. answerYes is the fixed reply to each
// question, and an endResult of -1 means EndDialog was never called.
struct RecordingWindow : ScriptWindow {
  std::string caption;
  std::string destination;
  std::vector<std::string> choices;
  std::vector<std::string> questions;  // "question|caption"
  bool answerYes = true;
  int endResult = -1;
  void SetCaption(const char* text) override { caption = text; }
  void SetDestination(const char* path) override { destination = path; }
  void AddDestinationChoice(const char* path) override { choices.push_back(path); }
  bool AskYesNo(const char* question, const char* cap) override {
    questions.push_back(std::string(question) + "|" + cap);
    return answerYes;
  }
  void EndDialog(int result) override { endResult = result; }
};

// Each test starts and ends with released texts, cleared records and actions, dialogState 0 and no
// ProgramFilesDir. Tests that need that variable set it themselves.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous test's text buffers are freed before the records are reset.
    std::free(installerOptions.descriptionText);
    std::free(installerOptions.licenseText);
    ResetInstallerRecords();
    ClearRecordedActions();
    dialogState = 0;
    unsetenv("ProgramFilesDir");
  }
  void TearDown() override { SetUp(); }
  // "(null)" tells "no text at all" apart from an empty text.
  std::string Description() {
    return installerOptions.descriptionText ? installerOptions.descriptionText : "(null)";
  }
  // Texts of the recorded actions of one kind, in the order they were recorded.
  std::vector<std::string> Actions(int kind) {
    std::vector<std::string> out;
    for (int i = 0; i < RecordedActionCount(); ++i)
      if (RecordedAction(i)->kind == kind) out.push_back(RecordedAction(i)->text);
    return out;
  }
  RecordingWindow window;
};

// ReadScriptLine splits at the first "=" and keeps blanks on both sides. It expands %VAR% only
// when the variable is set, and returns the position after the line's end.
TEST(ScriptLine, SplitsNameAndValueAndFindsTheNextLine) {
  setenv("ZET_TEST_VAR", "xyz", 1);
  unsetenv("ZET_TEST_UNSET");
  struct Case {
    const char* text;
    const char* name;
    const char* value;
    bool hasValue;
    const char* rest;  // what the returned position points at
  } cases[] = {
      {"Title=My setup\r\nnext", "Title", "My setup", true, "next"},
      {"a=b=c\nx", "a", "b=c", true, "x"},
      {"plain text\n", "plain text", "", false, ""},
      {"Title = X\r\n", "Title ", " X", true, ""},
      {"k=\r", "k", "", true, ""},
      {"one\rtwo", "one", "", false, "two"},  // a bare CR keeps the next line whole
      {"\r\nnext", "", "", false, "next"},
      {"Path=%ZET_TEST_VAR%\\Apps", "Path", "xyz\\Apps", true, ""},
      {"Path=%ZET_TEST_UNSET%\\Apps", "Path", "%ZET_TEST_UNSET%\\Apps", true, ""},
  };
  for (const Case& c : cases) {
    char name[kScriptLineSize], value[kScriptLineSize];
    // Starts as the opposite of the expected value, so the check proves ReadScriptLine wrote it.
    bool hasValue = !c.hasValue;
    const char* next = ReadScriptLine(c.text, name, value, &hasValue);
    ASSERT_NE(next, nullptr) << c.text;
    EXPECT_STREQ(name, c.name) << c.text;
    EXPECT_STREQ(value, c.value) << c.text;
    EXPECT_EQ(hasValue, c.hasValue) << c.text;
    EXPECT_STREQ(next, c.rest) << c.text;
  }
  char name[kScriptLineSize], value[kScriptLineSize];
  // Empty or null text yields no line, and nullptr is returned.
  EXPECT_EQ(ReadScriptLine("", name, value, nullptr), nullptr);
  EXPECT_EQ(ReadScriptLine(nullptr, name, value, nullptr), nullptr);
  // Without a value buffer the whole line is the name.
  ASSERT_NE(ReadScriptLine("a=%ZET_TEST_VAR%", name, nullptr, nullptr), nullptr);
  EXPECT_STREQ(name, "a=%ZET_TEST_VAR%");
}

// A line is cut to kScriptLineSize-1 characters. "Text=" uses 5 of them, so the value holds
// kScriptLineSize-6 x's, and the rest of the line is skipped up to the next one.
TEST(ScriptLine, OverlongLinesAreCutNotOverrun) {
  std::string text = "Text=" + std::string(10000, 'x') + "\nTitle=T";
  char name[kScriptLineSize], value[kScriptLineSize];
  bool hasValue = false;
  const char* next = ReadScriptLine(text.c_str(), name, value, &hasValue);
  EXPECT_STREQ(name, "Text");
  EXPECT_EQ(std::string(value), std::string(kScriptLineSize - 1 - 5, 'x'));
  EXPECT_STREQ(next, "Title=T");
  // Here the "=" sits past the cut, so the whole kept text is the name and no value is reported.
  std::string noEquals = std::string(5000, 'y') + "=v";
  next = ReadScriptLine(noEquals.c_str(), name, value, &hasValue);
  EXPECT_FALSE(hasValue);  // the "=" lies beyond what a line can hold
  EXPECT_STREQ(value, "");
}

// Six fields are read each time, and past the end they are empty. Quotes group commas, "" yields
// one quote, an unclosed quote is kept as text, blanks after a comma are skipped, and a seventh
// field is dropped.
TEST(ScriptField, SplitsByCommasOutsideQuotes) {
  struct Case {
    const char* value;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,\"b,c\" , d", {"a", "b,c ", "d", "", "", ""}},
      {"\"\"", {"", "", "", "", "", ""}},
      {"\"\",x", {"", "x", "", "", "", ""}},
      {"\"\"C:\\Program Files\\App\\app.exe\"\" -x", {"\"C:\\Program Files\\App\\app.exe\" -x", "", "", "", "", ""}},
      {"say \"hi", {"say \"hi", "", "", "", "", ""}},
      {" a ,\t b,c", {" a ", "b", "c", "", "", ""}},
      {"x,", {"x", "", "", "", "", ""}},
      {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5", "6"}},
      {"a\"\"b", {"a\"b", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    const char* pos = c.value;
    for (int i = 0; i < 6; ++i) {
      char field[kScriptLineSize];
      // pos advances past the field and its comma, so the next call reads the next field.
      pos = SplitField(pos, field);
      EXPECT_EQ(std::string(field), c.fields[i]) << c.value << " field " << i;
    }
  }
}

// Each collected line ends in CR LF with its trailing blanks cut. A "{" line is skipped only while
// nothing has been collected, and collection stops at "}" or at the end of the text.
TEST(ScriptTextBlock, CollectsLinesUpToTheClosingBrace) {
  struct Case {
    const char* text;
    const char* block;
  } cases[] = {
      {"{\r\nline one   \r\n  two\r\n}\r\nafter", "line one\r\n  two\r\n"},
      {"\r\n{\r\n}\r\n", "\r\n{\r\n"},  // an empty first line keeps a later "{"
      {"{\n{\nA\n", "A\r\n"},             // no closing brace: up to the end
      {"}\n", ""},
      {"a=b\n}", "a=b\r\n"},
  };
  for (const Case& c : cases) {
    char* block = ReadTextBlock(c.text);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, c.block) << c.text;
    FreeScriptText(block);
  }
  // A block larger than its buffer is cut, not overrun.
  std::string big;
  // 20000 lines of 11 bytes make 220000 bytes, and the result must still end within
  // kTextBlockSize.
  for (int i = 0; i < 20000; ++i) big += "0123456789\n";
  char* block = ReadTextBlock(big.c_str());
  ASSERT_NE(block, nullptr);
  EXPECT_LT(std::strlen(block), static_cast<size_t>(kTextBlockSize));
  FreeScriptText(block);
}

// "\\n" becomes a newline and "\\\\" a single backslash. Any other backslash, including a final
// lone one, stays.
TEST(ScriptUnescape, BackslashPairsOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"one\\ntwo", "one\ntwo"}, {"a\\\\nb", "a\\nb"}, {"c:\\x", "c:\\x"}, {"end\\", "end\\"}, {"", ""},
  };
  for (const Case& c : cases) {
    char text[64];
    std::strcpy(text, c.in);
    UnescapeMessage(text);
    EXPECT_STREQ(text, c.out) << c.in;
  }
}

TEST_F(ScriptTest, NullScriptDoesNothing) {
  RunScriptPass(&window, nullptr, PassDialog);
  EXPECT_EQ(Description(), "(null)");
}

// Nothing happens in PassEarly. In PassDialog the name matches regardless of case, and "Title "
// with its blank is another name and is ignored. Text values are joined with "<br>" and the remark
// is skipped.
TEST_F(ScriptTest, TitleAndTextInTheDialogPass) {
  const char* script =
      "title=My setup\r\n"
      "Title = ignored\r\n"
      "Text=A\r\n"
      "; a remark\r\n"
      "Text=B\r\n";
  RunScriptPass(&window, script, PassEarly);
  EXPECT_EQ(window.caption, "");
  EXPECT_EQ(Description(), "(null)");
  RunScriptPass(&window, script, PassDialog);
  EXPECT_EQ(window.caption, "My setup");
  EXPECT_EQ(Description(), "A<br>B");
}

// The block yields "Hello\r\nTitle=X\r\n", and its Title line also sets the caption. "Text=" adds
// an empty entry, which gives the doubled "<br>" before "end".
TEST_F(ScriptTest, TextBlocksJoinAndTheirLinesAreStillCommands) {
  RunScriptPass(&window,
                "Text\n{\nHello   \nTitle=X\n}\nText=\nText=end\n", PassDialog);
  EXPECT_EQ(Description(), "Hello\r\nTitle=X\r\n<br><br>end");
  EXPECT_EQ(window.caption, "X");
}

// A relative name goes below ProgramFilesDir with one backslash between them, or stands alone when
// the variable is unset. Absolute, expanded, UNC and ".\\" names are used as they are, the last
// without its prefix. A quoted relative name is still joined.
TEST_F(ScriptTest, PathIsResolved) {
  setenv("SystemDrive", "C:", 1);
  struct Case {
    const char* programFiles;  // null: the value cannot be read
    const char* line;
    const char* destination;
  } cases[] = {
      {"C:\\Program Files", "Path=Apps", "C:\\Program Files\\Apps"},
      {"C:\\Program Files\\", "Path=Apps", "C:\\Program Files\\Apps"},
      {nullptr, "Path=Apps", "Apps"},
      {"C:\\PF", "Path=\"C:\\My Apps\"", "C:\\My Apps"},
      {"C:\\PF", "Path=%SystemDrive%\\Apps", "C:\\Apps"},
      {"C:\\PF", "Path=.\\sub", "sub"},
      {"C:\\PF", "Path=\\\\server\\share", "\\\\server\\share"},
      {"C:\\PF", "Path=\"My App\"", "C:\\PF\\My App"},
  };
  for (const Case& c : cases) {
    RecordingWindow w;
    if (c.programFiles) setenv("ProgramFilesDir", c.programFiles, 1);
    else unsetenv("ProgramFilesDir");
    RunScriptPass(&w, c.line, PassDialog);
    EXPECT_EQ(w.destination, c.destination) << c.line;
    EXPECT_STREQ(installerOptions.defaultPath, c.destination) << c.line;
    EXPECT_EQ(w.choices, std::vector<std::string>{c.destination}) << c.line;
  }
  // Without SavePath no remembered destination is looked up.
  EXPECT_TRUE(Actions(ActionRecallDestination).empty());
  // With SavePath the remembered destination is looked up for the script's path.
  const char* script = "SavePath\nPath=D:\\Apps\n";
  // SavePath takes effect in PassEarly, so PassDialog then records the resolved path for the
  // lookup.
  RunScriptPass(&window, script, PassEarly);
  RunScriptPass(&window, script, PassDialog);
  EXPECT_EQ(Actions(ActionRecallDestination), std::vector<std::string>{"D:\\Apps"});
}

// Each value is tried with and without ProgramFilesDir, both alone and after a valid Path.
TEST_F(ScriptTest, PathThatNamesNoFolderLeavesTheDestination) {
  // Resolved like a name, these would be the Program Files folder itself
  // (with the value readable) or an empty destination (without it).
  const char* values[] = {"", "\"\"", "  ", "\"", ".\\"};
  for (const char* programFiles : {"C:\\PF", static_cast<const char*>(nullptr)}) {
    if (programFiles) setenv("ProgramFilesDir", programFiles, 1);
    else unsetenv("ProgramFilesDir");
    for (const char* v : values) {
      std::string line = std::string("Path=") + v + "\n";
      RecordingWindow alone;
      // Clears defaultPath from the previous value so that the alone case starts empty.
      ResetInstallerRecords();
      RunScriptPass(&alone, line.c_str(), PassDialog);
      EXPECT_EQ(alone.destination, "") << line;  // never set: the field keeps its folder
      EXPECT_TRUE(alone.choices.empty()) << line;
      EXPECT_STREQ(installerOptions.defaultPath, "") << line;
      RecordingWindow after;
      RunScriptPass(&after, ("Path=D:\\Apps\n" + line).c_str(), PassDialog);
      EXPECT_EQ(after.destination, "D:\\Apps") << line;
      EXPECT_STREQ(installerOptions.defaultPath, "D:\\Apps") << line;
    }
  }
}

// Bare, empty or non-digit values give 2, and a digit gives itself. After Silent=1, a Silent=0
// leaves 1, while after Silent=2 it gives 0. With the command-line switch the mode stays 1.
TEST_F(ScriptTest, SilentFollowsItsRules) {
  struct Case {
    bool fromCommandLine;
    const char* script;
    int mode;
  } cases[] = {
      {false, "Silent\n", 2},          {false, "Silent=\n", 2},
      {false, "Silent=x\n", 2},        {false, "Silent=3\n", 3},
      {false, "Silent=0\n", 0},        {false, "Silent=1\nSilent=0\n", 1},
      {false, "Silent=2\nSilent=0\n", 0}, {true, "Silent=0\n", 1},
      {true, "Silent=2\n", 1},
  };
  for (const Case& c : cases) {
    // Sets the two fields as ParseCommandLine does for a silent switch.
    installerOptions.silentMode = c.fromCommandLine ? 1 : 0;
    installerOptions.silentFromCommandLine = c.fromCommandLine;
    RunScriptPass(&window, c.script, PassShortcut);  // Silent acts in every pass
    EXPECT_EQ(installerOptions.silentMode, c.mode) << c.script;
  }
}

// Bare or 1 sets overwriteAll, 2 sets skipAll, and 0 sets neither. A non-digit value leaves the
// earlier setting, while a later bare Overwrite replaces skipAll.
TEST_F(ScriptTest, OverwriteModes) {
  struct Case {
    const char* script;
    bool overwriteAll, skipAll;
  } cases[] = {
      {"Overwrite\n", true, false},  {"Overwrite=1\n", true, false},
      {"Overwrite=0\n", false, false}, {"Overwrite=2\n", false, true},
      {"Overwrite=2\nOverwrite=x\n", false, true}, {"Overwrite=2\nOverwrite\n", true, false},
  };
  for (const Case& c : cases) {
    installerOptions.overwriteAll = false;
    installerOptions.skipAll = false;
    RunScriptPass(&window, c.script, PassSetup);
    EXPECT_EQ(installerOptions.overwriteAll, c.overwriteAll) << c.script;
    EXPECT_EQ(installerOptions.skipAll, c.skipAll) << c.script;
  }
}

// In PassEarly, TempMode sets tempMode and raises the silent mode to 2, and a later Silent=0
// lowers it again.
TEST_F(ScriptTest, TempModeRaisesSilentAndAsks) {
  RunScriptPass(&window, "TempMode\n", PassEarly);
  EXPECT_TRUE(installerOptions.tempMode);
  EXPECT_EQ(installerOptions.silentMode, 2);
  installerOptions.silentMode = 0;
  RunScriptPass(&window, "TempMode\nSilent=0\n", PassEarly);
  EXPECT_EQ(installerOptions.silentMode, 0);

  struct Case {
    const char* script;
    const char* asked;  // null: no question
  } cases[] = {
      {"TempMode=Install now?@Setup\n", "Install now?|Setup"},
      {"TempMode=Install now?,Setup\n", "Install now?|Setup"},
      {"TempMode=a@b,c\n", "a@b|c"},
      {"TempMode=Line\\nTwo,Cap\\n\n", "Line\nTwo|Cap\\n"},
      {"TempMode\n", nullptr},
  };
  // The question and caption are split at "," when there is one, otherwise at "@". Only the
  // question is unescaped, as "Cap\\n" shows.
  for (const Case& c : cases) {
    RecordingWindow w;
    RunScriptPass(&w, c.script, PassTempFolder);
    if (c.asked) EXPECT_EQ(w.questions, std::vector<std::string>{c.asked}) << c.script;
    else EXPECT_TRUE(w.questions.empty()) << c.script;
    // Every answer here is yes, so the dialog is never ended.
    EXPECT_EQ(w.endResult, -1);
  }
  // Each of the five runs records a temporary-folder action, the bare TempMode included.
  EXPECT_EQ(Actions(ActionPickTempFolder).size(), 5u);
  // The silent switch of the command line suppresses the question.
  installerOptions.silentFromCommandLine = true;
  RecordingWindow quiet;
  RunScriptPass(&quiet, "TempMode=Go?@T\n", PassTempFolder);
  EXPECT_TRUE(quiet.questions.empty());
  EXPECT_FALSE(installerOptions.tempDeclined);
}

// A "no" sets tempDeclined and dialogState 1 and ends the dialog with 1, yet the second TempMode
// is still asked.
TEST_F(ScriptTest, TempModeDeclinedStopsTheRunButFinishesThePass) {
  window.answerYes = false;
  RunScriptPass(&window, "TempMode=Go?@T\nTempMode=Again?@T\n", PassTempFolder);
  EXPECT_TRUE(installerOptions.tempDeclined);
  EXPECT_EQ(dialogState, 1);
  EXPECT_EQ(window.endResult, 1);
  EXPECT_EQ(window.questions.size(), 2u);
}

// License acts only in PassLicense. The caption comes from the first License, and the later bare
// License replaces only the text.
TEST_F(ScriptTest, LicenseSetsCaptionAndText) {
  const char* script = "License=Read me\n{\nFirst terms\n}\nLicense\n{\nSecond terms\n}\n";
  RunScriptPass(&window, script, PassDialog);
  EXPECT_EQ(installerOptions.licenseText, nullptr);
  RunScriptPass(&window, script, PassLicense);
  EXPECT_EQ(window.caption, "Read me");
  ASSERT_NE(installerOptions.licenseText, nullptr);
  EXPECT_STREQ(installerOptions.licenseText, "Second terms\r\n");
}

// Each action pass records only its own kind, the Shortcut fields joined with "|". SavePath is set
// only in PassEarly, so it stays false through the action passes.
TEST_F(ScriptTest, ActionsRunOnlyInTheirPass) {
  const char* script =
      "Setup=app.exe /q\n"
      "Presetup=\"pre setup.exe\" -a\n"
      "Delete=*.tmp\n"
      "Shortcut=P,app.exe,My App,,Name,icon.ico\n"
      "ExtSign=whatever\n"
      "SavePath\n";
  const int kinds[] = {ActionSetup, ActionPresetup, ActionDelete, ActionShortcut};
  struct Case {
    int pass;
    int kind;
    const char* text;
  } cases[] = {
      {PassSetup, ActionSetup, "app.exe /q"},
      {PassPresetup, ActionPresetup, "\"pre setup.exe\" -a"},
      {PassDelete, ActionDelete, "*.tmp"},
      {PassShortcut, ActionShortcut, "P|app.exe|My App||Name|icon.ico"},
  };
  for (const Case& c : cases) {
    ClearRecordedActions();
    RunScriptPass(c.pass == PassSetup ? nullptr : &window, script, c.pass);
    for (int kind : kinds) {
      if (kind == c.kind) EXPECT_EQ(Actions(kind), std::vector<std::string>{c.text});
      else EXPECT_TRUE(Actions(kind).empty()) << "pass " << c.pass << " kind " << kind;
    }
  }
  EXPECT_FALSE(installerOptions.savePath);
  RunScriptPass(&window, script, PassEarly);
  EXPECT_TRUE(installerOptions.savePath);
}

}  // namespace
