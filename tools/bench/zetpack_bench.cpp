// zetpack benchmark: archive size and compression time of `zetpack a` at
// each level, with one and with two threads, beside xz -6 -T1, xz -6 -T2 and
// zstd -19 on the same corpora in the same run; and zetpack on random data
// beside cp.  Corpora (made afresh, the same on every run of one system):
//   text    40 MiB: the files of /usr/share/common-licenses and the plain
//           files of /usr/share/doc, in name order, concatenated
//   code    40 MiB: the x86-64 ELF files over 100 KB in /usr/bin and
//           /usr/lib/x86_64-linux-gnu, in name order, concatenated
//   random  20 MB from a fixed-seed generator
// Each is one file; every tool compresses it from the page cache to a file.
// Times are wall-clock medians over the rounds (each round runs every
// command once, so that load from elsewhere falls on all alike), with the
// CPU time (user + system, children included) beside them.
//
//   zetpack_bench [--rounds N] [--levels 0,1,...] [--methods lz,auto] [--corpora text,code,random]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tools/bench/bench_io.h"

namespace {

const size_t kCorpusSize = 40u << 20;
const size_t kRandomSize = 20000000;

int64_t FileSize(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// The corpus as zetpack's PATH argument: stored under its own name.
std::string Source(const std::string& file) {
  size_t slash = file.rfind('/');
  return "-C " + Quote(file.substr(0, slash)) + " " + Quote(file.substr(slash + 1));
}

size_t MakeRandom(const std::string& out) {
  std::vector<uint8_t> data(kRandomSize);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < data.size(); i++) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    data[i] = uint8_t(x >> 32);
  }
  FILE* f = fopen(out.c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  return data.size();
}

struct Row {
  std::string name;
  std::string command;  // packs the corpus into `output`
  std::string output;
  std::string check;    // tests the output (zetpack rows)
  int level = -1, threads = 0;
  std::string method;
  std::vector<double> wall, cpu;
  int64_t size = -1;
  bool ok = true;
};

std::vector<int> ParseList(const char* text) {
  std::vector<int> v;
  for (const char* p = text; *p;) {
    v.push_back(atoi(p));
    while (*p && *p != ',') p++;
    if (*p == ',') p++;
  }
  return v;
}

bool Listed(const std::string& list, const std::string& name) {
  return ("," + list + ",").find("," + name + ",") != std::string::npos;
}

// autoLevels: the levels at which -m auto runs (on code it picks LZ for
// every entry, so one level shows that it equals -m lz).
void Corpus(const std::string& title, const std::string& file, size_t size, const std::string& dir,
            const std::string& zetpack, const std::vector<int>& levels, const std::vector<int>& autoLevels,
            const std::string& methods, int rounds) {
  printf("\n%s: %zu bytes\n", title.c_str(), size);
  fflush(stdout);
  std::vector<Row> rows;
  auto reference = [&](const std::string& name, const std::string& command, const std::string& ext) {
    Row r;
    r.name = name;
    r.output = dir + "/ref" + std::to_string(rows.size()) + ext;
    r.command = command + " < " + Quote(file) + " > " + Quote(r.output);
    rows.push_back(r);
  };
  reference("xz -6 -T1", "xz -6 -T1 -c", ".xz");
  reference("xz -6 -T2", "xz -6 -T2 -c", ".xz");
  reference("zstd -19", "zstd -q -19 -c", ".zst");
  for (const char* method : {"lz", "auto"}) {
    if (!Listed(methods, method)) continue;
    for (int level : std::string(method) == "auto" ? autoLevels : levels)
      for (int threads : {1, 2}) {
        Row r;
        r.level = level;
        r.threads = threads;
        r.method = method;
        r.name = "zetpack -m " + std::string(method) + " -mx" + std::to_string(level) + " -mt" + std::to_string(threads);
        r.output = dir + "/z" + std::to_string(rows.size()) + ".zet";
        r.command = "rm -f " + Quote(r.output) + " && " + Quote(zetpack) + " a -m " + method + " -mx" +
                    std::to_string(level) + " -mt" + std::to_string(threads) + " " + Quote(r.output) + " " +
                    Source(file) + " > /dev/null";
        r.check = Quote(zetpack) + " t " + Quote(r.output) + " > /dev/null";
        rows.push_back(r);
      }
  }
  for (int round = 0; round < rounds; round++)
    for (Row& r : rows) {
      Timing t = TimeCommand(r.command);
      r.ok = r.ok && t.ok;
      r.wall.push_back(t.wall);
      r.cpu.push_back(t.cpu);
      if (round == 0) {
        r.size = FileSize(r.output);
        if (!r.check.empty()) r.ok = r.ok && TimeCommand(r.check).ok;
      }
      remove(r.output.c_str());
    }
  const Row& xz = rows[0];
  double xzWall = MedianOf(xz.wall), xzCpu = MedianOf(xz.cpu);
  printf("  %-30s %10s %7s %7s %8s %7s %8s %7s %7s\n", "", "size", "%", "/xz-6", "wall s", "MB/s", "cpu s",
         "speed", "cpu");
  printf("  %-30s %10s %7s %7s %8s %7s %8s %7s %7s\n", "", "", "", "", "", "", "", "/xz-T1", "/xz-T1");
  for (const Row& r : rows) {
    double wall = MedianOf(r.wall), cpu = MedianOf(r.cpu);
    printf("  %-30s %10lld %6.2f%% %7.3f %8.2f %7.2f %8.2f %7.2f %7.2f%s\n", r.name.c_str(), (long long)r.size,
           100.0 * double(r.size) / double(size), double(r.size) / double(xz.size), wall, double(size) / 1e6 / wall,
           cpu, xzWall / wall, xzCpu / cpu, r.ok ? "" : "  FAILED");
  }
  printf("  speed: the reference's time over ours (above 1: faster); /xz-6: size over xz -6's (below 1: smaller)\n");
  // Two threads against one, per level and method (wall-clock medians, and
  // the median of the per-round ratios).
  printf("  -mt2 against -mt1 (wall time ratio, median of rounds):");
  for (size_t i = 0; i + 1 < rows.size(); i++) {
    const Row& a = rows[i];
    const Row& b = rows[i + 1];
    if (a.threads != 1 || b.threads != 2 || a.level != b.level || a.method != b.method) continue;
    std::vector<double> ratio;
    for (size_t k = 0; k < a.wall.size(); k++) ratio.push_back(a.wall[k] / b.wall[k]);
    printf(" %s-mx%d %.2f", a.method.c_str(), a.level, MedianOf(ratio));
  }
  printf("\n");
  printf("  at least as fast as xz -6 -T1 (wall) with a size at most 1.05 x xz -6's:");
  int found = 0;
  for (const Row& r : rows)
    if (r.level >= 0 && r.size > 0 && double(r.size) <= 1.05 * double(xz.size) && MedianOf(r.wall) <= xzWall) {
      printf("%s %s", found++ ? "," : "", r.name.c_str() + 8);
    }
  printf("%s\n", found ? "" : " none");
  fflush(stdout);
}

void RandomAgainstCp(const std::string& file, const std::string& dir, const std::string& zetpack, int rounds) {
  printf("\nrandom: %zu bytes, zetpack a -m lz beside cp\n", kRandomSize);
  std::string archive = dir + "/random.zet", copy = dir + "/random.copy";
  std::string pack = "rm -f " + Quote(archive) + " && " + Quote(zetpack) + " a -m lz " + Quote(archive) + " " +
                     Source(file) + " > /dev/null";
  std::string cp = "rm -f " + Quote(copy) + " && cp " + Quote(file) + " " + Quote(copy);
  std::vector<double> zw, zc, cw, cc, ratio;
  bool ok = true;
  for (int round = 0; round < rounds; round++) {
    Timing z = TimeCommand(pack), c = TimeCommand(cp);
    ok = ok && z.ok && c.ok;
    zw.push_back(z.wall);
    zc.push_back(z.cpu);
    cw.push_back(c.wall);
    cc.push_back(c.cpu);
    ratio.push_back(z.wall / c.wall);
  }
  printf("  zetpack: %lld bytes, wall %.3f s, cpu %.3f s (medians of %d)\n", (long long)FileSize(archive), MedianOf(zw),
         MedianOf(zc), rounds);
  printf("  cp:      wall %.3f s, cpu %.3f s\n", MedianOf(cw), MedianOf(cc));
  printf("  zetpack / cp: wall %.2f (median of per-round ratios %.2f), cpu %.2f%s\n", MedianOf(zw) / MedianOf(cw),
         MedianOf(ratio), MedianOf(zc) / MedianOf(cc), ok ? "" : "  FAILED");
  remove(archive.c_str());
  remove(copy.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<int> levels = {0, 1, 2, 3, 4, 5};
  std::string methods = "lz,auto", corpora = "text,code,random";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, atoi(argv[i + 1]));
    else if (strcmp(argv[i], "--levels") == 0) levels = ParseList(argv[i + 1]);
    else if (strcmp(argv[i], "--methods") == 0) methods = argv[i + 1];
    else if (strcmp(argv[i], "--corpora") == 0) corpora = argv[i + 1];
  }
  const std::string zetpack = ZetpackBesideThisProgram("zetpack_bench");
  if (zetpack.empty()) return 1;
  char dirTemplate[] = "/tmp/zetpack_bench.XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return 1;
  std::string dir = dirTemplate;
  double load[3] = {};
  getloadavg(load, 3);
  printf("zetpack benchmark: %ld processors, load average %.2f when starting, %d round%s\n",
         sysconf(_SC_NPROCESSORS_ONLN), load[0], rounds, rounds == 1 ? "" : "s");
  printf("%s\n%s\n", Capture("xz --version | head -1").c_str(), Capture("zstd --version").c_str());
  if (Listed(corpora, "text")) {
    int files = 0;
    std::string file = dir + "/text.bin";
    size_t size = CollectCorpus(kTextCorpusList, file, kCorpusSize, &files);
    Corpus("text (" + std::to_string(files) + " files of /usr/share/common-licenses and /usr/share/doc)", file, size,
           dir, zetpack, levels, levels, methods, rounds);
    remove(file.c_str());
  }
  if (Listed(corpora, "code")) {
    int files = 0;
    std::string file = dir + "/code.bin";
    size_t size = CollectCorpus(kCodeCorpusList, file, kCorpusSize, &files);
    std::vector<int> autoLevels;
    if (std::find(levels.begin(), levels.end(), 3) != levels.end()) autoLevels.push_back(3);
    Corpus("x86-64 code (" + std::to_string(files) + " ELF files of /usr/bin and /usr/lib/x86_64-linux-gnu)", file,
           size, dir, zetpack, levels, autoLevels, methods, rounds);
    remove(file.c_str());
  }
  if (Listed(corpora, "random")) {
    std::string file = dir + "/random.bin";
    MakeRandom(file);
    RandomAgainstCp(file, dir, zetpack, std::max(rounds, 7));
    remove(file.c_str());
  }
  getloadavg(load, 3);
  printf("\nload average %.2f when done\n", load[0]);
  rmdir(dir.c_str());
  return 0;
}
