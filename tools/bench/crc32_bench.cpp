// CRC-32 benchmark: Crc32Update (folding where the processor allows it), its
// table path alone, the byte-at-a-time rule, and python3's zlib.crc32 (an
// opaque reference), on the same data.
// Prints the speeds and the ratios (above 1: faster than the reference).
//
//   crc32_bench [size in MB, default 256]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/crc32.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// MB/s of python3's zlib.crc32 over size MB of data in memory, or 0 when
// python3 is not there.  Best of three.
double PythonSpeed(int megabytes) {
  std::string command =
      "python3 -c 'import os,time,zlib\n"
      "d=os.urandom(" + std::to_string(megabytes) + "<<20)\n"
      "b=min((lambda t:(zlib.crc32(d),time.perf_counter()-t)[1])(time.perf_counter()) for _ in range(3))\n"
      "print(" + std::to_string(megabytes) + "/b)' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  double speed = 0;
  if (fscanf(pipe, "%lf", &speed) != 1) speed = 0;
  pclose(pipe);
  return speed;
}

}  // namespace

int main(int argc, char** argv) {
  int megabytes = argc > 1 ? atoi(argv[1]) : 256;
  if (megabytes <= 0) megabytes = 256;
  std::vector<uint8_t> data(size_t(megabytes) << 20);
  uint32_t seed = 1;
  for (uint8_t& b : data) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);

  // Best of three for each; the register is printed so the work is kept.
  double fast = 1e30, table = 1e30, bytewise = 1e30;
  uint32_t crcFast = 0, crcTable = 0, crcBytes = 0;
  for (int round = 0; round < 3; round++) {
    double t = Now();
    crcFast = ~Crc32Update(0xFFFFFFFFu, data.data(), data.size());
    fast = std::min(fast, Now() - t);
    Crc32AllowFolding(false);
    t = Now();
    crcTable = ~Crc32Update(0xFFFFFFFFu, data.data(), data.size());
    table = std::min(table, Now() - t);
    Crc32AllowFolding(true);
    t = Now();
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : data) c = Crc32Table[(c ^ b) & 0xFF] ^ (c >> 8);
    crcBytes = ~c;
    bytewise = std::min(bytewise, Now() - t);
  }
  double fastSpeed = megabytes / fast, tableSpeed = megabytes / table, byteSpeed = megabytes / bytewise;
  double python = PythonSpeed(megabytes);
  bool same = crcFast == crcBytes && crcTable == crcBytes;
  printf("crc32 over %d MB (crc %08x, byte rule %08x%s)\n", megabytes, crcFast, crcBytes, same ? "" : " MISMATCH");
  printf("  Crc32Update       %8.0f MB/s\n", fastSpeed);
  printf("  table path        %8.0f MB/s   ratio %.2f\n", tableSpeed, fastSpeed / tableSpeed);
  printf("  byte at a time    %8.0f MB/s   ratio %.2f\n", byteSpeed, fastSpeed / byteSpeed);
  if (python > 0)
    printf("  python3 zlib      %8.0f MB/s   ratio %.2f\n", python, fastSpeed / python);
  else
    printf("  python3 zlib      not available\n");
  return same ? 0 : 1;
}
