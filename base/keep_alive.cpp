// KeepAlive: long operations call it on every transfer.
#include "base/keep_alive.h"
#include "base/error_state.h"
#include "base/host.h"
#include "platform/platform.h"

namespace {
bool started = false;
uint32_t startTime = 0;
}  // namespace

// The first 100 ms after the first call pass without any work; the start
// time is never renewed, so from then on every call checks for a cancel
// and handles at most one pending message.
void KeepAlive() {
  uint32_t now = OsTickCount();
  if (!started) {
    started = true;
    startTime = now;
  }
  if (now - startTime <= 100) return;
  if (dialogState != 0) {
    SetErrorCode(ExitUserBreak);
    FatalErrorExit(ExitUserBreak);
  }
  PumpOneMessage();
}

void ResetKeepAliveForTests() { started = false; }
