// Filter benchmark: what the standard filters buy on an x86-64 corpus
// (shared libraries of this system) and on 16-bit sound, and what they
// cost the decoder.  Packs each corpus with the writer's LZ method with
// filters chosen automatically and without, decodes both several times,
// and prints packed sizes, decoding throughput (MB/s of output, median of
// the runs) and the ratios, beside xz -6 as a reference point.
//   filter_bench [corpus megabytes]   (default 6)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "tools/bench/bench_io.h"
#include "pack/pack_method.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;
const int kRuns = 5;

double Cpu() { return double(clock()) / CLOCKS_PER_SEC; }

// Shared libraries, largest first below 3 MB each, up to size bytes.
Bytes X86Corpus(size_t size) {
  Bytes corpus;
  std::string list = Capture(
      "find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -size -3M -size +200k 2>/dev/null | sort");
  size_t at = 0;
  while (at < list.size() && corpus.size() < size) {
    size_t eol = list.find('\n', at);
    if (eol == std::string::npos) eol = list.size();
    std::string name = list.substr(at, eol - at);
    at = eol + 1;
    Bytes file;
    if (!name.empty() && ReadFile(name, &file)) corpus.insert(corpus.end(), file.begin(), file.end());
  }
  if (corpus.size() > size) corpus.resize(size);
  return corpus;
}

// 16-bit stereo: two tones with a little noise.
Bytes SoundCorpus(size_t size) {
  Bytes b(size & ~size_t(3));
  uint32_t r = 1;
  for (size_t i = 0; i + 4 <= b.size(); i += 4) {
    r = r * 1103515245u + 12345u;
    double t = double(i / 4);
    int16_t left = int16_t(9000 * std::sin(t / 23.0) + 3000 * std::sin(t / 7.1) + int((r >> 8) % 200));
    int16_t right = int16_t(7000 * std::sin(t / 41.0 + 1) + int((r >> 16) % 200));
    memcpy(&b[i], &left, 2);
    memcpy(&b[i + 2], &right, 2);
  }
  return b;
}

struct Collect : PackSink {
  Bytes bytes;
  bool Put(const uint8_t* data, int64_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
};

Bytes Pack(const Bytes& data, bool filters) {
  PackMethod* method = PackCreateMethod(kPackMethodKindLz, filters);
  Collect sink;
  method->Begin(false, int64_t(data.size()), &sink);
  const size_t kPiece = 1 << 20;  // the writer's reads come in pieces too
  for (size_t at = 0; at < data.size(); at += kPiece)
    method->Feed(data.data() + at, int64_t(std::min(kPiece, data.size() - at)));
  method->End();
  delete method;
  return sink.bytes;
}

struct MemoryIO : UnpackStream {
  const Bytes* in = nullptr;
  size_t pos = 0;
  uint8_t* out = nullptr;
  size_t outPos = 0;
  uint32_t unpackedCrc = 0xFFFFFFFFu;
  int ReadPacked(uint8_t* destination, int count) override {
    size_t n = std::min(size_t(count), in->size() - pos);
    memcpy(destination, in->data() + pos, n);
    pos += n;
    return int(n);
  }
  void WriteUnpacked(const uint8_t* data, uint32_t size) override {
    memcpy(out + outPos, data, size);
    outPos += size;
    unpackedCrc = Crc32Update(unpackedCrc, data, size);
  }
};

// Median MB/s of output over kRuns decodes (processor time); false when
// the output differs from the original.
bool Decode(const Bytes& packed, const Bytes& original, double* mbps) {
  std::vector<double> speeds;
  Bytes out(original.size() + 65536);
  for (int run = 0; run < kRuns; run++) {
    MemoryIO io;
    io.in = &packed;
    io.out = out.data();
    Unpacker unpacker(&io);
    unpacker.InitWindow();
    unpacker.destSize = int64_t(original.size());
    double start = Cpu();
    unpacker.Decode(29, false);
    double seconds = Cpu() - start;
    if (io.outPos != original.size() || memcmp(out.data(), original.data(), original.size()) != 0) return false;
    speeds.push_back(double(original.size()) / 1e6 / std::max(seconds, 1e-6));
  }
  std::sort(speeds.begin(), speeds.end());
  *mbps = speeds[speeds.size() / 2];
  return true;
}

// xz -6: packed size and decoding MB/s (processor time of the child).
bool Xz(const Bytes& data, size_t* size, double* mbps) {
  const char* raw = "/tmp/filter_bench.raw";
  FILE* f = fopen(raw, "wb");
  if (f == nullptr) return false;
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  if (system("xz -6 -k -f -T1 /tmp/filter_bench.raw 2>/dev/null") != 0) return false;
  Bytes packed;
  if (!ReadFile("/tmp/filter_bench.raw.xz", &packed)) return false;
  *size = packed.size();
  std::vector<double> speeds;
  for (int run = 0; run < kRuns; run++) {
    std::string t = Capture("bash -c 'TIMEFORMAT=%U+%S; { time xz -d -c /tmp/filter_bench.raw.xz > /dev/null; } 2>&1'");
    double user = 0, sys = 0;
    if (sscanf(t.c_str(), "%lf+%lf", &user, &sys) != 2) return false;
    speeds.push_back(double(data.size()) / 1e6 / std::max(user + sys, 1e-3));
  }
  std::sort(speeds.begin(), speeds.end());
  *mbps = speeds[speeds.size() / 2];
  remove(raw);
  remove("/tmp/filter_bench.raw.xz");
  return true;
}

void Run(const char* name, const Bytes& corpus) {
  if (corpus.empty()) {
    printf("%s: no corpus\n", name);
    return;
  }
  Bytes plain = Pack(corpus, false);
  Bytes filtered = Pack(corpus, true);
  double plainSpeed = 0, filteredSpeed = 0;
  bool ok = Decode(plain, corpus, &plainSpeed) && Decode(filtered, corpus, &filteredSpeed);
  printf("%s corpus: %zu bytes\n", name, corpus.size());
  if (!ok) {
    printf("  ROUND TRIP FAILED\n");
    return;
  }
  printf("  --filters none : %9zu bytes  decode %7.1f MB/s\n", plain.size(), plainSpeed);
  printf("  --filters auto : %9zu bytes  decode %7.1f MB/s\n", filtered.size(), filteredSpeed);
  printf("  auto / none    : size %.3f (%.1f%% smaller), decode speed %.2f\n",
         double(filtered.size()) / double(plain.size()),
         100.0 * (1.0 - double(filtered.size()) / double(plain.size())), filteredSpeed / plainSpeed);
  size_t xzSize;
  double xzSpeed;
  if (Xz(corpus, &xzSize, &xzSpeed))
    printf("  xz -6          : %9zu bytes  decode %7.1f MB/s  (auto / xz: size %.3f, speed %.2f)\n", xzSize, xzSpeed,
           double(filtered.size()) / double(xzSize), filteredSpeed / xzSpeed);
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? size_t(atoi(argv[1])) : 6;
  if (megabytes == 0) megabytes = 6;
  Run("x86-64 shared libraries", X86Corpus(megabytes << 20));
  Run("16-bit stereo sound", SoundCorpus(megabytes << 20));
  return 0;
}
