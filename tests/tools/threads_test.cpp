// zetpack -mt: the archive is the same byte for byte whatever the number of
// compression threads, for entries larger than one chunk of the parallel
// coder (4 MB) and for many small ones, solid or not; and it tests clean.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/cli_support.h"

namespace {

namespace fs = std::filesystem;

std::string Content(size_t size, uint32_t seed) {
  static const char* words[] = {"thread ", "chunk ", "window ", "stream ", "the ", "\n", "match ", "entry "};
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    seed = seed * 1103515245u + 12345u;
    uint32_t r = seed >> 8;
    if (r % 16 == 0) {
      for (int i = 0; i < 24; i++) s += static_cast<char>(r >> (i % 3 * 8));  // some binary noise
    } else {
      s += words[r % 8];
    }
  }
  s.resize(size);
  return s;
}

TEST(ThreadsTest, TheArchiveIsTheSameForAnyNumberOfThreads) {
  cli::Scratch scratch("threads");
  fs::path dir = scratch.path;
  cli::WriteFile(dir / "src" / "large.dat", Content(9u << 20, 1));
  for (int i = 0; i < 40; i++)
    cli::WriteFile(dir / "src" / "small" / ("f" + std::to_string(i) + ".txt"), Content(1000 + 3000 * i, 100 + i));
  struct Case {
    const char* options;
  };
  const Case cases[] = {{"-mx1"}, {"-mx1 -s"}, {"-m auto -mx2 -mm 8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string first;
    for (int threads : {1, 2, 5}) {
      std::string name = "t" + std::to_string(threads) + ".zet";
      cli::Result a = cli::Run(dir, std::string("a ") + c.options + " -mt " + std::to_string(threads) + " " + name + " src");
      ASSERT_EQ(a.code, 0) << (a.err.empty() ? "" : a.err[0]);
      std::string bytes = cli::ReadFile(dir / name);
      if (first.empty())
        first = bytes;
      else
        EXPECT_TRUE(bytes == first) << threads << " threads: " << bytes.size() << " bytes, 1 thread: " << first.size();
      cli::Result t = cli::Run(dir, "t " + name);
      EXPECT_EQ(t.code, 0);
      fs::remove(dir / name);
    }
  }
}

}  // namespace
