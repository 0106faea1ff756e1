// Fuzz target: an installer script through every pass and the checker,
// plus the line, field and text-block readers on its text.  The native actions only record
// what was asked, so nothing runs and nothing is written.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_host.h"
#include "script/actions.h"
#include "script/installer_script.h"
#include "script/installer_state.h"
#include "script/script_check.h"

namespace {

struct AnsweringWindow : ScriptWindow {
  int asked = 0;
  void SetCaption(const char*) override {}
  void SetDestination(const char*) override {}
  void AddDestinationChoice(const char*) override {}
  bool AskYesNo(const char*, const char*) override { return ++asked % 2 == 0; }
  void EndDialog(int) override {}
};

// The checker sees every name as missing but one.
struct CountingSink : ScriptCheckSink {
  int problems = 0;
  void Problem(int line, const char* text) override {
    if (line < 1 || strlen(text) >= kScriptLineSize + 256) __builtin_trap();
    ++problems;
  }
  bool HasFile(const char* name) override { return strcmp(name, "setup.exe") == 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost host;
  // The script is the archive comment: text up to its first 0 byte.
  std::string script(reinterpret_cast<const char*>(data), size);
  script.resize(strlen(script.c_str()));
  ResetInstallerRecords();
  ClearRecordedActions();
  AnsweringWindow window;
  const int passes[] = {PassEarly, PassDialog, PassLicense, PassTempFolder,
                        PassPresetup, PassDelete, PassShortcut, PassSetup};
  for (int pass : passes) RunScriptPass(pass == PassSetup ? nullptr : &window, script.c_str(), pass);
  if (installerOptions.silentMode < 0 || installerOptions.silentMode > 9) __builtin_trap();
  if (strlen(installerOptions.defaultPath) >= sizeof(installerOptions.defaultPath)) __builtin_trap();
  std::free(installerOptions.descriptionText);
  FreeScriptText(installerOptions.licenseText);
  ResetInstallerRecords();

  // The checker reads the same text; it reports, never fails.
  CountingSink sink;
  if (CheckInstallerScript(script.c_str(), &sink) != sink.problems) __builtin_trap();

  // The readers by themselves, over every line.
  static char name[kScriptLineSize], value[kScriptLineSize], field[kScriptLineSize];
  const char* pos = script.c_str();
  int lines = 0;
  while (pos != nullptr && lines++ < 2000) {
    bool hasValue = false;
    pos = ReadScriptLine(pos, name, value, &hasValue);
    if (hasValue) {
      const char* f = value;
      int fields = 0;
      while ((f = SplitField(f, field)) != nullptr && fields++ < 64) {
      }
      UnescapeMessage(value);
    }
    if (pos != nullptr && lines < 4) {
      char* block = ReadTextBlock(pos);
      if (block != nullptr && strlen(block) >= size_t(kTextBlockSize)) __builtin_trap();
      FreeScriptText(block);
    }
  }
  return 0;
}
