// The host seam: the feedback and prompt operations the core calls while it
// reads and extracts.  One implementation is installed per process: the
// module's start dialog (driver/), zetpack's console (tools/zetpack) or the
// scripted host of the tests (tests/support).
#pragma once
#include <cstdint>

struct Host {
  virtual ~Host() {}
  // A finished line for the information log.
  virtual void LogLine(const char* text) = 0;
  // A volume or archive message (already finished text).
  virtual void LogMessage(const char* text) = 0;
  // An error line; null text only marks that an error happened.
  virtual void LogErrorLine(const char* text) = 0;
  // An error line written unless the user has cancelled.
  virtual void ReportError(const char* text) = 0;
  // The entry about to be extracted or skipped; false stops the loop.
  virtual bool NotifyEntry(const char* name, bool skipping) = 0;
  virtual void ReportProgress(int64_t total, int64_t done) = 0;
  // Fills password (128 bytes); true when it holds a non-empty password.
  virtual bool AskPassword(const char* shownName, char* password) = 0;
  // volumeName: 1024 bytes, in and out.  True for OK.
  virtual bool AskNextVolume(char* volumeName) = 0;
  // Sets *answer to one of 'y','n','a' (all),'e' (never),'r' (renamed: name
  // changed),'q' (quit); name is 1024 bytes, in and out.
  virtual void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) = 0;
  virtual void PumpOneMessage() = 0;
  // Called by the fatal exit before the process ends.
  virtual void FinishAfterFatalError() = 0;
};

// The cancellation state: 0 while work may go on, anything else once the
// user asked to stop.  Set by the host, read by KeepAlive and the loops.
extern int dialogState;

void SetHost(Host* host);
Host* GetHost();  // never null: a silent host is installed by default

// printf-style front ends that format into a 1024-byte buffer and call the host.
void LogLine(const char* format, ...);
void LogMessage(const char* text);
void LogErrorLine(const char* format, ...);
void ReportError(const char* format, ...);
bool NotifyEntry(const char* name, bool skipping);
void ReportProgress(int64_t total, int64_t done);
bool AskPassword(const char* shownName, char* password);
bool AskNextVolume(char* volumeName);
void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime);
void PumpOneMessage();
void FinishAfterFatalError();
