// A host for tests: records every line it is given and answers prompts from
// queued answers.  Install it with ScriptedHost::Install (the previous host
// comes back when it is destroyed).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include "base/host.h"

class ScriptedHost : public Host {
 public:
  ScriptedHost();  // installs itself and resets dialogState to 0
  ~ScriptedHost() override;

  // What was recorded, in order per kind.
  std::vector<std::string> logLines;      // LogLine
  std::vector<std::string> messages;      // LogMessage
  std::vector<std::string> errorLines;    // LogErrorLine and ReportError (non-null texts)
  std::vector<std::string> entries;       // NotifyEntry: "x name" or "s name" (skipping)
  std::vector<std::pair<int64_t, int64_t>> progress;  // ReportProgress (total, done)
  int errorCount = 0;                      // LogErrorLine calls, null text included
  int pumpCount = 0;
  int finishCount = 0;
  int passwordAsks = 0, volumeAsks = 0, replaceAsks = 0;

  // Answers.  An empty queue answers "no": AskPassword false, AskNextVolume
  // false, AskReplace 'q'.  A password answer of "" means Cancel.
  std::deque<std::string> passwords;
  // A volume answer: the (possibly changed) name, or "" for Cancel.
  std::deque<std::string> volumes;
  // A replace answer: the answer character and, for 'r', the new name.
  struct Replace {
    char answer;
    std::string newName;
  };
  std::deque<Replace> replaces;
  // When set, NotifyEntry returns false once this many entries were notified.
  int stopAfterEntries = -1;
  // When set, dialogState becomes this value at the Nth PumpOneMessage.
  int cancelAtPump = -1;
  int cancelState = 1;
  // When set, every recorded line is also written to stderr (death tests
  // match the child's stderr).
  bool echo = false;

  // Every recorded line of every kind, in order, with a kind prefix
  // ("log: ", "msg: ", "error: ", "entry: "), for whole-run comparisons.
  std::vector<std::string> all;
  bool HasError(const std::string& text) const;  // exact error line
  bool HasErrorContaining(const std::string& part) const;

  void LogLine(const char* text) override;
  void LogMessage(const char* text) override;
  void LogErrorLine(const char* text) override;
  void ReportError(const char* text) override;
  bool NotifyEntry(const char* name, bool skipping) override;
  void ReportProgress(int64_t total, int64_t done) override;
  bool AskPassword(const char* shownName, char* password) override;
  bool AskNextVolume(char* volumeName) override;
  void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) override;
  void PumpOneMessage() override;
  void FinishAfterFatalError() override;

 private:
  Host* previous;
};
