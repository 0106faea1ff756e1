// Stored extraction benchmark: one large stored entry (CRC check included)
// extracted by the Extractor, beside `cp` of the same data on the same file
// system.  Prints both speeds and the ratio (above 1: faster than cp).
//
//   stored_bench [size in MB, default 512] [work folder, default /tmp]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract/error_state.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Pseudo-random data, written in 1 MB pieces.
bool MakeData(const std::string& path, int64_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::vector<uint32_t> block(1 << 18);
  uint32_t seed = 12345;
  for (int64_t done = 0; done < size;) {
    for (uint32_t& x : block) x = seed = seed * 1664525u + 1013904223u;
    size_t n = size - done < int64_t(block.size() * 4) ? size_t(size - done) : block.size() * 4;
    fwrite(block.data(), 1, n, f);
    done += int64_t(n);
  }
  return fclose(f) == 0;
}

bool MakeArchive(const std::string& data, const std::string& archive, int64_t size) {
  PackOptions options;
  options.method = kPackMethodKindStore;
  PackFileStore store;
  ArchiveWriter writer(options, &store);
  if (!writer.Create(archive.c_str(), nullptr)) return false;
  PackFileInput input;
  if (!input.Open(data.c_str(), nullptr)) return false;
  PackEntry entry;
  entry.name = u"big.bin";
  entry.size = size;
  entry.attributes = 0x20;
  entry.times.modified.year = 2024;
  entry.times.modified.month = 1;
  entry.times.modified.day = 1;
  return writer.AddFile(entry, &input) && writer.Finish();
}

double TimeCp(const std::string& from, const std::string& to) {
  std::string command = "cp '" + from + "' '" + to + "'";
  double t = Now();
  if (system(command.c_str()) != 0) return -1;
  return Now() - t;
}

double TimeExtract(const std::string& archive, const std::string& destination) {
  ExtractOptions options;
  options.fileMasks.Add("*", nullptr);
  options.archiveNames.Add(archive.c_str(), nullptr);
  snprintf(options.destination, sizeof options.destination, "%s", destination.c_str());
  ResetErrorState();
  double t = Now();
  {
    Extractor extractor;
    extractor.ExtractAll(&options);
  }
  double elapsed = Now() - t;
  if (GetErrorCode() != 0) {
    fprintf(stderr, "extraction failed with code %d\n", GetErrorCode());
    return -1;
  }
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t megabytes = argc > 1 ? atoll(argv[1]) : 512;
  std::string work = argc > 2 ? argv[2] : "/tmp";
  work += "/zet_stored_bench_" + std::to_string(getpid());
  std::string mkdir = "mkdir -p '" + work + "/out'";
  if (system(mkdir.c_str()) != 0) return 1;
  const int64_t size = megabytes << 20;
  const std::string data = work + "/data.bin";
  const std::string copy = work + "/copy.bin";
  const std::string archive = work + "/big.zet";
  const std::string out = work + "/out/";

  printf("stored extraction of %lld MB (CRC included) vs cp, same file system (%s)\n",
         static_cast<long long>(megabytes), work.c_str());
  if (!MakeData(data, size) || !MakeArchive(data, archive, size)) {
    fprintf(stderr, "cannot prepare the data\n");
    return 1;
  }

  double bestCp = 1e9, bestExtract = 1e9;
  for (int run = 0; run < 3; run++) {
    unlink(copy.c_str());
    unlink((out + "big.bin").c_str());
    double c = TimeCp(data, copy);
    unlink(copy.c_str());
    double e = TimeExtract(archive, out);
    unlink((out + "big.bin").c_str());
    if (c < 0 || e < 0) return 1;
    if (c < bestCp) bestCp = c;
    if (e < bestExtract) bestExtract = e;
  }
  double mb = double(megabytes);
  printf("  cp          %8.3f s  %8.1f MB/s\n", bestCp, mb / bestCp);
  printf("  extraction  %8.3f s  %8.1f MB/s\n", bestExtract, mb / bestExtract);
  printf("  ratio (cp time / extraction time): %.2fx  (goal 0.5x, stretch 0.9x)\n", bestCp / bestExtract);

  std::string cleanup = "rm -rf '" + work + "'";
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
