// zetpack x when things go wrong around the files it writes: a run killed
// half-way, a disk too full for a second copy of a file being replaced.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tools/cli_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A killed extraction never leaves a file at its full size under its final
// name: such a file looks installed although most of it was never written.
TEST(ExtractSafetyCliTest, KilledExtractionLeavesNoFullSizeFile) {
  cli::Scratch s("killed");
  const size_t size = size_t(256) << 20;
  {
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); i++) block[i] = char(i * 7 + (i >> 9));
    fs::create_directories(s.path / "src");
    FILE* f = fopen((s.path / "src" / "big.bin").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    for (size_t done = 0; done < size; done += block.size()) fwrite(block.data(), 1, block.size(), f);
    fclose(f);
  }
  ASSERT_EQ(0, cli::Run(s.path, "a -m store big.zet src/big.bin").code);
  fs::remove(s.path / "src" / "big.bin");
  fs::create_directories(s.path / "out");

  std::string exe = cli::ZetpackPath().string();
  std::string archive = (s.path / "big.zet").string();
  std::string out = (s.path / "out").string();
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("x"), const_cast<char*>("-o"),
                             const_cast<char*>(out.c_str()), const_cast<char*>(archive.c_str()), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(0, posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ));
  posix_spawn_file_actions_destroy(&actions);
  // Killed as soon as the file shows anything: a file reserved at its full
  // size before the data shows that size at once.
  std::string target = out + "/src/big.bin";
  struct stat st;
  bool seen = false;
  for (int i = 0; i < 20000000 && !seen; i++) seen = stat(target.c_str(), &st) == 0 && st.st_size > 0;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(seen);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the extraction ended before it was killed";
  ASSERT_EQ(0, stat(target.c_str(), &st));
  EXPECT_LT(static_cast<uint64_t>(st.st_size), size);
}

// Replacing a file on a disk without room for a second copy of it (0.66 MB
// free, a 1 MB file): the copy beside it cannot be written, so the file is
// overwritten in place, and the output says so.  A small file system of its
// own is mounted for it, which needs root.
TEST(ExtractSafetyCliTest, ReplacingOnANearlyFullDiskOverwritesInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  cli::Scratch s("fulldisk");
  fs::path disk = s.path / "disk";
  fs::create_directories(disk);
  if (std::system(("mount -t tmpfs -o size=1700k tmpfs " + cli::Quote(disk.string()) + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs could be mounted here";
  struct Unmount {
    std::string path;
    ~Unmount() { (void)!std::system(("umount " + cli::Quote(path)).c_str()); }
  } unmount{disk.string()};
  std::string fresh(1 << 20, 'n'), old(1 << 20, 'o');
  for (size_t i = 0; i < fresh.size(); i += 7) fresh[i] = char(i >> 3);
  cli::WriteFile(s.path / "src" / "f.bin", fresh);
  ASSERT_EQ(0, cli::Run(s.path, "a -m store new.zet -C src f.bin").code);
  cli::WriteFile(disk / "f.bin", old);

  cli::Result r = cli::Run(s.path, "x -y -o disk new.zet");
  EXPECT_EQ(0, r.code);
  EXPECT_TRUE(cli::ReadFile(disk / "f.bin") == fresh);
  bool said = false;
  for (const std::string& line : r.out) said = said || line.find("overwritten in place") != std::string::npos;
  EXPECT_TRUE(said);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(disk)) left.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"f.bin"}, left);
}

}  // namespace
