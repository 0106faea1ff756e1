// An installer depends on the tree and the options only: the same bytes
// whatever the number of threads, the order in which the folders list
// their files, the umask and the time of the run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/cli_support.h"

namespace {

namespace fs = std::filesystem;

std::string Text(size_t size, uint32_t seed) {
  static const char* words[] = {"alpha ", "beta ", "gamma ", "\n", "delta ", "epsilon "};
  std::string s;
  while (s.size() < size) {
    seed = seed * 1103515245u + 12345u;
    s += words[(seed >> 8) % 6];
  }
  s.resize(size);
  return s;
}

// The tree under root, its files written in the order given (folders list
// them in creation order on some file systems), every time set alike.
void MakeTree(const fs::path& root, bool reversed, fs::file_time_type when) {
  const int kFiles = 12;
  for (int n = 0; n < kFiles; n++) {
    int i = reversed ? kFiles - 1 - n : n;
    std::string name = (i % 3 == 0 ? "docs/" : i % 3 == 1 ? "bin/sub/" : "") + std::string("f") + std::to_string(i);
    // One entry over the 4 MB chunk of the parallel coder, so threads matter.
    cli::WriteFile(root / name, Text(i == 5 ? (5u << 20) : 2000u + 700u * i, 7u + i));
  }
  for (auto& e : fs::recursive_directory_iterator(root)) fs::last_write_time(e.path(), when);
  fs::last_write_time(root, when);
}

// The names of a folder in the order the system lists them.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

int Shell(const fs::path& dir, const std::string& command) {
  std::string line = "cd " + cli::Quote(dir.string()) + " && " + command + " >/dev/null 2>&1 </dev/null";
  int status = std::system(line.c_str());
  return status == -1 ? -1 : (status >> 8) & 0xFF;
}

TEST(ReproducibleTest, TheInstallerIsTheSameWhateverTheThreadsListingOrderUmaskAndTime) {
  cli::Scratch scratch("reproducible");
  fs::path dir = scratch.path;
  cli::WriteFile(dir / "module.bin", cli::FakeModule());
  cli::WriteFile(dir / "setup.txt", "Title=Same\nPath=Same\n");
  // The trees go where folders list files in creation order (tmpfs lists
  // the newest first), so that the two list theirs in opposite orders.
  cli::Scratch trees("reproducible-trees");
  fs::path shm = "/dev/shm/" + trees.path.filename().string();
  bool onTmpfs = fs::is_directory("/dev/shm") && fs::create_directory(shm);
  fs::path from = onTmpfs ? shm : trees.path;
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removeShm{onTmpfs ? shm : fs::path()};
  auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  MakeTree(from / "one", false, when);
  MakeTree(from / "two", true, when);
  std::vector<std::string> listed = Listing(from / "two" / "docs");
  if (listed == Listing(from / "one" / "docs"))
    std::printf("note: the folders of both trees list their files in the same order here\n");
  // Packs a tree into an installer under the given umask and thread count.
  auto pack = [&](const char* umask, int threads, const char* tree) {
    return Shell(dir, std::string("umask ") + umask + " && " + cli::Quote(cli::ZetpackPath().string()) + " a -mt " +
                          std::to_string(threads) + " -mx1 -z setup.txt --sfx module.bin " + tree + ".exe -C " +
                          cli::Quote((from / tree).string()) + " .");
  };
  ASSERT_EQ(0, pack("022", 1, "one"));
  // The archive's times have a 2-second step: the second run is in another one.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  ASSERT_EQ(0, pack("077", 3, "two"));
  std::string one = cli::ReadFile(dir / "one.exe"), two = cli::ReadFile(dir / "two.exe");
  EXPECT_GT(one.size(), 4096u);
  EXPECT_TRUE(one == two) << "the installers differ (" << one.size() << " and " << two.size() << " bytes)";
  cli::Result t = cli::Run(dir, "t two.exe");
  EXPECT_EQ(0, t.code);
}

}  // namespace
