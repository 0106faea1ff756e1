// Decoding benchmark, whole processes: `zetpack t` of an archive beside the
// reference tools decoding the same corpus to /dev/null, each a process of
// its own reading its packed file, so that start, reading and checking
// weigh alike.  Corpora of 40 MiB (see bench_io.h):
//   LZ:  text and x86-64 code, zetpack's default (-m lz -mx3) beside
//        zstd -19 --long=22 and gzip -9
//   PPM: text, zetpack -m ppm at order 6 / 64 MB beside 7zz's PPMd at the
//        same order and memory (7zz t)
// Rounds run every command once in turn; each figure is the median of the
// rounds, each ratio the median of the per-round ratios (reference time over
// ours: above 1 is faster than the reference), by processor time (user +
// system) and by wall time.
//
//   decode_bench [rounds (default 7)]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bench/bench_io.h"

namespace {

const size_t kCorpusSize = 40u << 20;

struct Decoder {
  std::string name;
  std::string pack;    // makes `packed` from the corpus
  std::string decode;  // decodes `packed`, output thrown away
  std::string packed;
  std::vector<double> wall, cpu;
  bool ok = true;
};

// ours first, then the references.
void Compare(const std::string& title, size_t size, std::vector<Decoder>* decoders, int rounds) {
  printf("\n%s: %zu bytes\n", title.c_str(), size);
  fflush(stdout);
  for (Decoder& d : *decoders) {
    d.ok = TimeCommand(d.pack).ok;
    struct stat st;
    if (!d.ok || stat(d.packed.c_str(), &st) != 0) {
      printf("  %s: packing failed\n", d.name.c_str());
      d.ok = false;
    }
  }
  for (int round = 0; round < rounds; round++)
    for (Decoder& d : *decoders) {
      if (!d.ok) continue;
      Timing t = TimeCommand(d.decode);
      d.ok = t.ok;
      d.wall.push_back(t.wall);
      d.cpu.push_back(t.cpu);
    }
  printf("  %-34s %9s %9s %9s\n", "", "packed", "cpu s", "wall s");
  for (const Decoder& d : *decoders) {
    struct stat st;
    long long packed = stat(d.packed.c_str(), &st) == 0 ? (long long)st.st_size : -1;
    printf("  %-34s %9lld %9.3f %9.3f%s\n", d.name.c_str(), packed, MedianOf(d.cpu), MedianOf(d.wall),
           d.ok ? "" : "  FAILED");
  }
  const Decoder& ours = decoders->front();
  for (size_t i = 1; i < decoders->size(); i++) {
    const Decoder& ref = (*decoders)[i];
    if (!ours.ok || !ref.ok) continue;
    std::vector<double> cpu, wall;
    for (size_t k = 0; k < ours.cpu.size(); k++) {
      cpu.push_back(ref.cpu[k] / ours.cpu[k]);
      wall.push_back(ref.wall[k] / ours.wall[k]);
    }
    printf("  %s vs %s: speed ratio processor %.2fx, wall %.2fx\n", ours.name.c_str(), ref.name.c_str(),
           MedianOf(cpu), MedianOf(wall));
    printf("summary|%s, 40 MiB, whole process|%s %.0f MB/s|%s %.0f MB/s|%.2fx|%.2fx (processor time)\n",
           title.c_str(), ours.name.c_str(), double(size) / 1e6 / MedianOf(ours.cpu), ref.name.c_str(),
           double(size) / 1e6 / MedianOf(ref.cpu), MedianOf(wall), MedianOf(cpu));
  }
  for (const Decoder& d : *decoders) remove(d.packed.c_str());
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 7;
  if (rounds <= 0) return 2;
  const std::string zetpack = ZetpackBesideThisProgram("decode_bench");
  if (zetpack.empty()) return 1;
  char dirTemplate[] = "/tmp/decode_bench.XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return 1;
  const std::string dir = dirTemplate;
  bool have7zz = system("command -v 7zz >/dev/null 2>&1") == 0;
  printf("decoding benchmark, whole processes: %d rounds, medians\n", rounds);

  const std::string zet = Quote(zetpack);
  auto ours = [&](const std::string& name, const std::string& options, const std::string& file) {
    Decoder d;
    d.name = name;
    d.packed = dir + "/ours.zet";
    // The corpus under its own name, from its folder.
    d.pack = "rm -f " + Quote(d.packed) + " && " + zet + " a " + options + " " + Quote(d.packed) + " -C " +
             Quote(dir) + " " + Quote(file.substr(dir.size() + 1)) + " >/dev/null";
    d.decode = zet + " t " + Quote(d.packed) + " >/dev/null";
    return d;
  };
  auto piped = [&](const std::string& name, const std::string& pack, const std::string& decode,
                   const std::string& file, const std::string& ext) {
    Decoder d;
    d.name = name;
    d.packed = dir + "/ref" + ext;
    d.pack = pack + " < " + Quote(file) + " > " + Quote(d.packed);
    d.decode = decode + " < " + Quote(d.packed) + " > /dev/null";
    return d;
  };

  struct Corpus {
    const char* title;
    const char* list;
  } corpora[] = {{"text", kTextCorpusList}, {"x86-64 code", kCodeCorpusList}};
  for (const Corpus& c : corpora) {
    std::string file = dir + "/corpus.bin";
    int files = 0;
    size_t size = CollectCorpus(c.list, file, kCorpusSize, &files);
    if (size == 0) continue;
    std::vector<Decoder> lz = {
        ours("zetpack t (lz -mx3)", "-m lz -mx3", file),
        piped("zstd -d (-19 --long=22)", "zstd -q -19 --long=22 -c", "zstd -q -d --long=22 -c", file, ".zst"),
        piped("gzip -d (-9)", "gzip -9 -c", "gzip -d -c", file, ".gz")};
    Compare(std::string("LZ decode, ") + c.title + " (" + std::to_string(files) + " files)", size, &lz, rounds);
    if (strcmp(c.title, "text") == 0 && have7zz) {
      std::vector<Decoder> ppm = {ours("zetpack t (ppm o6 64 MB)", "-m ppm -mo 6 -mm 64", file)};
      Decoder ref;
      ref.name = "7zz t (PPMd o6 64 MB)";
      ref.packed = dir + "/ref.7z";
      ref.pack = "rm -f " + Quote(ref.packed) + " && 7zz a -bd -bso0 -bsp0 -m0=PPMd:o=6:mem=64m " +
                 Quote(ref.packed) + " " + Quote(file) + " >/dev/null";
      ref.decode = "7zz t " + Quote(ref.packed) + " >/dev/null";
      ppm.push_back(ref);
      Compare("PPM decode, text, order 6 / 64 MB", size, &ppm, rounds);
    }
    remove(file.c_str());
  }
  rmdir(dir.c_str());
  return 0;
}
