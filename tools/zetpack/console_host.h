// The console host of zetpack: lines on stdout, errors on stderr, a progress
// bar on stderr while it is a terminal, prompts on the terminal (password
// without echo, next volume, replace), answers from the options when they
// were given, and no prompt at all when stdin is not a terminal.
#pragma once
#include <cstdint>
#include "base/host.h"
#include "platform/platform.h"

class ConsoleHost : public Host {
 public:
  ConsoleHost();
  ~ConsoleHost() override;

  void LogLine(const char* text) override;
  void LogMessage(const char* text) override;
  void LogErrorLine(const char* text) override;
  void ReportError(const char* text) override;
  bool NotifyEntry(const char* name, bool skipping) override;
  void ReportProgress(int64_t total, int64_t done) override;
  bool AskPassword(const char* shownName, char* password) override;
  bool AskNextVolume(char* volumeName) override;
  void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) override;
  void PumpOneMessage() override {}
  void FinishAfterFatalError() override;

  // Prints a line of console text (already UTF-8 on Linux) on stdout or
  // stderr, clearing the progress bar first.
  void Print(const char* text);
  void PrintError(const char* text);
  void EndProgress();
  // A core text (ANSI) as the console shows it.
  void ShowCoreText(const char* text, char* out, int size);

  // Settings from the command line.
  const char* verb = "Extracting";  // NotifyEntry: "Extracting" or "Testing"
  bool assumeYes = false;           // -y: replace without asking
  bool interactive = false;         // stdin is a terminal
  bool progressBar = false;         // stderr is a terminal
  // Set by -p (ANSI code page), or by the first answer to the prompt.
  char password[128] = {};
  // The wide name of the entry being notified, when the core has one.
  const WChar* (*currentWideName)() = nullptr;
  // Called when a fatal error ends the process (after every open file was
  // closed and the new ones deleted): removes finished volumes as well.
  void (*fatalCleanup)() = nullptr;
  int errorLines = 0;
  int declinedReplaces = 0;

 private:
  bool overwriteAll = false;
  bool skipAll = false;
  bool barShown = false;
  bool flushLines = true;
  // The entry last notified, as the core names it and as the console showed it.
  char lastEntryAnsi[1024] = {};
  char lastEntryShown[4096] = {};
  int lastPercent = -1;
  uint32_t lastTick = 0;
  uint32_t firstTick = 0;
  bool progressStarted = false;
};
