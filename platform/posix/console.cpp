// The console of the archiver on Linux: terminal tests, echo and the break
// signals.
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include "platform/platform.h"

namespace {

void (*breakHandler)() = nullptr;
volatile sig_atomic_t breaks = 0;
termios savedInputMode;

void OnBreak(int) {
  if (breaks++ > 0 || breakHandler == nullptr) _exit(255);
  breakHandler();
}

}  // namespace

bool OsIsTerminal(int stream) { return isatty(stream) == 1; }

bool OsHideInputEcho() {
  if (tcgetattr(0, &savedInputMode) != 0) return false;
  termios quiet = savedInputMode;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  return tcsetattr(0, TCSAFLUSH, &quiet) == 0;
}

void OsRestoreInputEcho() { tcsetattr(0, TCSAFLUSH, &savedInputMode); }

void OsSetBreakHandler(void (*handler)()) {
  breakHandler = handler;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnBreak;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
