// The GUI host: the feedback and prompt operations of the core, shown in
// the start dialog's information window, progress bar and modal prompts.
#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "archive/archive.h"
#include "base/error_state.h"
#include "base/host.h"
#include "base/messages.h"
#include "base/name_list.h"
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

// The error lines of one run that are CRC failures of encrypted entries,
// with the entries' names: when they are all the errors there are, the
// password was most likely mistyped.
struct EncryptedCrcTally {
  enum { kMaxNames = 32 };
  int lines = 0;
  int names = 0;
  bool allNamed = true;  // every name was kept, and each is plain ASCII
  char name[kMaxNames][kInstallerPathSize];

  // Counts text when it is the localised "CRC failed in the encrypted file
  // %s ..." line, and keeps the name that stands for %s.
  void Take(const char* text) {
    const char* format = LoadText(ZET_TEXT_ENCRYPTED_CRC_FAILED);
    const char* hole = std::strstr(format, "%s");
    if (hole == nullptr) return;
    size_t head = static_cast<size_t>(hole - format);
    size_t tail = std::strlen(hole + 2);
    size_t length = std::strlen(text);
    if (length < head + tail || std::strncmp(text, format, head) != 0 ||
        std::strcmp(text + length - tail, hole + 2) != 0)
      return;
    ++lines;
    size_t nameLength = length - head - tail;
    if (names >= kMaxNames || nameLength >= kInstallerPathSize) {
      allNamed = false;
      return;
    }
    std::memcpy(name[names], text + head, nameLength);
    name[names][nameLength] = 0;
    // The masks match the stored (OEM) names: only ASCII names are sure to
    // be written the same in both code pages.
    for (size_t i = 0; i < nameLength; ++i)
      if (static_cast<unsigned char>(name[names][i]) >= 0x80) allNamed = false;
    ++names;
  }
};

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
    tally.Take(text);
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
    if (dialog != nullptr) SendDlgItemMessageA(dialog, ZET_START_PROGRESS, PBM_SETPOS, bar.Update(total, done), 0);
    DriverPumpOneMessage();
  }
  SetProgress bar;
  EncryptedCrcTally tally;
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

// The size of the volume set that starts with the module: the module and
// every following volume found next to it, by either naming scheme.
int64_t VolumeSetSize(const char* first) {
  char name[1024];
  char next[1024];
  lstrcpynA(name, first, sizeof(name));
  int64_t sum = 0;
  for (int volume = 0; volume < 1000; ++volume) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) break;
    sum += (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    lstrcpynA(next, name, sizeof(next));
    MakeNextVolumeName(next, true);
    if (GetFileAttributesA(next) == INVALID_FILE_ATTRIBUTES) {
      lstrcpynA(next, name, sizeof(next));
      MakeNextVolumeName(next, false);
    }
    lstrcpynA(name, next, sizeof(name));
  }
  return sum;
}

}  // namespace

bool OnlyEncryptedCrcFailures() {
  return guiHost.tally.lines > 0 && guiHost.tally.lines == installerState.errorMessageCount;
}

void AddFailedEntryMasks(NameList* masks) {
  const EncryptedCrcTally& tally = guiHost.tally;
  if (!tally.allNamed || tally.names == 0) {
    masks->Add("*", nullptr);
    return;
  }
  for (int i = 0; i < tally.names; ++i) masks->Add(tally.name[i], nullptr);
}

void StartProgress(HWND dialog) {
  guiHost.tally = EncryptedCrcTally();
  guiHost.bar.Reset(VolumeSetSize(installerState.modulePath));
  SendDlgItemMessageA(dialog, ZET_START_PROGRESS, PBM_SETPOS, 0, 0);
}

void FinishProgress(HWND dialog, bool succeeded) {
  HWND bar = GetDlgItem(dialog, ZET_START_PROGRESS);
  if (succeeded) {
    SendMessageA(bar, PBM_SETPOS, 100, 0);
  } else {
    // The bar keeps the place where the run stopped, in the error colour
    // where the common controls have one.
    SendMessageA(bar, 0x0410 /* PBM_SETSTATE */, 2 /* PBST_ERROR */, 0);
  }
}

void InstallGuiHost() { SetHost(&guiHost); }
