// Many small files: zetpack creating (stored), listing, testing and
// extracting an archive of many small files, beside tar and 7zz doing the
// same on the same tree.  Rounds interleave the tools, so that load from
// elsewhere on the machine falls on all of them alike; each figure is the
// median of the rounds, each ratio the median of the per-round ratios
// (reference time / our time: above 1 is faster than the reference).
//
//   smallfiles_bench [files (default 100000)] [rounds (default 3)] [work folder (default /tmp)]
//
// zetpack is the one built beside this program.  Lines starting with
// "summary|" are the rows scripts/bench.sh puts in its table.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ChildrenCpu() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool Run(const std::string& command) { return system(command.c_str()) == 0; }

// files files of 0 to 4096 bytes of word-like text in 100 folders.
bool MakeTree(const std::string& root, int files) {
  const int kFolders = 100;
  for (int d = 0; d < kFolders; d++) {
    std::string folder = root + "/d" + std::to_string(d);
    if (mkdir(folder.c_str(), 0755) != 0) return false;
  }
  uint32_t seed = 7;
  auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
  std::vector<std::string> words;
  for (int i = 0; i < 2000; i++) {
    std::string w;
    for (int n = 3 + int(next() >> 29); n > 0; n--) w += char('a' + (next() >> 16) % 26);
    words.push_back(w);
  }
  std::string data;
  for (int i = 0; i < files; i++) {
    size_t size = (next() >> 8) % 4097;
    data.clear();
    while (data.size() < size) data += words[(next() >> 12) % words.size()] + ' ';
    data.resize(size);
    std::string name = root + "/d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".txt";
    FILE* f = fopen(name.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    if (fclose(f) != 0 || !ok) return false;
  }
  return true;
}

// One tool doing one task: the command, and what runs before each timing
// (not timed).
struct Task {
  Task(std::string name, std::string prepare, std::string command)
      : name(std::move(name)), prepare(std::move(prepare)), command(std::move(command)) {}
  std::string name;
  std::string prepare;
  std::string command;
  std::vector<double> wall, cpu;
  bool ok = true;
};

void TimeOnce(Task* t) {
  if (!t->prepare.empty() && !Run(t->prepare)) t->ok = false;
  double c = ChildrenCpu();
  double w = Now();
  if (!Run(t->command)) t->ok = false;
  t->wall.push_back(Now() - w);
  t->cpu.push_back(ChildrenCpu() - c);
}

// ours against each reference in one row group.
void Compare(const char* what, std::vector<Task>* tasks, int rounds) {
  for (int r = 0; r < rounds; r++)
    for (Task& t : *tasks) TimeOnce(&t);
  const Task& ours = (*tasks)[0];
  printf("\n%s\n  %-22s %10s %10s\n", what, "", "wall", "processor");
  for (const Task& t : *tasks)
    printf("  %-22s %9.2fs %9.2fs%s\n", t.name.c_str(), Median(t.wall), Median(t.cpu), t.ok ? "" : "  (FAILED)");
  for (size_t i = 1; i < tasks->size(); i++) {
    const Task& ref = (*tasks)[i];
    std::vector<double> wall, cpu;
    for (int r = 0; r < rounds; r++) {
      wall.push_back(ref.wall[size_t(r)] / ours.wall[size_t(r)]);
      cpu.push_back(ref.cpu[size_t(r)] / ours.cpu[size_t(r)]);
    }
    printf("  %s vs %s: speed ratio wall %.2fx, processor %.2fx\n", ours.name.c_str(), ref.name.c_str(),
           Median(wall), Median(cpu));
    if (!ours.ok || !ref.ok) {
      printf("summary|%s|%s|%s|FAILED|\n", what, ours.name.c_str(), ref.name.c_str());
      continue;
    }
    printf("summary|%s|%s %.2f s|%s %.2f s|%.2fx|%.2fx\n", what, ours.name.c_str(), Median(ours.wall),
           ref.name.c_str(), Median(ref.wall), Median(wall), Median(cpu));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? atoi(argv[1]) : 100000;
  int rounds = argc > 2 ? atoi(argv[2]) : 3;
  std::string work = argc > 3 ? argv[3] : "/tmp";
  if (files <= 0 || rounds <= 0) return 2;
  // The commands run in the work folder: zetpack by its full name.
  char* resolved = realpath(argv[0], nullptr);
  std::string self = resolved != nullptr ? resolved : argv[0];
  free(resolved);
  std::string zetpack = self.substr(0, self.find_last_of('/') + 1) + "zetpack";
  if (access(zetpack.c_str(), X_OK) != 0) {
    fprintf(stderr, "no zetpack beside this program (%s)\n", zetpack.c_str());
    return 1;
  }
  bool have7zz = Run("command -v 7zz >/dev/null 2>&1");
  work += "/zet_smallfiles_bench_" + std::to_string(getpid());
  const std::string tree = work + "/src";
  if (!Run("mkdir -p '" + tree + "'") || !MakeTree(tree, files)) {
    fprintf(stderr, "cannot make the files in %s\n", tree.c_str());
    return 1;
  }
  printf("many small files: %d files of 0-4 KB in 100 folders (%s), %d rounds, medians\n", files, work.c_str(),
         rounds);
  if (!have7zz) printf("  7zz not found (Debian package 7zip): tar only\n");

  const std::string in = "cd '" + work + "' && ";
  const std::string quiet = " >/dev/null 2>&1";
  const std::string out = work + "/out";
  const std::string clearOut = "rm -rf '" + out + "' && mkdir '" + out + "' && sync";

  std::vector<Task> create = {
      {"zetpack a -m store", "rm -f '" + work + "/a.zet'", in + "'" + zetpack + "' a -m store a.zet src" + quiet},
      {"tar cf", "rm -f '" + work + "/a.tar'", in + "tar cf a.tar src" + quiet}};
  if (have7zz) create.push_back({"7zz a -mx0", "rm -f '" + work + "/a.7z'", in + "7zz a -mx0 a.7z src" + quiet});
  Compare("create (stored)", &create, rounds);

  std::vector<Task> list = {{"zetpack l", "", in + "'" + zetpack + "' l a.zet" + quiet},
                            {"tar tvf", "", in + "tar tvf a.tar" + quiet}};
  if (have7zz) list.push_back({"7zz l", "", in + "7zz l a.7z" + quiet});
  Compare("list", &list, rounds);

  std::vector<Task> test = {{"zetpack t", "", in + "'" + zetpack + "' t a.zet" + quiet}};
  if (have7zz) test.push_back({"7zz t", "", in + "7zz t a.7z" + quiet});
  if (test.size() > 1) Compare("test (stored)", &test, rounds);

  std::vector<Task> extract = {{"zetpack x", clearOut, in + "'" + zetpack + "' x -o out a.zet" + quiet},
                               {"tar xf", clearOut, in + "tar xf a.tar -C out" + quiet}};
  if (have7zz) extract.push_back({"7zz x", clearOut, in + "7zz x -oout a.7z" + quiet});
  Compare("extract (stored)", &extract, rounds);

  return Run("rm -rf '" + work + "'") ? 0 : 1;
}
