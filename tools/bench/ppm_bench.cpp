// PPM benchmark: packed size and decoding speed of our PPM coder on a text
// corpus (/usr/share/common-licenses and the plain files of /usr/share/doc),
// beside 7zz's PPMd at the same order and memory, printed as ratios.  Our
// decoding runs through the Unpacker (window, CRC), 7zz's through its
// process writing to /dev/null (decode_bench compares whole processes).
//
//   ppm_bench [corpus-megabytes (default 6)]
//
// The model memory is touched at random, so TLB misses weigh heavily: 7zz
// asks for transparent huge pages, and so do we for every block of 2 MB or
// more (the heap of the platform layer).
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "pack/ppm_encoder.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

// Times are CPU seconds (ours: this process; 7zz: its process, user and
// system), which other load on the machine disturbs less than wall time.
double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double ChildrenCpu() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

bool LooksLikeText(const std::vector<uint8_t>& v) {
  size_t n = v.size() < 4096 ? v.size() : 4096;
  for (size_t i = 0; i < n; i++)
    if (v[i] == 0) return false;
  return n > 0;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t got;
  while ((got = fread(buf, 1, sizeof(buf), f)) > 0) out->insert(out->end(), buf, buf + got);
  fclose(f);
  return true;
}

void Collect(const std::string& dir, size_t limit, std::vector<uint8_t>* corpus) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (corpus->size() >= limit) return;
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Collect(path, limit, corpus);
    } else if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (1 << 20)) {
      size_t len = name.size();
      if (len > 3 && (name.compare(len - 3, 3, ".gz") == 0 || name.compare(len - 3, 3, ".xz") == 0)) continue;
      std::vector<uint8_t> v;
      if (ReadFile(path, &v) && LooksLikeText(v)) corpus->insert(corpus->end(), v.begin(), v.end());
    }
  }
}

// Packed bytes from memory; unpacked bytes only counted and checksummed,
// as 7zz does when it writes to /dev/null.
class BenchIO : public UnpackStream {
 public:
  BenchIO(const std::vector<uint8_t>& packed) : data(packed.data()), size(packed.size()) {}
  int ReadPacked(uint8_t* destination, int count) override {
    size_t n = size - pos < size_t(count) ? size - pos : size_t(count);
    memcpy(destination, data + pos, n);
    pos += n;
    return int(n);
  }
  void WriteUnpacked(const uint8_t* bytes, uint32_t n) override {
    written += n;
    crc = Crc32Update(crc, bytes, n);
  }
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint64_t written = 0;
  uint32_t crc = 0xFFFFFFFFu;
};

// Decodes the packed entry through the Unpacker, as extraction does; true
// when size and CRC match.
bool Decode(const std::vector<uint8_t>& packed, uint64_t size, uint32_t crc) {
  BenchIO io(packed);
  Unpacker unpacker(&io);
  unpacker.InitWindow();
  unpacker.destSize = int64_t(size);
  unpacker.Decode(29, false);
  return io.written == size && io.crc == crc;
}

// Runs a shell command, returns its wall time (or -1 on failure).
double Timed(const std::string& cmd) {
  double t = ChildrenCpu();
  if (system(cmd.c_str()) != 0) return -1;
  return ChildrenCpu() - t;
}

long PackedSizeOf7z(const std::string& archive) {
  std::string cmd = "7zz l -slt '" + archive + "' 2>/dev/null | grep '^Packed Size = ' | head -1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[256] = {};
  long v = -1;
  if (fgets(line, sizeof(line), p)) v = atol(line + strlen("Packed Size = "));
  pclose(p);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? size_t(atoi(argv[1])) : 6;
  std::vector<uint8_t> corpus;
  Collect("/usr/share/common-licenses", megabytes << 20, &corpus);
  Collect("/usr/share/doc", megabytes << 20, &corpus);
  if (corpus.size() > (megabytes << 20)) corpus.resize(megabytes << 20);
  printf("corpus: %zu bytes of text from /usr/share/common-licenses and /usr/share/doc\n", corpus.size());

  char dir[] = "/tmp/ppm_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string corpusPath = std::string(dir) + "/corpus.txt";
  FILE* f = fopen(corpusPath.c_str(), "wb");
  fwrite(corpus.data(), 1, corpus.size(), f);
  fclose(f);
  bool have7zz = system("command -v 7zz >/dev/null 2>&1") == 0;

  struct Setting {
    int order, mb;
  } settings[] = {{6, 64}, {8, 64}};
  for (const Setting& s : settings) {
    PpmOptions o;
    o.order = s.order;
    o.memoryMegabytes = s.mb;
    PpmEncoder enc(o);
    std::vector<uint8_t> packed;
    double t0 = Now();
    enc.Compress(corpus.data(), corpus.size(), &packed);
    double encodeTime = Now() - t0;
    double best = 1e9;
    bool ok = true;
    uint32_t crc = Crc32Update(0xFFFFFFFFu, corpus.data(), corpus.size());
    auto decodeOurs = [&]() {
      double t = Now();
      ok = Decode(packed, corpus.size(), crc);
      t = Now() - t;
      if (t < best) best = t;
    };
    decodeOurs();
    double mbs = corpus.size() / 1048576.0;
    if (!have7zz) {
      printf("\norder %d, %d MB: ours %zu bytes, decode %.1f MB/s\n", s.order, s.mb, packed.size(), mbs / best);
      printf("  7zz not found (Debian package 7zip): no reference figures\n");
      continue;
    }
    std::string archive = std::string(dir) + "/o" + std::to_string(s.order) + ".7z";
    std::string add = "7zz a -bd -bso0 -bsp0 -m0=PPMd:o=" + std::to_string(s.order) + ":mem=" + std::to_string(s.mb) +
                      "m '" + archive + "' '" + corpusPath + "'";
    unlink(archive.c_str());
    double addTime = Timed(add);
    long refSize = PackedSizeOf7z(archive);
    std::string test = "7zz e -so '" + archive + "' > /dev/null 2>&1";
    // Best of five runs each, interleaved so that both see the same load.
    double refBest = 1e9;
    for (int run = 0; run < 5; run++) {
      double t = Timed(test);
      if (t >= 0 && t < refBest) refBest = t;
      decodeOurs();
    }
    printf("\norder %d, %d MB: ours %zu bytes (%.3f bpc), encode %.1f MB/s, decode %.1f MB/s%s\n", s.order, s.mb,
           packed.size(), 8.0 * packed.size() / corpus.size(), mbs / encodeTime, mbs / best,
           ok ? "" : "  ROUND TRIP FAILED");
    if (addTime < 0 || refSize <= 0) {
      printf("  7zz failed\n");
      continue;
    }
    printf("  7zz  %ld bytes (%.3f bpc), encode %.1f MB/s, decode %.1f MB/s (process included)\n", refSize,
           8.0 * refSize / corpus.size(), mbs / addTime, mbs / refBest);
    printf("  size ratio ours/7zz = %.4f   decode speed ratio ours/7zz = %.2f\n", double(packed.size()) / refSize,
           refBest / best);
  }
  std::string cleanup = std::string("rm -rf '") + dir + "'";
  if (system(cleanup.c_str()) != 0) return 1;
  return 0;
}
