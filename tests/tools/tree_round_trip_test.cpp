// zetpack a, then zetpack x, on a tree of a few thousand files: nested
// folders, empty files and folders, Unicode names (surrogate pairs too),
// modification times to 100 ns; in one archive and in 1 MB volumes under
// both naming schemes.  The extracted tree must equal the source bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/cli_support.h"

namespace {

namespace fs = std::filesystem;

// Fixed-seed generator, so every run builds the same tree; Next returns the top 31 bits of a
// 64-bit linear congruential state, so values are below 2^31.
struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed) {}
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  // n must not be 0; every call passes the size of a non-empty array or vector, or a constant.
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// Name parts in several scripts; the two emoji lie outside the Basic Multilingual Plane and so
// need surrogate pairs in UTF-16.
const char* const kParts[] = {
    "readme",  "data",  "Документ", "файл",   "日本語",  "数据",   "résumé", "naïve", "Ελληνικά",
    "😀smile", "a b c", "x-y_z",    "Ünïcödé", "한국어", "עברית", "emoji🎉", "long_name_part", "v1.2",
};
// The empty extension gives names with no dot after the serial, and ".tar.gz" gives two.
const char* const kExtensions[] = {".txt", ".bin", "", ".tar.gz", ".дата", ".log"};

// The serial makes every name unique even when part and extension repeat: part "data", serial 7
// and ".log" give "data_7.log".
std::string MakeName(Rng& rng, int serial) {
  std::string name = kParts[rng.Below(sizeof kParts / sizeof kParts[0])];
  name += "_" + std::to_string(serial);
  name += kExtensions[rng.Below(sizeof kExtensions / sizeof kExtensions[0])];
  return name;
}

// Every third 64-byte block is random bytes (the low byte of Next), and the rest repeat "zetpack
// ": bytes 0-63 are random, 64-191 are text, 192-255 are random again.
std::string Content(Rng& rng, size_t size) {
  std::string s(size, '\0');
  // Text-like runs mixed with noise, so compressors have work to do.
  for (size_t i = 0; i < size; i++) s[i] = (i / 64) % 3 == 0 ? static_cast<char>(rng.Next()) : "zetpack "[i % 8];
  return s;
}

// Builds the tree; returns the number of files.
int BuildTree(const fs::path& root, int fileCount) {
  // Every folder and file comes from this one sequence, so the tree is the same on every run.
  Rng rng(20261212);
  std::vector<fs::path> folders = {root};
  int serial = 0;
  // One folder for every 20 files: 3000 files give 150 folders, each under a folder made before
  // it.
  for (int i = 0; i < fileCount / 20; i++) {
    fs::path parent = folders[rng.Below(static_cast<uint32_t>(folders.size()))];
    // A parent more than six levels below root is replaced by root, so folders end at most seven
    // levels deep.
    if (std::distance(root.begin(), root.end()) + 6 < std::distance(parent.begin(), parent.end())) parent = root;
    fs::path folder = parent / fs::u8path(MakeName(rng, serial++));
    fs::create_directories(folder);
    folders.push_back(folder);
  }
  // These 12 folders are not put in folders, so no file is ever written into them and they stay
  // empty.
  for (int i = 0; i < 12; i++) fs::create_directories(folders[rng.Below(static_cast<uint32_t>(folders.size()))] /
                                                      fs::u8path("empty_" + std::to_string(i)));
  // A base time in the file clock, moved back by up to 30 years and kept on
  // 100 ns steps (what the archive holds).
  auto now = fs::file_time_type::clock::now().time_since_epoch();
  // The clock count is cut down to a multiple of 100 ns, so every time derived from it stays on
  // that step.
  int64_t base = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100 * 100;
  for (int i = 0; i < fileCount; i++) {
    fs::path folder = folders[rng.Below(static_cast<uint32_t>(folders.size()))];
    fs::path file = folder / fs::u8path(MakeName(rng, serial++));
    uint32_t kind = rng.Below(100);
    // 10% of files are empty, 85% are under 3000 bytes, and 5% are 50000 to 449999 bytes.
    size_t size = kind < 10 ? 0 : kind < 95 ? rng.Below(3000) : 50000 + rng.Below(400000);
    cli::WriteFile(file, Content(rng, size));
    // Up to about 15 years back, in 100 ns steps.
    int64_t steps = static_cast<int64_t>(rng.Next()) * 2200000 + rng.Below(10000000);
    fs::last_write_time(file, fs::file_time_type(std::chrono::nanoseconds(base - steps * 100)));
  }
  // Each pass writes one file under a name not used before, so the count asked for is the count
  // written.
  return fileCount;
}

// Folders keep mtime 0 and no content, so only their presence and kind are compared.
struct Node {
  bool folder;
  std::string content;
  int64_t mtime;
};

std::map<std::string, Node> Snapshot(const fs::path& root) {
  std::map<std::string, Node> nodes;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).u8string();
    // Skips any path that begins with ".zp_": top-level entries of that name and all that lies
    // under them.
    if (rel.rfind(".zp_", 0) == 0) continue;
    Node n;
    n.folder = it->is_directory();
    n.mtime = n.folder ? 0
                       : std::chrono::duration_cast<std::chrono::nanoseconds>(
                             fs::last_write_time(it->path()).time_since_epoch())
                             .count();
    if (!n.folder) n.content = cli::ReadFile(it->path());
    // The map keeps the paths sorted and unique by relative path.
    nodes[rel] = n;
  }
  return nodes;
}

// Paths only in got are not named; they show only through the size check.
void ExpectSameTree(const std::map<std::string, Node>& want, const std::map<std::string, Node>& got) {
  EXPECT_EQ(want.size(), got.size());
  // The && puts the count after the mismatch test, so only real differences count, and at most 10
  // are reported; folder-kind mismatches are not capped.
  int reported = 0;
  for (const auto& w : want) {
    auto g = got.find(w.first);
    if (g == got.end()) {
      if (reported++ < 10) ADD_FAILURE() << "missing: " << w.first;
      continue;
    }
    EXPECT_EQ(w.second.folder, g->second.folder) << w.first;
    if (w.second.content != g->second.content && reported++ < 10) ADD_FAILURE() << "content differs: " << w.first;
    if (w.second.mtime != g->second.mtime && reported++ < 10)
      ADD_FAILURE() << "time differs: " << w.first << " " << w.second.mtime << " " << g->second.mtime;
  }
}

// The 3000-file tree is built and snapshotted once for the suite, and both tests compare their
// extractions with it.
class TreeRoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = new cli::Scratch("tree");
    BuildTree(scratch->path / "src", 3000);
    source = new std::map<std::string, Node>(Snapshot(scratch->path / "src"));
  }
  static void TearDownTestSuite() {
    // source is freed before scratch, the folder that holds the tree.
    delete source;
    delete scratch;
  }
  static cli::Scratch* scratch;
  static std::map<std::string, Node>* source;
};
cli::Scratch* TreeRoundTrip::scratch = nullptr;
std::map<std::string, Node>* TreeRoundTrip::source = nullptr;

TEST_F(TreeRoundTrip, OneArchive) {
  fs::path dir = scratch->path;
  // 3000 files plus the folders, so fewer entries means the tree was not built in full.
  ASSERT_GE(source->size(), 3000u);
  cli::Result a = cli::Run(dir, "a -m store one.zet -C src .");
  ASSERT_EQ(a.code, 0) << (a.err.empty() ? "" : a.err[0]);
  cli::Result x = cli::Run(dir, "x -o out1 one.zet");
  ASSERT_EQ(x.code, 0) << (x.err.empty() ? "" : x.err[0]);
  ExpectSameTree(*source, Snapshot(dir / "out1"));
  // The listing names every entry by its Unicode name.
  cli::Result l = cli::Run(dir, "l one.zet");
  ASSERT_EQ(l.code, 0);
  int files = 0;
  for (const auto& n : *source)
    if (!n.second.folder) files++;
  // The last line of the listing counts files only, so folders are left out of files.
  EXPECT_NE(l.out.back().find(std::to_string(files) + " files"), std::string::npos) << l.out.back();
  std::string listing;
  for (const std::string& line : l.out) listing += line + "\n";
  // Every file and folder must end a listing line, after two spaces.
  for (const auto& n : *source) EXPECT_NE(listing.find("  " + n.first + "\n"), std::string::npos) << n.first;
}

TEST_F(TreeRoundTrip, VolumesOfOneMegabyteInBothNamings) {
  fs::path dir = scratch->path;
  struct Case {
    const char* args;
    const char* first;
    const char* second;
    const char* out;
  };
  // Each case gives the names of its first two volumes under its naming scheme, and its own output
  // folder.
  const Case cases[] = {
      {"a -v 1m vol.zet -C src .", "vol.zet", "vol.z00", "out2"},
      {"a -v 1m --numbered vol.zet -C src .", "vol.part1.zet", "vol.part2.zet", "out3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    cli::Result a = cli::Run(dir, c.args);
    ASSERT_EQ(a.code, 0) << (a.err.empty() ? "" : a.err[0]);
    ASSERT_TRUE(fs::exists(dir / c.first));
    ASSERT_TRUE(fs::exists(dir / c.second));
    int volumes = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("vol.", 0) == 0) {
        // 1 MB here is 1048576 bytes, the most any volume may hold.
        EXPECT_LE(fs::file_size(e.path()), 1024u * 1024u) << e.path();
        volumes++;
      }
    EXPECT_GE(volumes, 3);
    cli::Result x = cli::Run(dir, std::string("x -o ") + c.out + " " + c.first);
    ASSERT_EQ(x.code, 0) << (x.err.empty() ? "" : x.err[0]);
    ExpectSameTree(*source, Snapshot(dir / c.out));
    // The volumes are removed so the next case counts only its own vol.* files.
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("vol.", 0) == 0) fs::remove(e.path());
  }
}

}  // namespace
