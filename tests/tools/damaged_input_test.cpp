// Damaged, cut and incomplete inputs: zetpack l, t and x never end with
// exit code 0 on them, and say why, naming the file.  The archives are made
// by zetpack a; the cuts fall on every block boundary of the archive and
// inside every header, the flips on a header byte and a data byte; the
// volume cases lose a middle volume, start in the middle of a set, or take
// in a volume of another set.  A write error on standard output is an
// error as well.  The listing reads no data, unless the end block records
// the CRC of the archive's data.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/pack_output.h"
#include "tests/tools/cli_support.h"

namespace {

namespace fs = std::filesystem;

uint32_t Get(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

struct Block {
  size_t start;
  size_t headerEnd;
  int type;
};

// The blocks after the main header of an archive with plain headers.
std::vector<Block> Blocks(const std::string& b) {
  std::vector<Block> blocks;
  size_t at = 7 + Get(b, 7 + 5, 2);
  while (at + 7 <= b.size()) {
    Block k = {at, at + Get(b, at + 5, 2), static_cast<int>(Get(b, at + 2, 1))};
    uint32_t flags = Get(b, at + 3, 2);
    uint64_t data = 0;
    if (k.type == 0x74 || k.type == 0x7A)
      data = Get(b, at + 7, 4) + (flags & 0x0100 ? uint64_t(Get(b, at + 32, 4)) << 32 : 0);
    else if (flags & 0x8000)
      data = Get(b, at + 7, 4);
    blocks.push_back(k);
    if (k.type == 0x7B) break;
    at = k.headerEnd + data;
  }
  return blocks;
}

void Flip(const fs::path& p, size_t at) {
  std::string b = cli::ReadFile(p);
  ASSERT_LT(at, b.size());
  b[at] = static_cast<char>(b[at] ^ 0x20);
  cli::WriteFile(p, b);
}

void Cut(const fs::path& p, size_t size) { fs::resize_file(p, size); }

struct Damage {
  std::string what;
  std::string archive;              // the file given to l, t and x
  std::function<void(const fs::path&)> make;
  std::string cause;                // part of a message line, file name included
  bool listingSeesIt = true;        // l reads headers only, no data
};

class DamagedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cli::WriteFile(work.path / "src" / "a.txt", "hello hello hello\n");
    cli::WriteFile(work.path / "src" / "sub" / "b.txt", "world world world\n");
    ASSERT_EQ(0, cli::Run(work.path, "a good.zet -C src .").code);
    good = cli::ReadFile(work.path / "good.zet");
    blocks = Blocks(good);
    ASSERT_GE(blocks.size(), 3u);
    ASSERT_EQ(0x7B, blocks.back().type);
    for (const char* command : {"l good.zet", "t good.zet", "x -o whole good.zet"})
      ASSERT_EQ(0, cli::Run(work.path, command).code) << command;
    fs::remove_all(work.path / "whole");
  }

  // Every case against every read command.
  void Check(const std::vector<Damage>& cases) {
    for (const Damage& d : cases) {
      for (const char* command : {"l", "t", "x -o out"}) {
        SCOPED_TRACE(d.what + ": zetpack " + command);
        cli::Scratch scratch("damaged");
        fs::copy(work.path, scratch.path, fs::copy_options::recursive);
        d.make(scratch.path);
        cli::Result r = cli::Run(scratch.path, std::string(command) + " " + d.archive);
        std::string err;
        for (const std::string& l : r.err) err += l + "\n";
        if (!d.listingSeesIt && command[0] == 'l') {
          EXPECT_EQ(0, r.code) << err;
          continue;
        }
        EXPECT_NE(0, r.code) << err;
        bool named = false;
        for (const std::string& l : r.err) named = named || (l.rfind("zetpack: ", 0) == 0 && l.find(d.cause) != std::string::npos);
        EXPECT_TRUE(named) << "no message with \"" << d.cause << "\":\n" << err;
      }
    }
  }

  cli::Scratch work{"damaged-work"};
  std::string good;
  std::vector<Block> blocks;
};

TEST_F(DamagedInputTest, OneArchive) {
  std::vector<Damage> cases;
  for (const Block& k : blocks) {
    const size_t start = k.start, inside = k.start + 3;
    cases.push_back({"cut at the block at " + std::to_string(start), "cut.zet",
                     [start](const fs::path& dir) {
                       fs::copy_file(dir / "good.zet", dir / "cut.zet");
                       Cut(dir / "cut.zet", start);
                     },
                     "cut.zet: the archive has no end block"});
    cases.push_back({"cut inside the header at " + std::to_string(start), "cut.zet",
                     [inside](const fs::path& dir) {
                       fs::copy_file(dir / "good.zet", dir / "cut.zet");
                       Cut(dir / "cut.zet", inside);
                     },
                     "cut.zet: Unexpected end of archive"});
  }
  const size_t firstData = blocks[0].headerEnd, nameByte = good.find("a.txt", blocks[0].start) + 2;
  cases.push_back({"cut inside the data", "cut.zet",
                   [firstData](const fs::path& dir) {
                     fs::copy_file(dir / "good.zet", dir / "cut.zet");
                     Cut(dir / "cut.zet", firstData + 2);
                   },
                   "cut.zet: Unexpected end of archive"});
  cases.push_back({"cut inside the main header", "cut.zet",
                   [](const fs::path& dir) {
                     fs::copy_file(dir / "good.zet", dir / "cut.zet");
                     Cut(dir / "cut.zet", 12);
                   },
                   "cut.zet: the archive header is cut short or damaged"});
  cases.push_back({"a flipped main header byte", "good.zet", [](const fs::path& dir) { Flip(dir / "good.zet", 7 + 8); },
                   "good.zet: The archive header is corrupt"});
  cases.push_back({"a flipped file header byte", "good.zet",
                   [nameByte](const fs::path& dir) { Flip(dir / "good.zet", nameByte); },
                   "good.zet: The file \"a.Txt\" header is corrupt"});
  Damage data = {"a flipped data byte", "good.zet", [firstData](const fs::path& dir) { Flip(dir / "good.zet", firstData); },
                 "good.zet: CRC failed in a.txt"};
  data.listingSeesIt = false;
  cases.push_back(data);
  cases.push_back({"an empty file", "empty.zet", [](const fs::path& dir) { cli::WriteFile(dir / "empty.zet", ""); },
                   "empty.zet: not an archive"});
  Check(cases);
}

TEST_F(DamagedInputTest, VolumeSets) {
  // Two sets of the same shape with other names: each volume of one could
  // pass for the same volume of the other but for what it holds.
  std::string data(700, 'v');
  cli::WriteFile(work.path / "one" / "first.bin", data);
  cli::WriteFile(work.path / "one" / "second.bin", data);
  cli::WriteFile(work.path / "two" / "other.bin", data);
  cli::WriteFile(work.path / "two" / "third.bin", data);
  ASSERT_EQ(0, cli::Run(work.path, "a -m store -v 500 one.zet -C one .").code);
  ASSERT_EQ(0, cli::Run(work.path, "a -m store -v 500 two.zet -C two .").code);
  ASSERT_TRUE(fs::exists(work.path / "one.z01"));
  ASSERT_TRUE(fs::exists(work.path / "two.z01"));
  // Whole, the sets read cleanly, entries split across volumes included.
  for (const char* command : {"l one.zet", "t one.zet", "x -o whole one.zet", "l -q two.zet second.bin"}) {
    cli::Result r = cli::Run(work.path, command);
    EXPECT_EQ(command[0] == 'l' && command[3] == 'q' ? 1 : 0, r.code) << command;
  }
  EXPECT_EQ(data, cli::ReadFile(work.path / "whole" / "second.bin"));
  fs::remove_all(work.path / "whole");
  std::vector<Damage> cases = {
      {"a missing middle volume", "one.zet", [](const fs::path& dir) { fs::remove(dir / "one.z00"); },
       "cannot open the next volume one.z00: "},
      {"started from a middle volume", "one.z00", [](const fs::path&) {},
       "one.z00 is not the first volume of its set; start with one.zet"},
      {"started from the last volume", "one.z01", [](const fs::path&) {},
       "one.z01 is not the first volume of its set; start with one.zet"},
      {"a volume of another set", "one.zet",
       [](const fs::path& dir) { fs::copy_file(dir / "two.z00", dir / "one.z00", fs::copy_options::overwrite_existing); },
       "one.z00 does not continue this archive"},
      {"a volume out of order", "one.zet",
       [](const fs::path& dir) { fs::copy_file(dir / "one.z01", dir / "one.z00", fs::copy_options::overwrite_existing); },
       "one.z00 does not continue this archive"},
  };
  Check(cases);
}

// An archive whose end block records the CRC of its data (the writer's
// option; zetpack a does not ask for it): l checks it and so sees a flipped
// data byte.
TEST_F(DamagedInputTest, ListingChecksTheArchiveDataCrc) {
  PackOptions options;
  options.endDataCrc = true;
  PackMemoryStore store;
  ArchiveWriter writer(options, &store);
  ASSERT_TRUE(writer.Create("crc.zet", nullptr));
  const std::string content = "the listing sees this";
  PackEntry entry;
  entry.name = u"data.txt";
  entry.size = static_cast<int64_t>(content.size());
  entry.attributes = 0x20;
  entry.times.modified.year = 2024;
  entry.times.modified.month = 5;
  entry.times.modified.day = 6;
  PackMemoryInput input(content.data(), entry.size);
  ASSERT_TRUE(writer.AddFile(entry, &input)) << writer.Error();
  ASSERT_TRUE(writer.Finish()) << writer.Error();
  ASSERT_EQ(1, store.Count());
  std::string bytes(reinterpret_cast<char*>(store.Volume(0)->bytes), static_cast<size_t>(store.Volume(0)->size));
  cli::WriteFile(work.path / "crc.zet", bytes);
  EXPECT_EQ(0, cli::Run(work.path, "l crc.zet").code);

  size_t at = bytes.find(content);
  ASSERT_NE(std::string::npos, at);
  Flip(work.path / "crc.zet", at);
  cli::Result r = cli::Run(work.path, "l crc.zet");
  EXPECT_EQ(3, r.code);
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ("zetpack: crc.zet: the archive data do not match their CRC: the archive is damaged", r.err[0]);
}

// The listing is the work of l: when it cannot be written, l fails.
TEST_F(DamagedInputTest, WriteErrorOnStandardOutput) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::string cmd = "cd " + cli::Quote(work.path.string()) + " && " + cli::Quote(cli::ZetpackPath().string()) +
                    " l good.zet >/dev/full 2>err.txt </dev/null";
  int status = std::system(cmd.c_str());
  EXPECT_EQ(5, (status >> 8) & 0xFF);
  EXPECT_NE(std::string::npos, cli::ReadFile(work.path / "err.txt").find("zetpack: write error on standard output: "));
}

}  // namespace
