// The GUI host: the feedback and prompt operations of the core, shown in
// the start dialog's information window, progress bar and modal prompts.
#include <windows.h>
#include <commctrl.h>

#include "base/host.h"
#include "driver/installer.h"
#include "resources/resource_ids.h"
#include "script/installer_state.h"
#include "ui/load_text.h"
#include "ui/progress.h"
#include "ui/prompts.h"

namespace {

class GuiHost : public Host {
 public:
  void LogLine(const char* text) override { WriteLogLine(text, false); }
  void LogMessage(const char* text) override { WriteLogLine(text, false); }
  void LogErrorLine(const char* text) override {
    if (text == nullptr) {
      installerState.errorMessageCount++;
      return;
    }
    if (text[0] == 0) return;
    WriteLogLine(text, true);
    installerState.errorMessageCount++;
  }
  void ReportError(const char* text) override {
    if (dialogState != 0 || text == nullptr || text[0] == 0) return;
    LogErrorLine(text);
  }
  bool NotifyEntry(const char* name, bool skipping) override {
    // The entry name is passed as an argument, never as a format.
    char text[1024];
    wsprintfA(text, LoadText(skipping ? TextSkipping : TextExtracting), name);
    WriteLogLine(text, false);
    DriverPumpOneMessage();
    return dialogState == 0;
  }
  void ReportProgress(int64_t total, int64_t done) override {
    HWND dialog = static_cast<HWND>(installerState.dialogWindow);
    if (dialog != nullptr)
      SendDlgItemMessageA(dialog, ZET_START_PROGRESS, PBM_SETPOS, ProgressPercent(total, done), 0);
    DriverPumpOneMessage();
  }
  bool AskPassword(const char* shownName, char* password) override { return PromptPassword(shownName, password); }
  bool AskNextVolume(char* volumeName) override { return PromptNextVolume(volumeName); }
  void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) override {
    PromptReplace(answer, name, newSize, newDosTime);
  }
  void PumpOneMessage() override { DriverPumpOneMessage(); }
  void FinishAfterFatalError() override { DriverFinishAfterFatalError(); }
};

GuiHost guiHost;

}  // namespace

void InstallGuiHost() { SetHost(&guiHost); }
