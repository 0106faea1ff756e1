// The process-wide error record, the fatal exit and the error procedures.
#include "base/error_state.h"
#include "base/disk_file.h"
#include "base/host.h"
#include "base/messages.h"
#include "base/strings.h"
#include "platform/platform.h"

ErrorState errorState;

namespace {

bool (*writeRetryHandler)(const char*) = nullptr;
bool inFatalErrorExit = false;
int fatalExitCode = 0;

// An error line from a text id that takes the name (through the host's
// ReportError, so nothing appears once the user has cancelled).
void ReportText(int id, const char* name) {
  char text[FormatBufferSize];
  FormatText(text, sizeof(text), CoreText(id), name);
  if (text[0] != 0) ReportError("%s", text);
}

}  // namespace

void ResetErrorState() { errorState.exitCode = 0; }

// Warnings and user breaks never override another code; a fatal error does
// not override a more specific one; the specific codes replace each other.
void SetErrorCode(int code) {
  int32_t& stored = errorState.exitCode;
  if (code == ExitWarning || code == ExitUserBreak) {
    if (stored == 0) stored = code;
  } else if (code == ExitFatal) {
    if (stored == 0 || stored == ExitWarning) stored = code;
  } else {
    stored = code;
  }
}

int GetErrorCode() { return errorState.exitCode; }
int FatalExitCode() { return fatalExitCode; }

void FatalErrorExit(int code) {
  // A fatal error raised while the host finishes another one ends the
  // process at once.
  if (inFatalErrorExit) OsExitProcess(code);
  inFatalErrorExit = true;
  fatalExitCode = code;
  SetErrorCode(code);
  DiskFile::CloseAll();
  FinishAfterFatalError();
  OsExitProcess(code);
}

void OutOfMemory() {
  LogErrorLine("%s", CoreText(TextNotEnoughMemory));
  FatalErrorExit(ExitMemory);
}

void CloseError(const char* name) {
  ReportText(TextCloseError, name);
  FatalErrorExit(ExitFatal);
}

void ReadError(const char* name) {
  ReportText(TextReadError, name);
  FatalErrorExit(ExitFatal);
}

void SeekError(const char* name) {
  ReportText(TextSeekError, name);
  FatalErrorExit(ExitFatal);
}

void WriteError(const char* name) {
  ReportText(TextWriteError, name);
  FatalErrorExit(ExitWrite);
}

bool AskWriteRetry(const char* name) {
  uint32_t lastError = OsGetLastError();
  bool retry;
  if (writeRetryHandler != nullptr) {
    retry = writeRetryHandler(name);
  } else {
    char text[FormatBufferSize];
    FormatText(text, sizeof(text), CoreText(TextWriteError), name);
    retry = OsMessageBox(text, CoreText(TextError), OsMbIconExclamation | OsMbRetryCancel) == OsIdRetry;
  }
  OsSetLastError(lastError);
  return retry;
}

void ReportOpenError(const char* name) { ReportText(TextCannotOpen, name); }
void ReportCreateError(const char* name) { ReportText(TextCannotCreate, name); }

void UserBreak() { FatalErrorExit(ExitUserBreak); }

void SetWriteRetryHandler(bool (*handler)(const char* name)) { writeRetryHandler = handler; }
