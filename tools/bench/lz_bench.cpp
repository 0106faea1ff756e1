// LZ benchmark: packed size and decoding speed of our LZ (method 29) beside
// gzip -9, xz -6 and zstd -19 --long=22 on two corpora built from files of a
// Debian system: text (licenses and documentation) and x86-64 shared
// libraries.  Prints sizes, decoding throughput (MB/s of output, median of
// several runs) and the ratios against each reference in one run.
//   lz_bench [level...]   (default: the default and the highest level)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "pack/lz_encoder.h"
#include "unpack/unpack_io.h"
#include "unpack/unpacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;
const size_t kCorpusSize = 4 << 20;
const int kRuns = 9;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool ReadFile(const std::string& name, Bytes* out) {
  FILE* f = fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out->insert(out->end(), buffer, buffer + n);
  fclose(f);
  return true;
}

bool WriteFile(const std::string& name, const Bytes& data) {
  FILE* f = fopen(name.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

// Concatenates the listed files (one name a line) up to kCorpusSize bytes.
Bytes Collect(const std::string& listCommand) {
  Bytes corpus;
  std::string names = Capture(listCommand);
  size_t at = 0;
  while (at < names.size() && corpus.size() < kCorpusSize) {
    size_t end = names.find('\n', at);
    if (end == std::string::npos) end = names.size();
    ReadFile(names.substr(at, end - at), &corpus);
    at = end + 1;
  }
  if (corpus.size() > kCorpusSize) corpus.resize(kCorpusSize);
  return corpus;
}

// Counts and checksums the decoder's output, as extraction does.
class SinkIO : public UnpackIO {
 public:
  int ReadPacked(uint8_t* destination, int count) override {
    size_t n = std::min(size_t(count), size - pos);
    memcpy(destination, data + pos, n);
    pos += n;
    return int(n);
  }
  void WriteUnpacked(const uint8_t* bytes, uint32_t n) override {
    crc = Crc32Update(crc, bytes, n);
    written += n;
  }
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
  uint32_t crc = 0xFFFFFFFFu;
  uint64_t written = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Result {
  const char* name;
  double size = 0;
  double speed = 0;  // MB/s of output
};

// Size and decoding speed of an external tool.
Result Reference(const char* name, const std::string& pack, const std::string& unpack,
                 const std::string& file, size_t original) {
  Result r{name};
  std::string packed = file + ".ref";
  if (system((pack + " < " + file + " > " + packed).c_str()) != 0) return r;
  Bytes p;
  ReadFile(packed, &p);
  r.size = double(p.size());
  std::vector<double> times;
  for (int i = 0; i < kRuns; i++) {
    double t = Now();
    if (system((unpack + " < " + packed + " > /dev/null").c_str()) != 0) return Result{name};
    times.push_back(Now() - t);
  }
  r.speed = double(original) / 1e6 / Median(times);
  remove(packed.c_str());
  return r;
}

// Packs and decodes with our LZ at one level; false when the round trip fails.
bool Ours(const Bytes& corpus, int level, Result* r, double* packTime) {
  LzEncoder encoder(level);
  Bytes packed;
  double t = Now();
  encoder.Begin(false);
  encoder.Encode(corpus.data(), corpus.size(), true, &packed);
  *packTime = Now() - t;
  r->size = double(packed.size());
  std::vector<double> times;
  bool ok = true;
  for (int i = 0; i < kRuns; i++) {
    SinkIO io;
    Unpacker* unpacker = new Unpacker(&io);
    unpacker->InitWindow();
    io.data = packed.data();
    io.size = packed.size();
    unpacker->destSize = int64_t(corpus.size());
    t = Now();
    unpacker->Decode(29, false);
    times.push_back(Now() - t);
    ok = ok && io.written == corpus.size() && ~io.crc == Crc32Of(corpus.data(), corpus.size());
    delete unpacker;
  }
  r->speed = double(corpus.size()) / 1e6 / Median(times);
  return ok;
}

void Run(const char* title, const Bytes& corpus, const std::vector<int>& levels) {
  printf("\n%s: %zu bytes\n", title, corpus.size());
  if (corpus.empty()) return;
  std::string file = "/tmp/lz_bench_corpus.bin";
  WriteFile(file, corpus);
  std::vector<Result> ours;
  static char names[8][32];
  for (size_t i = 0; i < levels.size() && i < 8; i++) {
    snprintf(names[i], sizeof(names[i]), "zet lz level %d", levels[i]);
    Result r{names[i]};
    double packTime = 0;
    bool ok = Ours(corpus, levels[i], &r, &packTime);
    printf("  %s: packed at %.1f MB/s, round trip %s\n", names[i], corpus.size() / 1e6 / packTime,
           ok ? "ok" : "FAILED");
    ours.push_back(r);
  }
  std::vector<Result> refs = {
      Reference("gzip -9", "gzip -9 -c", "gzip -d -c", file, corpus.size()),
      Reference("xz -6", "xz -6 -c", "xz -d -c", file, corpus.size()),
      Reference("zstd -19 --long=22", "zstd -q -19 --long=22 -c", "zstd -q -d --long=22 -c", file,
                corpus.size()),
  };
  printf("  %-20s %10s %8s %12s\n", "", "packed", "ratio", "decode");
  for (const Result& r : ours)
    printf("  %-20s %10.0f %7.2f%% %7.1f MB/s\n", r.name, r.size, 100 * r.size / corpus.size(), r.speed);
  for (const Result& r : refs) {
    if (r.size == 0) {
      printf("  %-20s (not available)\n", r.name);
      continue;
    }
    printf("  %-20s %10.0f %7.2f%% %7.1f MB/s\n", r.name, r.size, 100 * r.size / corpus.size(), r.speed);
  }
  printf("  ratios ours/reference (size: below 1 is smaller; decode speed: above 1 is faster)\n");
  for (const Result& o : ours)
    for (const Result& r : refs)
      if (r.size != 0)
        printf("    %-16s vs %-20s size %.3f   decode speed %.2f\n", o.name, r.name, o.size / r.size,
               o.speed / r.speed);
  remove(file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  BuildCrc32Table();
  std::vector<int> levels;
  for (int i = 1; i < argc; i++) levels.push_back(atoi(argv[i]));
  if (levels.empty()) levels = {LzEncoder::kDefaultLevel, LzEncoder::kMaxLevel};
  Bytes text = Collect(
      "(find /usr/share/common-licenses -type f; find /usr/share/doc -type f ! -name '*.gz' "
      "! -name '*.png' ! -name '*.jpg' ! -name '*.pdf' -size +2k) 2>/dev/null | sort");
  Bytes libraries = Collect(
      "(ls /usr/lib/x86_64-linux-gnu/libc.so.6 /usr/lib/x86_64-linux-gnu/libstdc++.so.6 "
      "/usr/lib/x86_64-linux-gnu/libm.so.6; find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f "
      "-name 'lib*.so*' -size +100k | sort) 2>/dev/null | xargs -n1 readlink -f");
  printf("LZ benchmark (decoder memory: window %u KB + decoder object %zu KB)\n", Unpacker::kWindowSize / 1024,
         sizeof(Unpacker) / 1024);
  Run("text (/usr/share/common-licenses, /usr/share/doc)", text, levels);
  Run("x86-64 shared libraries (/usr/lib/x86_64-linux-gnu)", libraries, levels);
  return 0;
}
