// Small helpers the benchmarks share: run a reference tool and keep what it
// prints, read a whole file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
