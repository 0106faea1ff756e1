// PPM benchmark: packed size and decoding speed of our PPM coder on a text
// corpus (/usr/share/common-licenses and the plain files of /usr/share/doc),
// beside 7zz's PPMd at the same order and memory, printed as ratios.
//
//   ppm_bench [corpus-megabytes (default 6)]
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos;
  static uint8_t Read(void* c) {
    MemorySource* m = static_cast<MemorySource*>(c);
    return m->pos < m->size ? m->data[m->pos++] : 0;
  }
};

// Decodes the packed entry; returns the output (escape commands handled).
bool Decode(const std::vector<uint8_t>& packed, std::vector<uint8_t>* out, size_t expect) {
  PpmModel model;
  MemorySource src{packed.data(), packed.size(), 0};
  PpmByteSource s;
  s.read = MemorySource::Read;
  s.context = &src;
  int escape = 2;
  if (!model.StartPpmBlock(s, &escape)) return false;
  out->clear();
  out->reserve(expect);
  for (;;) {
    int c = model.DecodeChar();
    if (c < 0) return false;
    if (c == escape) {
      int k = model.DecodeChar();
      if (k == 2) return true;
      if (k < 0) return false;
    }
    out->push_back(uint8_t(c));
  }
}

// Runs a shell command, returns its wall time (or -1 on failure).
double Timed(const std::string& cmd) {
  double t = Now();
  if (system(cmd.c_str()) != 0) return -1;
  return Now() - t;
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
    std::vector<uint8_t> out;
    double best = 1e9;
    bool ok = true;
    for (int run = 0; run < 3; run++) {
      t0 = Now();
      ok = Decode(packed, &out, corpus.size()) && out == corpus;
      double t = Now() - t0;
      if (t < best) best = t;
    }
    double mbs = corpus.size() / 1048576.0;
    printf("\norder %d, %d MB: ours %zu bytes (%.3f bpc), encode %.1f MB/s, decode %.1f MB/s%s\n", s.order, s.mb,
           packed.size(), 8.0 * packed.size() / corpus.size(), mbs / encodeTime, mbs / best,
           ok ? "" : "  ROUND TRIP FAILED");
    if (!have7zz) {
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
    double refBest = 1e9;
    for (int run = 0; run < 3; run++) {
      double t = Timed(test);
      if (t >= 0 && t < refBest) refBest = t;
    }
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
