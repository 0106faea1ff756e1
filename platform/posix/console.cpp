// The console of the archiver on Linux: terminal tests, echo and the break
// signals.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/select.h>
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

bool OsWaitForInput() {
  // The break signals stay blocked but while pselect waits, so one that
  // comes at any moment is seen: before the wait by the count, during it
  // as its interruption.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  bool ready = false;
  while (breaks == 0) {
    fd_set input;
    FD_ZERO(&input);
    FD_SET(0, &input);
    int n = pselect(1, &input, nullptr, nullptr, nullptr, &previous);
    // Anything but an interruption is for the read to find.
    if (n > 0 || (n < 0 && errno != EINTR)) {
      ready = true;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return ready && breaks == 0;
}
