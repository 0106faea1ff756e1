// The process-wide error record with its exit code, the fatal exit and the
// fixed error procedures for memory, read, write, seek, close, open and
// create failures.
#pragma once
#include <cstdint>

enum ExitCode {
  ExitSuccess = 0,
  ExitWarning = 1,
  ExitFatal = 2,
  ExitCrc = 3,
  ExitWrite = 5,
  ExitOpen = 6,
  ExitMemory = 8,
  ExitCreate = 9,
  ExitUserBreak = 255,
};

struct ErrorState {
  int32_t exitCode = 0;
};
extern ErrorState errorState;

// Back to 0 (done with the CRC table build before each archive opening).
void ResetErrorState();
// The update rule: 1 and 255 only over 0; 2 only over 0 or 1; any other
// code replaces the stored one.
void SetErrorCode(int code);
int GetErrorCode();

// SetErrorCode(code), close every open file deleting those created here,
// let the host finish (it shows the log and waits), then end the process
// with code (not the stored one).
[[noreturn]] void FatalErrorExit(int code);
// The code a fatal exit in progress ends the process with (0 before one).
int FatalExitCode();

// Message 107 with LogErrorLine, then FatalErrorExit(8).
[[noreturn]] void OutOfMemory();
// Message 118, FatalErrorExit(2).
[[noreturn]] void CloseError(const char* name);
// Message 117 with name, FatalErrorExit(2).
[[noreturn]] void ReadError(const char* name);
// Text 516 (none built in), FatalErrorExit(2).
[[noreturn]] void SeekError(const char* name);
// Message 116 with name, FatalErrorExit(5).
[[noreturn]] void WriteError(const char* name);
// Retry/Cancel box (text 116, caption 126); true for Retry.  The system's
// last-error value is kept.
bool AskWriteRetry(const char* name);
// Message 109 / 110 with name (an empty name is passed as none).
void ReportOpenError(const char* name);
void ReportCreateError(const char* name);
// FatalErrorExit(255).
[[noreturn]] void UserBreak();

// Replaces the Retry/Cancel box (consoles and tests answer it themselves);
// null restores the box.
void SetWriteRetryHandler(bool (*handler)(const char* name));
