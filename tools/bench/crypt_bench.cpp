// Encryption benchmark: key derivation against the same derivation written
// with Python's hashlib, and AES-128-CBC decryption (table code and AES-NI)
// against the openssl command.  Prints the figures and ratios in one run;
// a ratio above 1 means this code is faster.  All three sides are timed in
// processor time of their own process (openssl speed's default, Python's
// process_time), so other work on a shared machine does not skew the ratios.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"

namespace {

// Processor time used by this process, in seconds.
double Now() { return double(clock()) / CLOCKS_PER_SEC; }

// Runs a command and returns its whole standard output ("" on failure).
std::vector<char> Capture(const char* command) {
  std::vector<char> out;
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
  pclose(pipe);
  out.push_back(0);
  return out;
}

void Hex(const uint8_t* data, int n, char* out) {
  for (int i = 0; i < n; i++) snprintf(out + 2 * i, 3, "%02x", data[i]);
}

// The same 262144-round derivation in Python; prints seconds and key+iv hex.
const char kPythonDerivation[] =
    "python3 -c '\n"
    "import hashlib, time\n"
    "raw = \"benchmark\".encode(\"utf-16-le\") + bytes(range(1, 9))\n"
    "best = 1e9\n"
    "for run in range(3):\n"
    "    t = time.process_time()\n"
    "    h = hashlib.sha1(); iv = bytearray()\n"
    "    for i in range(0x40000):\n"
    "        h.update(raw); h.update(bytes((i & 255, (i >> 8) & 255, i >> 16)))\n"
    "        if i % 0x4000 == 0: iv.append(h.copy().digest()[19])\n"
    "    d = h.digest()\n"
    "    key = b\"\".join(d[4 * k:4 * k + 4][::-1] for k in range(4))\n"
    "    best = min(best, time.process_time() - t)\n"
    "print(best, (key + bytes(iv)).hex())\n"
    "' 2>/dev/null";

// Best of five derivations, in seconds; key and vector hex into ours.
double TimeDerivation(char ours[65]) {
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key[16], iv[16];
  double best = 1e9;
  for (int run = 0; run < 5; run++) {
    const double t = Now();
    DeriveKeyAndIv("benchmark", salt, false, key, iv);
    const double elapsed = Now() - t;
    if (elapsed < best) best = elapsed;
  }
  Hex(key, 16, ours);
  Hex(iv, 16, ours + 32);
  return best;
}

void BenchDerivation() {
  char ours[65];
  char portable[65];
  const bool saved = Sha1UseHardware(false);
  const double portableBest = TimeDerivation(portable);
  Sha1UseHardware(saved);
  const double best = Sha1HardwareAvailable() ? TimeDerivation(ours) : portableBest;
  if (!Sha1HardwareAvailable()) memcpy(ours, portable, sizeof(ours));

  std::vector<char> py = Capture(kPythonDerivation);
  double pySeconds = 0;
  char pyHex[80] = {};
  if (py.empty() || sscanf(py.data(), "%lf %70s", &pySeconds, pyHex) != 2) {
    printf("key derivation: %.1f ms (python3 hashlib unavailable)\n", best * 1e3);
    return;
  }
  const bool match = strcmp(ours, pyHex) == 0 && strcmp(portable, pyHex) == 0;
  printf("key derivation, portable SHA-1: %6.1f ms, python3 hashlib %6.1f ms, ratio %.2fx faster%s\n",
         portableBest * 1e3, pySeconds * 1e3, pySeconds / portableBest, match ? "" : "  [KEY MISMATCH]");
  if (Sha1HardwareAvailable()) {
    printf("key derivation, SHA-NI:         %6.1f ms, python3 hashlib %6.1f ms, ratio %.2fx faster\n", best * 1e3,
           pySeconds * 1e3, pySeconds / best);
  }
}

// Decryption throughput in MB/s (10^6 bytes) over a 16 KB buffer, the block
// size whose figure openssl reports below.
double DecryptThroughput() {
  const uint8_t key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                           0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  const uint8_t iv[16] = {};
  std::vector<uint8_t> buffer(16384);
  for (size_t i = 0; i < buffer.size(); i++) buffer[i] = uint8_t(i * 31);
  AesDecryptor aes;
  AesInit(&aes, kAesDecrypt, key, iv);
  double best = 0;
  for (int run = 0; run < 3; run++) {
    int64_t bytes = 0;
    const double start = Now();
    double elapsed = 0;
    do {
      for (int k = 0; k < 64; k++) bytes += AesDecryptInPlace(&aes, buffer.data(), int64_t(buffer.size()));
      elapsed = Now() - start;
    } while (elapsed < 0.4);
    const double rate = double(bytes) / elapsed / 1e6;
    if (rate > best) best = rate;
  }
  return best;
}

// openssl speed's 16384-byte figure for aes-128-cbc decryption, in MB/s.
double OpensslThroughput(const char* environment) {
  char command[512];
  snprintf(command, sizeof(command),
           "%s openssl speed -evp aes-128-cbc -decrypt -seconds 2 -bytes 16384 2>/dev/null | tail -1", environment);
  std::vector<char> out = Capture(command);
  if (out.empty()) return 0;
  const char* p = strstr(out.data(), "AES-128-CBC");
  if (p == nullptr) return 0;
  double kilobytes = 0;
  if (sscanf(p + strlen("AES-128-CBC"), "%lfk", &kilobytes) != 1) return 0;
  return kilobytes / 1e3;
}

void Report(const char* name, double ours, double theirs) {
  if (theirs > 0) {
    printf("%-28s %9.1f MB/s, openssl %9.1f MB/s, ratio %.2fx\n", name, ours, theirs, ours / theirs);
  } else {
    printf("%-28s %9.1f MB/s (openssl unavailable)\n", name, ours);
  }
}

}  // namespace

int main() {
  BenchDerivation();

  const bool saved = AesUseHardware(false);
  const double table = DecryptThroughput();
  // Masks AES-NI, SSSE3 and PCLMULQDQ so openssl runs its table code too.
  Report("aes-128-cbc decrypt, tables", table, OpensslThroughput("OPENSSL_ia32cap=~0x200020200000000"));
  if (AesHardwareAvailable()) {
    AesUseHardware(true);
    Report("aes-128-cbc decrypt, AES-NI", DecryptThroughput(), OpensslThroughput(""));
  } else {
    printf("aes-128-cbc decrypt, AES-NI: not available on this processor\n");
  }
  AesUseHardware(saved);
  return 0;
}
