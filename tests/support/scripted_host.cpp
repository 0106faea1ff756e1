// The scripted test host.
#include "scripted_host.h"
#include <cstdio>
#include <cstring>

// Captures whichever host is current before installing this one, so the destructor can put exactly
// that host back.
ScriptedHost::ScriptedHost() : previous(GetHost()) {
  dialogState = 0;
  SetHost(this);
}

ScriptedHost::~ScriptedHost() { SetHost(previous); }

namespace {
void Echo(bool echo, const std::string& line) {
  if (echo) fprintf(stderr, "%s\n", line.c_str());
}
}  // namespace

void ScriptedHost::LogLine(const char* text) {
  logLines.push_back(text);
  all.push_back(std::string("log: ") + text);
  Echo(echo, all.back());
}

void ScriptedHost::LogMessage(const char* text) {
  messages.push_back(text);
  all.push_back(std::string("msg: ") + text);
  Echo(echo, all.back());
}

void ScriptedHost::LogErrorLine(const char* text) {
  errorCount++;
  // A null text still counts in errorCount but is left out of errorLines and all.
  if (text == nullptr) return;
  errorLines.push_back(text);
  all.push_back(std::string("error: ") + text);
  Echo(echo, all.back());
}

void ScriptedHost::ReportError(const char* text) { LogErrorLine(text); }

bool ScriptedHost::NotifyEntry(const char* name, bool skipping) {
  entries.push_back(std::string(skipping ? "s " : "x ") + name);
  all.push_back(std::string("entry: ") + (skipping ? "s " : "x ") + name);
  // Every entry pumps once, so cancelAtPump can cancel at a chosen entry; with stopAfterEntries 2
  // the second notification returns false.
  PumpOneMessage();
  if (stopAfterEntries >= 0 && int(entries.size()) >= stopAfterEntries) return false;
  return dialogState == 0;
}

void ScriptedHost::ReportProgress(int64_t total, int64_t done) { progress.emplace_back(total, done); }

bool ScriptedHost::AskPassword(const char*, char* password) {
  passwordAsks++;
  // The buffer is cleared even when the queue is empty; at most 127 characters are copied, then a
  // terminator. A queued "" is consumed and answers false.
  password[0] = 0;
  if (passwords.empty()) return false;
  std::string answer = passwords.front();
  passwords.pop_front();
  strncpy(password, answer.c_str(), 127);
  password[127] = 0;
  return !answer.empty();
}

bool ScriptedHost::AskNextVolume(char* volumeName) {
  volumeAsks++;
  if (volumes.empty()) return false;
  std::string answer = volumes.front();
  volumes.pop_front();
  // A queued "" is consumed, leaves volumeName untouched and answers false.
  if (answer.empty()) return false;
  strncpy(volumeName, answer.c_str(), 1023);
  volumeName[1023] = 0;
  return true;
}

void ScriptedHost::AskReplace(char* answer, char* name, uint32_t, uint32_t) {
  replaceAsks++;
  if (replaces.empty()) {
    *answer = 'q';
    return;
  }
  Replace r = replaces.front();
  replaces.pop_front();
  *answer = r.answer;
  // Only an 'r' answer rewrites the name; other answers leave it as given.
  if (r.answer == 'r') {
    strncpy(name, r.newName.c_str(), 1023);
    name[1023] = 0;
  }
}

void ScriptedHost::PumpOneMessage() {
  pumpCount++;
  // From the Nth pump on, every later pump sets dialogState again.
  if (cancelAtPump >= 0 && pumpCount >= cancelAtPump) dialogState = cancelState;
}

void ScriptedHost::FinishAfterFatalError() {
  finishCount++;
  Echo(echo, "finish after fatal error");
}

bool ScriptedHost::HasError(const std::string& text) const {
  for (const std::string& line : errorLines)
    if (line == text) return true;
  return false;
}

bool ScriptedHost::HasErrorContaining(const std::string& part) const {
  for (const std::string& line : errorLines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}
