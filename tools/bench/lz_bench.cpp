// LZ benchmark: packed size and decoding speed of our LZ (method 29) beside
// gzip -9, xz -6 and zstd -19 --long=22 on two corpora built from files of a
// Debian system: text (licenses and documentation) and x86-64 shared
// libraries.  Prints sizes, decoding throughput (MB/s of output, median of
// several runs) and the ratios against each reference in one run.  Our
// decoder runs in this process, the references as processes (their start
// included): the figures follow the decoder alone; decode_bench compares
// whole processes.
//   lz_bench [level...]   (default: the default and the highest level)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <initializer_list>
#include <vector>

#include "base/crc32.h"
#include "tools/bench/bench_io.h"
#include "pack/lz_encoder.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;
const size_t kCorpusSize = 4 << 20;
const int kRuns = 9;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
class SinkIO : public UnpackStream {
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

// One coder under test: ours at some level (packed bytes in memory) or a
// reference tool (packed file and its decoding command).
struct Result {
  std::string name;
  double size = 0;
  Bytes packed;               // ours
  std::string packedFile;     // reference
  std::string unpackCommand;  // reference
  std::vector<double> times;  // one decode per round
  bool ok = true;
};

bool PackReference(Result* r, const std::string& pack, const std::string& unpack, const std::string& file,
                   int index) {
  r->packedFile = file + ".ref" + std::to_string(index);
  if (system((pack + " < " + file + " > " + r->packedFile).c_str()) != 0) return false;
  Bytes p;
  ReadFile(r->packedFile, &p);
  r->size = double(p.size());
  r->unpackCommand = unpack + " < " + r->packedFile + " > /dev/null";
  return r->size > 0;
}

// Times one decode of r.
void DecodeOnce(Result* r, const Bytes& corpus) {
  if (!r->unpackCommand.empty()) {
    double t = Now();
    if (system(r->unpackCommand.c_str()) != 0) r->ok = false;
    r->times.push_back(Now() - t);
    return;
  }
  SinkIO io;
  Unpacker* unpacker = new Unpacker(&io);
  unpacker->InitWindow();
  io.data = r->packed.data();
  io.size = r->packed.size();
  unpacker->destSize = int64_t(corpus.size());
  double t = Now();
  unpacker->Decode(29, false);
  r->times.push_back(Now() - t);
  r->ok = r->ok && io.written == corpus.size() && ~io.crc == Crc32Of(corpus.data(), corpus.size());
  delete unpacker;
}

void Run(const char* title, const Bytes& corpus, const std::vector<int>& levels) {
  printf("\n%s: %zu bytes\n", title, corpus.size());
  if (corpus.empty()) return;
  std::string file = "/tmp/lz_bench_corpus.bin";
  WriteFile(file, corpus);
  std::vector<Result> ours, refs;
  for (int level : levels) {
    Result r;
    r.name = "zet lz level " + std::to_string(level);
    LzEncoder encoder(level);
    double t = Now();
    encoder.Begin(false);
    encoder.Encode(corpus.data(), corpus.size(), true, &r.packed);
    printf("  %s: packed at %.1f MB/s\n", r.name.c_str(), corpus.size() / 1e6 / (Now() - t));
    r.size = double(r.packed.size());
    ours.push_back(r);
  }
  static const char* kReferences[][3] = {
      {"gzip -9", "gzip -9 -c", "gzip -d -c"},
      {"xz -6", "xz -6 -c", "xz -d -c"},
      {"zstd -19 --long=22", "zstd -q -19 --long=22 -c", "zstd -q -d --long=22 -c"},
  };
  for (int i = 0; i < 3; i++) {
    Result r;
    r.name = kReferences[i][0];
    if (PackReference(&r, kReferences[i][1], kReferences[i][2], file, i)) refs.push_back(r);
    else printf("  %s: not available\n", kReferences[i][0]);
  }
  // Rounds interleave all decoders, so that load from elsewhere on the
  // machine falls on all of them alike; ratios are medians of per-round ratios.
  for (int round = 0; round < kRuns; round++) {
    for (Result& r : ours) DecodeOnce(&r, corpus);
    for (Result& r : refs) DecodeOnce(&r, corpus);
  }
  printf("  %-20s %10s %8s %12s\n", "", "packed", "ratio", "decode");
  for (const std::vector<Result>* group : {&ours, &refs})
    for (const Result& r : *group)
      printf("  %-20s %10.0f %7.2f%% %7.1f MB/s%s\n", r.name.c_str(), r.size, 100 * r.size / corpus.size(),
             corpus.size() / 1e6 / Median(r.times), r.ok ? "" : "  (FAILED)");
  printf("  ratios ours/reference (size: below 1 is smaller; decode speed: above 1 is faster)\n");
  for (const Result& o : ours)
    for (const Result& r : refs) {
      std::vector<double> speed;
      for (int i = 0; i < kRuns; i++) speed.push_back(r.times[size_t(i)] / o.times[size_t(i)]);
      printf("    %-16s vs %-20s size %.3f   decode speed %.2f\n", o.name.c_str(), r.name.c_str(),
             o.size / r.size, Median(speed));
    }
  for (const Result& r : refs) remove(r.packedFile.c_str());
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
