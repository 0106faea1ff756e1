// zetpack a at every level with every method, solid or not, on one and on
// two threads: zetpack t passes, zetpack x gives back every byte, and the
// archive made on two threads is the one made on one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/cli_support.h"

namespace {

namespace fs = std::filesystem;

uint32_t Next(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 8;
}

std::string Text(size_t size, uint32_t seed) {
  static const char* words[] = {"volume ", "entry ", "header ", "window ", "the ", "of ", "archive ", ".\n"};
  std::string s;
  while (s.size() < size) s += words[Next(&seed) % 8];
  s.resize(size);
  return s;
}

std::string Noise(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(Next(&seed) >> 4);
  return s;
}

// Calls among common opcodes: the x86 filter has work.
std::string Code(size_t size, uint32_t seed) {
  std::string b;
  static const char ops[] = "\x8b\x89\x55\x48\x83\xc4\x5d\xc3\x90\x0f";
  while (b.size() < size) {
    if (Next(&seed) % 100 < 15) {
      uint32_t rel = Next(&seed) % 300000 - static_cast<uint32_t>(b.size());
      b += '\xE8';
      for (int i = 0; i < 4; i++) b += static_cast<char>(rel >> (8 * i));
    } else {
      b += ops[Next(&seed) % 10];
    }
  }
  b.resize(size);
  return b;
}

struct File {
  const char* name;
  std::string content;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(LevelsCli, EveryLevelMethodAndThreadCountRoundTrips) {
  cli::Scratch scratch("levels");
  fs::path dir = scratch.path;
  const std::vector<File> files = {
      {"docs/readme.txt", Text(200000, 1)}, {"bin/tool.exe", Code(150000, 2)}, {"noise.bin", Noise(120000, 3)},
      {"mixed.dat", Text(50000, 4) + Noise(30000, 5) + Code(40000, 6)},  {"two.txt", "hi"},
      {"empty.txt", ""},
  };
  size_t total = 0;
  for (const File& f : files) {
    cli::WriteFile(dir / "src" / f.name, f.content);
    total += f.content.size();
  }
  int run = 0;
  for (const char* method : {"lz", "ppm", "auto", "store"})
    for (int level = 0; level <= 5; level++)
      for (const char* solid : {"", " -s"}) {
        std::string options = std::string("-m ") + method + " -mx" + std::to_string(level) + solid;
        // The PPM model's memory is kept small: the test is about the round
        // trip, not the model's size.
        if (std::string(method) == "ppm" || std::string(method) == "auto") options += " -mm 16";
        SCOPED_TRACE(options);
        std::string archives[2];
        for (int threads : {1, 2}) {
          std::string name = "r" + std::to_string(run++) + ".zet";
          cli::Result a = cli::Run(dir, "a " + options + " -mt " + std::to_string(threads) + " " + name + " -C src .");
          ASSERT_EQ(0, a.code) << Joined(a.err);
          archives[threads - 1] = cli::ReadFile(dir / name);
          cli::Result t = cli::Run(dir, "t " + name);
          EXPECT_EQ(0, t.code) << Joined(t.err);
          std::string out = "out" + std::to_string(run);
          cli::Result x = cli::Run(dir, "x -o " + out + " " + name);
          ASSERT_EQ(0, x.code) << Joined(x.err);
          for (const File& f : files) EXPECT_TRUE(cli::ReadFile(dir / out / f.name) == f.content) << f.name;
          fs::remove_all(dir / out);
          fs::remove(dir / name);
        }
        EXPECT_TRUE(archives[0] == archives[1])
            << "-mt 1: " << archives[0].size() << " bytes, -mt 2: " << archives[1].size();
        // Level 0 and store hold every byte; any other level packs the text
        // and code while the noise goes out stored.
        if (level == 0 || std::string(method) == "store")
          EXPECT_GT(archives[0].size(), total);
        else
          EXPECT_LT(archives[0].size(), total * 4 / 5);
      }
}

}  // namespace
