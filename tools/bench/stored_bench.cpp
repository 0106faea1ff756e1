// Stored extraction benchmark: `zetpack x` of one large stored entry (CRC
// check included) beside `cp` of the same data on the same file system,
// both whole processes, in turn.  Each run starts after a sync, so that
// neither pays for writing back what the one before left in the cache.
// Prints the median speeds and the median of the per-pair ratios (above 1:
// faster than cp).
//
//   stored_bench [size in MB, default 512] [work folder, default /tmp]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "tools/bench/bench_io.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  int64_t megabytes = argc > 1 ? atoll(argv[1]) : 512;
  std::string work = argc > 2 ? argv[2] : "/tmp";
  const std::string zetpack = ZetpackBesideThisProgram(argv[0]);
  if (zetpack.empty()) return 1;
  work += "/zet_stored_bench_" + std::to_string(getpid());
  if (system(("mkdir -p " + Quote(work)).c_str()) != 0) return 1;
  const int64_t size = megabytes << 20;
  const std::string data = work + "/data.bin";
  const std::string copy = work + "/copy.bin";
  const std::string archive = work + "/big.zet";
  const std::string out = work + "/out";

  printf("stored extraction of %lld MB (CRC included) vs cp, same file system (%s), whole processes\n",
         static_cast<long long>(megabytes), work.c_str());
  if (!MakeData(data, size) || !MakeArchive(data, archive, size)) {
    fprintf(stderr, "cannot prepare the data\n");
    return 1;
  }
  const std::string cp = "cp " + Quote(data) + " " + Quote(copy);
  const std::string extract = Quote(zetpack) + " x -q -y -o " + Quote(out) + " " + Quote(archive);
  const std::string clean = "rm -rf " + Quote(copy) + " " + Quote(out);
  std::vector<double> cpWall, cpCpu, exWall, exCpu, wallRatio, cpuRatio;
  const int kRuns = 9;
  for (int run = 0; run < kRuns; run++) {
    if (system(clean.c_str()) != 0) return 1;
    sync();
    Timing c = TimeCommand(cp);
    if (system(clean.c_str()) != 0) return 1;
    sync();
    Timing e = TimeCommand(extract);
    if (!c.ok || !e.ok) {
      fprintf(stderr, "%s failed\n", c.ok ? "extraction" : "cp");
      return 1;
    }
    cpWall.push_back(c.wall);
    cpCpu.push_back(c.cpu);
    exWall.push_back(e.wall);
    exCpu.push_back(e.cpu);
    wallRatio.push_back(c.wall / e.wall);
    cpuRatio.push_back(c.cpu / e.cpu);
  }
  double mb = double(megabytes);
  double cw = MedianOf(cpWall), cc = MedianOf(cpCpu), ew = MedianOf(exWall), ec = MedianOf(exCpu);
  printf("  medians of %d runs   wall time             processor time (user + system)\n", kRuns);
  printf("  cp          %7.3f s %7.1f MB/s   %7.3f s %7.1f MB/s\n", cw, mb / cw, cc, mb / cc);
  printf("  zetpack x   %7.3f s %7.1f MB/s   %7.3f s %7.1f MB/s\n", ew, mb / ew, ec, mb / ec);
  printf("  ratio (cp / zetpack x, median of pairs): wall %.2fx, processor %.2fx  (goal 0.9x wall)\n",
         MedianOf(wallRatio), MedianOf(cpuRatio));
  printf("summary|stored extraction, %lld MB, whole process|%.0f MB/s|cp %.0f MB/s|%.2fx|%.2fx\n",
         static_cast<long long>(megabytes), mb / ew, mb / cw, MedianOf(wallRatio), MedianOf(cpuRatio));
  return system(("rm -rf " + Quote(work)).c_str()) == 0 ? 0 : 1;
}
