// The installation log of /log=FILE: every line of the information window,
// the Setup and Presetup programs with their exit codes and the final exit
// code, as UTF-8 text.  Each line is written at once, so a run that ends
// abruptly leaves every line up to its end.
#include <windows.h>

#include "base/messages.h"
#include "driver/installer.h"
#include "ui/load_text.h"

namespace {

HANDLE logFile = INVALID_HANDLE_VALUE;

}  // namespace

bool OpenInstallLog(const char* path) {
  logFile = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return logFile != INVALID_HANDLE_VALUE;
}

void InstallLogLine(const char* text) {
  if (logFile == INVALID_HANDLE_VALUE) return;
  // ANSI to UTF-16 to UTF-8; a line break inside a text becomes a blank so
  // that every entry stays one line.
  char cut[1024];
  lstrcpynA(cut, text, sizeof(cut));  // lines are at most 1023 characters
  WCHAR wide[1024];
  int units = MultiByteToWideChar(CP_ACP, 0, cut, -1, wide, 1024);
  if (units <= 0) return;
  for (int i = 0; i < units - 1; ++i)
    if (wide[i] == '\r' || wide[i] == '\n') wide[i] = ' ';
  char line[3 * 1024 + 2];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units - 1, line, sizeof(line) - 2, nullptr, nullptr);
  if (bytes < 0) bytes = 0;
  line[bytes++] = '\r';
  line[bytes++] = '\n';
  DWORD written;
  WriteFile(logFile, line, static_cast<DWORD>(bytes), &written, nullptr);
}

void CloseInstallLog() {
  if (logFile == INVALID_HANDLE_VALUE) return;
  CloseHandle(logFile);
  logFile = INVALID_HANDLE_VALUE;
}

void FinishInstallLog(int exitCode) {
  if (logFile == INVALID_HANDLE_VALUE) return;
  char number[16], text[300];
  wsprintfA(number, "%d", exitCode);
  FormatText(text, sizeof(text), LoadText(TextExitCode), number);
  InstallLogLine(text);
  CloseInstallLog();
}
