// The installed host and the printf-style front ends the core calls.
#include "base/host.h"
#include <cstdarg>
#include "base/strings.h"

// Nonzero silences ReportError and makes the silent host's NotifyEntry answer false.
int dialogState = 0;

namespace {

// Answers every prompt with no/cancel and writes nothing.
struct SilentHost : Host {
  void LogLine(const char*) override {}
  void LogMessage(const char*) override {}
  void LogErrorLine(const char*) override {}
  void ReportError(const char*) override {}
  // Entries go on only while dialogState is 0.
  bool NotifyEntry(const char*, bool) override { return dialogState == 0; }
  void ReportProgress(int64_t, int64_t) override {}
  bool AskPassword(const char*, char* password) override {
    password[0] = 0;
    return false;
  }
  bool AskNextVolume(char*) override { return false; }
  // Every replace prompt gets the answer 'q'; the name and the other arguments are left untouched.
  void AskReplace(char* answer, char*, uint32_t, uint32_t) override { *answer = 'q'; }
  void PumpOneMessage() override {}
  void FinishAfterFatalError() override {}
};

SilentHost silentHost;
Host* currentHost = &silentHost;

}  // namespace

// A null host brings back the silent one, so currentHost is never null and the front ends call it
// without checking.
void SetHost(Host* host) { currentHost = host != nullptr ? host : &silentHost; }
Host* GetHost() { return currentHost; }

void LogLine(const char* format, ...) {
  char text[FormatBufferSize];
  va_list args;
  va_start(args, format);
  FormatStringV(text, format, args);
  va_end(args);
  currentHost->LogLine(text);
}

void LogMessage(const char* text) { currentHost->LogMessage(text); }

// A null format only counts an error; an empty one does nothing.
void LogErrorLine(const char* format, ...) {
  if (format == nullptr) {
    // The null is passed on as it is, so the host can count an error without any text.
    currentHost->LogErrorLine(nullptr);
    return;
  }
  if (format[0] == 0) return;
  char text[FormatBufferSize];
  va_list args;
  va_start(args, format);
  FormatStringV(text, format, args);
  va_end(args);
  currentHost->LogErrorLine(text);
}

// Nothing once the user has cancelled, nothing for an empty format.  The
// system's last-error value survives the call.
void ReportError(const char* format, ...) {
  if (dialogState != 0 || format == nullptr || format[0] == 0) return;
  uint32_t lastError = OsGetLastError();
  char text[FormatBufferSize];
  va_list args;
  va_start(args, format);
  FormatStringV(text, format, args);
  va_end(args);
  currentHost->ReportError(text);
  // The saved value is written back only when it was nonzero, so an error the host set over a zero
  // value stays.
  if (lastError != 0) OsSetLastError(lastError);
}

bool NotifyEntry(const char* name, bool skipping) { return currentHost->NotifyEntry(name, skipping); }
void ReportProgress(int64_t total, int64_t done) { currentHost->ReportProgress(total, done); }
bool AskPassword(const char* shownName, char* password) { return currentHost->AskPassword(shownName, password); }
bool AskNextVolume(char* volumeName) { return currentHost->AskNextVolume(volumeName); }
void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) {
  currentHost->AskReplace(answer, name, newSize, newDosTime);
}
void PumpOneMessage() { currentHost->PumpOneMessage(); }
// Reached from FatalErrorExit after every file of the open-file table has been closed, just before
// the process ends.
void FinishAfterFatalError() { currentHost->FinishAfterFatalError(); }
