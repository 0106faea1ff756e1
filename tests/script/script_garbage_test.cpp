// Scripts of arbitrary bytes: every pass runs to its end without touching
// memory outside its buffers (run under the sanitizers), and the settings
// stay within their ranges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/host.h"
#include "script/actions.h"
#include "script/installer_script.h"
#include "script/installer_state.h"

namespace {

// AskYesNo alternates its answers, starting with no (the first call makes asked 1, and 1 % 2 is
// not 0). Both outcomes of a TempMode question are therefore exercised.
struct AnsweringWindow : ScriptWindow {
  int asked = 0;
  void SetCaption(const char*) override {}
  void SetDestination(const char*) override {}
  void AddDestinationChoice(const char*) override {}
  bool AskYesNo(const char*, const char*) override { return ++asked % 2 == 0; }
  void EndDialog(int) override {}
};

// Builds up to 199 pieces. Roughly one piece in eight is a single byte from 1 to 255. Of the rest,
// about one in fifty is a run of 3000 to 5999 copies of one letter, and the others are tokens from
// kPieces.
std::string RandomScript(std::mt19937& random) {
  static const char* const kPieces[] = {
      "Text", "Title", "Path", "Silent", "Overwrite", "Setup", "TempMode", "License", "Presetup",
      "Shortcut", "SavePath", "Delete", "ExtSign", "=", "\"", "\"\"", ",", "@", "{", "}", "\r\n", "\n",
      "\r", " ", "\t", "%", "%PATH%", "\\", "\\n", "C:", ".\\", "x", "0", "1", "2", "9",
  };
  std::string text;
  int pieces = static_cast<int>(random() % 200);
  for (int i = 0; i < pieces; ++i) {
    if (random() % 8 == 0) {
      text += static_cast<char>(1 + random() % 255);  // any byte but the terminator
    } else if (random() % 50 == 0) {
      text += std::string(3000 + random() % 3000, 'a' + random() % 26);  // past the line buffer
    } else {
      text += kPieces[random() % (sizeof(kPieces) / sizeof(kPieces[0]))];
    }
  }
  return text;
}

TEST(ScriptGarbage, EveryPassSurvivesArbitraryScripts) {
  setenv("ProgramFilesDir", "C:\\Program Files", 1);
  // A fixed seed makes every round, and any failure, repeat exactly.
  std::mt19937 random(12345);
  const int passes[] = {PassEarly, PassDialog, PassLicense, PassTempFolder,
                        PassPresetup, PassDelete, PassShortcut, PassSetup};
  for (int round = 0; round < 1500; ++round) {
    // Globals from the previous round are cleared so each script starts from the same state.
    ResetInstallerRecords();
    ClearRecordedActions();
    dialogState = 0;
    std::string script = RandomScript(random);
    AnsweringWindow window;
    // Passes run in the order the installer uses. The setup pass gets no window, as in the pass
    // tests.
    for (int pass : passes) RunScriptPass(pass == PassSetup ? nullptr : &window, script.c_str(), pass);
    // Whatever bytes the script holds, the silent mode stays a single digit and the path and
    // license text stay within their buffers.
    EXPECT_GE(installerOptions.silentMode, 0);
    EXPECT_LE(installerOptions.silentMode, 9);
    EXPECT_LT(std::strlen(installerOptions.defaultPath), sizeof(installerOptions.defaultPath));
    if (installerOptions.licenseText != nullptr) {
      EXPECT_LT(std::strlen(installerOptions.licenseText), static_cast<size_t>(kTextBlockSize));
    }
    // Releases the texts the passes left in the global options before the next round.
    std::free(installerOptions.descriptionText);
    FreeScriptText(installerOptions.licenseText);
  }
  // Leaves the globals and the environment as later tests expect them.
  ResetInstallerRecords();
  dialogState = 0;
  unsetenv("ProgramFilesDir");
}

}  // namespace
