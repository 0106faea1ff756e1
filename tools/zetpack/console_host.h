// The console host of zetpack: lines on stdout, messages on stderr (each
// one "zetpack: ..."), progress on stderr while it is a terminal, prompts on
// the terminal (password without echo, next volume, replace), answers from
// the options when they were given, and no prompt at all when stdin is not
// a terminal.
#pragma once
#include <cstdint>
#include "base/host.h"
#include "platform/platform.h"

class Archive;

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

  // A line of console text (already UTF-8 on Linux) on stdout, clearing the
  // progress display first.  A failed write is remembered (OutputFailed).
  void Print(const char* text);
  // A message on stderr; "zetpack: " is put in front unless it is there.
  void PrintError(const char* text);
  // A progress line on stdout (entries, summaries): none with -q.
  void Note(const char* text);
  void EndProgress();
  // A core text (ANSI) as the console shows it.
  void ShowCoreText(const char* text, char* out, int size);
  // The line of the entry last notified, once it is known to be extracted
  // (its data is decoded, or the next entry comes).
  void FlushEntry();
  // The archive (volume) being read: core messages about the archive name
  // it, and so does "zetpack: NAME: ..." of the read commands.
  void ShowArchiveName(char* out, int size) const;
  // True (and the C library's error) after a line could not be written to
  // standard output.
  bool OutputFailed(int* error);

  // Settings from the command line.
  const char* verb = "Extracting";  // NotifyEntry: "Extracting" or "Testing"
  bool assumeYes = false;           // -y: replace without asking
  bool quiet = false;               // -q: no progress lines, no summary
  bool interactive = false;         // stdin is a terminal
  bool progressBar = false;         // stderr is a terminal
  bool volumeLines = true;          // a line when reading goes on in the next volume
  bool muted = false;               // core error lines are dropped (a look ahead)
  // Set by -p (ANSI code page), or by the first answer to the prompt.
  char password[128] = {};
  // The archive being read, when there is one.
  Archive* archive = nullptr;
  // The wide name of the entry being notified, when the core has one.
  const WChar* (*currentWideName)() = nullptr;
  // The unpacked bytes of the entry being decoded and its size; when set,
  // the progress display is the entry's (large entries only).  False for
  // data that is not the entry's file (a link's target).
  bool (*entryProgress)(int64_t* done, int64_t* size) = nullptr;
  // Called when a fatal error ends the process (after every open file was
  // closed and the new ones deleted): removes finished volumes as well.
  void (*fatalCleanup)() = nullptr;
  int errorLines = 0;
  int declinedReplaces = 0;
  // No password was at hand for an encrypted entry or header (stdin is not
  // a terminal, or nothing was typed).
  bool passwordMissing = false;
  // A volume of the set could not be had, or one did not belong to it.
  bool volumeMissing = false;

 private:
  void ShowLine(bool error, const char* text);
  void DrawEntryProgress();
  bool overwriteAll = false;
  bool skipAll = false;
  bool barShown = false;
  bool flushLines = true;
  // The entry last notified, as the core names it and as the console showed it.
  char lastEntryAnsi[1024] = {};
  char lastEntryShown[4096] = {};
  // Its "Extracting NAME" line, until it is known to be extracted.
  char pendingEntry[4200] = {};
  // The volume last asked for, as shown, and why it could not be opened.
  char missingVolume[4096] = {};
  uint32_t missingVolumeError = 0;
  // The volume last refused as not belonging to the set.
  char refusedVolume[4096] = {};
  int outputError = 0;
  bool outputFailed = false;
  int lastPercent = -1;
  uint32_t lastTick = 0;
  uint32_t firstTick = 0;
  bool progressStarted = false;
};
