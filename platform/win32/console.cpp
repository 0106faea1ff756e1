// The console of the archiver on Windows: terminal tests, echo and the
// Ctrl+C handler.
#include <windows.h>
#include <stdio.h>
#include "platform/platform.h"

namespace {

void (*breakHandler)() = nullptr;
volatile LONG breaks = 0;
DWORD savedInputMode = 0;

BOOL WINAPI OnBreak(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (InterlockedIncrement(&breaks) > 1 || breakHandler == nullptr) ExitProcess(255);
  breakHandler();
  return TRUE;
}

}  // namespace

// The console is asked, not _isatty: that is true for every character
// device, the NUL device too, which services and scheduled tasks get as
// their standard input and which never answers a prompt.
bool OsIsTerminal(int stream) {
  DWORD which = stream == OsStdInput ? STD_INPUT_HANDLE : stream == OsStdOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool OsHideInputEcho() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!GetConsoleMode(input, &savedInputMode)) return false;
  return SetConsoleMode(input, savedInputMode & ~ENABLE_ECHO_INPUT) != 0;
}

void OsRestoreInputEcho() { SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedInputMode); }

void OsSetBreakHandler(void (*handler)()) {
  breakHandler = handler;
  SetConsoleCtrlHandler(OnBreak, TRUE);
}

// The console's own read ends when Ctrl+C is pressed during it; one pressed
// before has set the count.
bool OsWaitForInput() { return breaks == 0; }

void OsErrorText(uint32_t error, char* out, uint32_t size) {
  if (size == 0) return;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, out, size,
                           nullptr);
  // The system's texts end in ".\r\n".
  while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' ' || out[n - 1] == '.')) n--;
  if (n > 0)
    out[n] = 0;
  else
    snprintf(out, size, "error %lu", static_cast<unsigned long>(error));
}
