// The host of the fuzz targets: shows nothing, answers every prompt with
// "no" (no password, no next volume, keep the existing file), and turns the
// fatal exit into an abort with a message, so that both the fuzzer and the
// corpus replay report damaged input that reaches it as a crash instead of
// a quiet end of the process.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "base/host.h"

class FuzzHost : public Host {
 public:
  FuzzHost() {
    previous = GetHost();
    SetHost(this);
    dialogState = 0;
  }
  ~FuzzHost() override { SetHost(previous); }
  void LogLine(const char*) override {}
  void LogMessage(const char*) override {}
  void LogErrorLine(const char*) override {}
  void ReportError(const char*) override {}
  bool NotifyEntry(const char*, bool) override { return true; }
  void ReportProgress(int64_t, int64_t) override {}
  bool AskPassword(const char*, char* password) override {
    password[0] = 0;
    return false;
  }
  bool AskNextVolume(char*) override { return false; }
  void AskReplace(char* answer, char*, uint32_t, uint32_t) override { *answer = 'n'; }
  void PumpOneMessage() override {}
  void FinishAfterFatalError() override {
    std::fprintf(stderr, "fuzz: the input reached the fatal exit\n");
    std::abort();
  }

 private:
  Host* previous;
};
