// Small helpers the benchmarks share: run a reference tool and keep what it
// prints, read a whole file, time a whole command, build a corpus from the
// system's files.
#pragma once
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

inline std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

inline bool ReadFile(const std::string& name, std::vector<uint8_t>* out) {
  FILE* f = fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out->insert(out->end(), buffer, buffer + n);
  fclose(f);
  return true;
}

// s in single quotes for the shell (the names the benchmarks make hold none).
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

inline double MonotonicNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 0, cpu = 0;
  bool ok = false;
};

// Runs a shell command; wall time, CPU time (user + system) of the shell
// and its children.
inline Timing TimeCommand(const std::string& command) {
  Timing t;
  pid_t pid;
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  double start = MonotonicNow();
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return t;
  int status = 0;
  rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return t;
  t.wall = MonotonicNow() - start;
  t.cpu = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 + double(usage.ru_stime.tv_sec) +
          double(usage.ru_stime.tv_usec) * 1e-6;
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

inline double MedianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Concatenates the listed files (one name a line) up to size bytes into
// out; the bytes written, and in files how many files were read.
inline size_t CollectCorpus(const std::string& listCommand, const std::string& out, size_t size, int* files) {
  std::vector<uint8_t> corpus;
  std::string names = Capture(listCommand);
  *files = 0;
  for (size_t at = 0; at < names.size() && corpus.size() < size;) {
    size_t end = names.find('\n', at);
    if (end == std::string::npos) end = names.size();
    if (ReadFile(names.substr(at, end - at), &corpus)) (*files)++;
    at = end + 1;
  }
  if (corpus.size() > size) corpus.resize(size);
  FILE* f = fopen(out.c_str(), "wb");
  if (f == nullptr) return 0;
  size_t written = fwrite(corpus.data(), 1, corpus.size(), f);
  return fclose(f) == 0 ? written : 0;
}

// The two corpora of the whole-process benchmarks: text (the files of
// /usr/share/common-licenses and the plain files of /usr/share/doc) and
// x86-64 code (the ELF files over 100 KB in /usr/bin and
// /usr/lib/x86_64-linux-gnu), each in name order.
const char* const kTextCorpusList =
    "(find /usr/share/common-licenses -type f; find /usr/share/doc -type f ! -name '*.gz' ! -name '*.png' "
    "! -name '*.jpg' ! -name '*.pdf' -size +2k) 2>/dev/null | LC_ALL=C sort";
const char* const kCodeCorpusList =
    "find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +100k 2>/dev/null | LC_ALL=C sort | "
    "while read -r f; do [ \"$(head -c 4 \"$f\" | od -An -tx1 | tr -d ' ')\" = 7f454c46 ] && echo \"$f\"; done";

// The zetpack built beside this program, or "" (after saying so on stderr)
// when there is none.
inline std::string ZetpackBesideThisProgram(const char* program) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  std::string zetpack = std::string(self).substr(0, std::string(self).rfind('/')) + "/zetpack";
  if (access(zetpack.c_str(), X_OK) != 0) {
    fprintf(stderr, "%s: %s not found\n", program, zetpack.c_str());
    return "";
  }
  return zetpack;
}
