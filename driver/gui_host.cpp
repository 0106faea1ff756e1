// The GUI host: the feedback and prompt operations of the core, shown in
// the start dialog's information window, progress bar and modal prompts.
#include <windows.h>
#include <commctrl.h>

#include "base/error_state.h"
#include "base/host.h"
#include "base/messages.h"
#include "crypt/secure_zero.h"
#include "driver/installer.h"
#include "resources/resource_ids.h"
#include "script/installer_state.h"
#include "ui/load_text.h"
#include "ui/progress.h"
#include "ui/prompts.h"

namespace {

// A line of a text that takes one name, for the log and the information window.
void LogNamed(int id, const char* name) {
  char text[1024];
  FormatText(text, sizeof(text), LoadText(id), name);
  LogLine("%s", text);
}

// The first line of /password-file= into password (128 bytes): UTF-8 (with
// or without its mark) or ANSI.  Every copy made on the way is wiped.
void ReadPasswordFile(char* password) {
  password[0] = 0;
  HANDLE file = CreateFileA(installerOptions.passwordFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LogNamed(TextCannotOpenFile, installerOptions.passwordFile);
    return;
  }
  char raw[512];
  DWORD got = 0;
  if (!ReadFile(file, raw, sizeof(raw) - 1, &got, nullptr)) got = 0;
  CloseHandle(file);
  raw[got] = 0;
  char* line = raw;
  if (static_cast<unsigned char>(line[0]) == 0xEF && static_cast<unsigned char>(line[1]) == 0xBB &&
      static_cast<unsigned char>(line[2]) == 0xBF)
    line += 3;
  for (char* p = line; *p != 0; ++p)
    if (*p == '\r' || *p == '\n') *p = 0;
  WCHAR wide[kInstallerPasswordSize];
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line, -1, wide, kInstallerPasswordSize);
  if (units <= 0 ||
      WideCharToMultiByte(CP_ACP, 0, wide, -1, password, kInstallerPasswordSize, nullptr, nullptr) <= 0)
    lstrcpynA(password, line, kInstallerPasswordSize);
  SecureZero(raw, sizeof(raw));
  SecureZero(wide, sizeof(wide));
}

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
  // Unattended, no prompt is ever shown: the password comes from
  // /password-file= or the run fails with the code of a wrong password; a
  // missing volume fails; an existing file follows the script's Overwrite,
  // else it is kept (a warning).
  bool AskPassword(const char* shownName, char* password) override {
    if (!installerOptions.unattended) return PromptPassword(shownName, password);
    if (installerState.password[0] == 0 && installerOptions.passwordFile[0] != 0)
      ReadPasswordFile(installerState.password);
    if (installerState.password[0] == 0) {
      char text[1024];
      FormatText(text, sizeof(text), LoadText(TextNoPassword), shownName);
      ::ReportError("%s", text);
      FatalErrorExit(ExitCrc);
    }
    lstrcpynA(password, installerState.password, kInstallerPasswordSize);
    return true;
  }
  bool AskNextVolume(char* volumeName) override {
    if (!installerOptions.unattended) return PromptNextVolume(volumeName);
    LogNamed(TextCannotOpenFile, volumeName);
    return false;
  }
  void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) override {
    if (!installerOptions.unattended || installerOptions.overwriteAll || installerOptions.skipAll) {
      PromptReplace(answer, name, newSize, newDosTime);
      return;
    }
    LogNamed(TextKeptExisting, name);
    SetErrorCode(ExitWarning);
    *answer = 'n';
  }
  void PumpOneMessage() override { DriverPumpOneMessage(); }
  void FinishAfterFatalError() override { DriverFinishAfterFatalError(); }
};

GuiHost guiHost;

}  // namespace

void InstallGuiHost() { SetHost(&guiHost); }
