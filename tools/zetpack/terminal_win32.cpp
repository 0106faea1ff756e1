// Terminal services on Windows consoles.  The console of the archiver is the
// one place outside platform/ that needs the console itself (echo and the
// Ctrl+C handler).
#include "tools/zetpack/terminal.h"

#include <windows.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

namespace {
void (*breakHandler)() = nullptr;
volatile LONG breaks = 0;

BOOL WINAPI OnBreak(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (InterlockedIncrement(&breaks) > 1 || breakHandler == nullptr) ExitProcess(255);
  breakHandler();
  return TRUE;
}
}  // namespace

bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool ReadTerminalLine(char* out, int size, bool echo) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  bool restore = false;
  if (!echo && GetConsoleMode(input, &saved)) restore = SetConsoleMode(input, saved & ~ENABLE_ECHO_INPUT) != 0;
  bool ok = fgets(out, size, stdin) != nullptr;
  if (restore) {
    SetConsoleMode(input, saved);
    fputc('\n', stderr);
  }
  if (!ok) {
    out[0] = 0;
    return false;
  }
  size_t n = strlen(out);
  while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = 0;
  return true;
}

void InstallBreakHandler(void (*handler)()) {
  breakHandler = handler;
  SetConsoleCtrlHandler(OnBreak, TRUE);
}
