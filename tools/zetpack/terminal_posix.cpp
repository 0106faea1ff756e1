// Terminal services on Linux.  The console of the archiver is the one place
// outside platform/ that needs the terminal itself (echo and tty tests).
#include "tools/zetpack/terminal.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace {
void (*breakHandler)() = nullptr;
volatile sig_atomic_t breaks = 0;

void OnBreak(int) {
  if (breaks++ > 0 || breakHandler == nullptr) _exit(255);
  breakHandler();
}
}  // namespace

bool StdinIsTerminal() { return isatty(0) == 1; }
bool StderrIsTerminal() { return isatty(2) == 1; }

bool ReadTerminalLine(char* out, int size, bool echo) {
  termios saved;
  bool restore = false;
  if (!echo && tcgetattr(0, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    restore = tcsetattr(0, TCSAFLUSH, &quiet) == 0;
  }
  bool ok = fgets(out, size, stdin) != nullptr;
  if (restore) {
    tcsetattr(0, TCSAFLUSH, &saved);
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
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnBreak;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
