// Stored extraction benchmark: one large stored entry (CRC check included)
// extracted by the Extractor, beside `cp` of the same data on the same file
// system.  Prints both speeds and the ratio (above 1: faster than cp).
//
//   stored_bench [size in MB, default 512] [work folder, default /tmp]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error_state.h"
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

// Processor time (user + system) of this process or of its waited-for
// children: on a loaded machine it shows the work done, which wall time
// mixes with waiting for the processor.
double ProcessorTime(int who) {
  struct rusage usage;
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = -1;
  double processor = -1;
};

Timing TimeCp(const std::string& from, const std::string& to) {
  std::string command = "cp '" + from + "' '" + to + "'";
  Timing timing;
  double c = ProcessorTime(RUSAGE_CHILDREN);
  double t = Now();
  if (system(command.c_str()) != 0) return timing;
  timing.wall = Now() - t;
  timing.processor = ProcessorTime(RUSAGE_CHILDREN) - c;
  return timing;
}

Timing TimeExtract(const std::string& archive, const std::string& destination) {
  ExtractOptions options;
  options.fileMasks.Add("*", nullptr);
  options.archiveNames.Add(archive.c_str(), nullptr);
  snprintf(options.destination, sizeof options.destination, "%s", destination.c_str());
  ResetErrorState();
  Timing timing;
  double c = ProcessorTime(RUSAGE_SELF);
  double t = Now();
  {
    Extractor extractor;
    extractor.ExtractAll(&options);
  }
  double wall = Now() - t;
  double processor = ProcessorTime(RUSAGE_SELF) - c;
  if (GetErrorCode() != 0) {
    fprintf(stderr, "extraction failed with code %d\n", GetErrorCode());
    return timing;
  }
  timing.wall = wall;
  timing.processor = processor;
  return timing;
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

  Timing bestCp, bestExtract;
  bestCp.wall = bestCp.processor = bestExtract.wall = bestExtract.processor = 1e9;
  for (int run = 0; run < 3; run++) {
    unlink(copy.c_str());
    unlink((out + "big.bin").c_str());
    Timing c = TimeCp(data, copy);
    unlink(copy.c_str());
    Timing e = TimeExtract(archive, out);
    unlink((out + "big.bin").c_str());
    if (c.wall < 0 || e.wall < 0) return 1;
    if (c.wall < bestCp.wall) bestCp.wall = c.wall;
    if (c.processor < bestCp.processor) bestCp.processor = c.processor;
    if (e.wall < bestExtract.wall) bestExtract.wall = e.wall;
    if (e.processor < bestExtract.processor) bestExtract.processor = e.processor;
  }
  double mb = double(megabytes);
  printf("                 wall time             processor time (user + system)\n");
  printf("  cp          %7.3f s %7.1f MB/s   %7.3f s %7.1f MB/s\n", bestCp.wall, mb / bestCp.wall,
         bestCp.processor, mb / bestCp.processor);
  printf("  extraction  %7.3f s %7.1f MB/s   %7.3f s %7.1f MB/s\n", bestExtract.wall, mb / bestExtract.wall,
         bestExtract.processor, mb / bestExtract.processor);
  printf("  ratio (cp / extraction): wall %.2fx, processor %.2fx  (goal 0.5x, stretch 0.9x)\n",
         bestCp.wall / bestExtract.wall, bestCp.processor / bestExtract.processor);
  printf("summary|stored extraction, %lld MB|%.0f MB/s|cp %.0f MB/s|%.2fx|%.2fx\n",
         static_cast<long long>(megabytes), mb / bestExtract.wall, mb / bestCp.wall, bestCp.wall / bestExtract.wall,
         bestCp.processor / bestExtract.processor);

  std::string cleanup = "rm -rf '" + work + "'";
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
