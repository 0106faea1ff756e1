// Terminal services of the console: tty tests, reading a line with the echo
// off, and the break key, all through the platform's console functions.
#include "tools/zetpack/terminal.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

bool StdinIsTerminal() { return OsIsTerminal(OsStdInput); }
bool StderrIsTerminal() { return OsIsTerminal(OsStdError); }

bool ReadTerminalLine(char* out, int size, bool echo) {
  bool restore = !echo && OsHideInputEcho();
  bool ok = OsWaitForInput() && fgets(out, size, stdin) != nullptr;
  if (restore) {
    OsRestoreInputEcho();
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

void InstallBreakHandler(void (*handler)()) { OsSetBreakHandler(handler); }
