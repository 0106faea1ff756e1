// LZ with filters through the writer and back through the reader: x86 code
// and sampled sound are filtered (smaller than without), split over pieces,
// in solid entries too, and every entry tests with its CRC.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "base/error_state.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "support/scripted_host.h"

namespace {

namespace fs = std::filesystem;

// Builds size bytes from a linear congruential generator with a fixed seed of 11, so each run
// yields the same data. About 15 in 100 steps emit the byte 0xE8 and a 4-byte little-endian
// displacement to one of 40 fixed targets. Every other step emits one byte taken from ops.
std::string X86Like(size_t size) {
  std::string b;
  uint32_t seed = 11;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  uint32_t targets[40];
  for (uint32_t& t : targets) t = next() % 500000;
  static const char ops[] = "\x8b\x89\x55\x48\x83\xc4\x5d\xc3\x90\x0f";
  while (b.size() < size) {
    if (next() % 100 < 15) {
      // The displacement counts from the end of the five bytes about to be appended. For example,
      // target 1000 at current size 200 gives 1000 - 205 = 795.
      int32_t rel = static_cast<int32_t>(targets[next() % 40]) - static_cast<int32_t>(b.size() + 5);
      b += '\xE8';
      for (int i = 0; i < 4; i++) b += static_cast<char>(static_cast<uint32_t>(rel) >> (8 * i));
    } else {
      b += ops[next() % 10];
    }
  }
  // A five-byte group that starts near the end can overshoot, so the result is cut back to exactly
  // size bytes.
  b.resize(size);
  return b;
}

// Builds interleaved stereo 16-bit little-endian samples from two slow sine and cosine curves, at
// 4 bytes per sample, so 60000 samples make 240000 bytes.
std::string Sound(size_t samples) {
  std::string s;
  for (size_t i = 0; i < samples; i++) {
    int16_t l = static_cast<int16_t>(3000 * std::sin(i / 50.0)), r = static_cast<int16_t>(2000 * std::cos(i / 70.0));
    s += static_cast<char>(l & 0xFF);
    s += static_cast<char>(l >> 8);
    s += static_cast<char>(r & 0xFF);
    s += static_cast<char>(r >> 8);
  }
  return s;
}

struct Packed {
  int64_t packed[2] = {};
  int code = -1;
};

// Packs both files into a new temporary archive and reads each entry's packed size back from its
// header. It then runs the extractor's 'T' command over the archive and returns the sizes together
// with the resulting error code.
Packed PackAndTest(bool filters, bool solid) {
  ScriptedHost host;
  Packed result;
  // The steady-clock tick count in the name keeps the plain and filtered runs from sharing one
  // file.
  fs::path path = fs::temp_directory_path() /
                  ("pack-filters-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                   ".zet");
  std::string files[2] = {X86Like(1100000), Sound(60000)};  // the code spans two pieces
  {
    PackOptions o;
    o.method = kPackMethodKindLz;
    o.filters = filters;
    o.solid = solid;
    PackFileStore store;
    ArchiveWriter w(o, &store);
    EXPECT_TRUE(w.Create(path.string().c_str(), nullptr));
    const char16_t* names[2] = {u"code.exe", u"sound.raw"};
    for (int i = 0; i < 2; i++) {
      PackEntry e;
      e.name = reinterpret_cast<const WChar*>(names[i]);
      e.size = static_cast<int64_t>(files[i].size());
      PackMemoryInput in(files[i].data(), e.size);
      EXPECT_TRUE(w.AddFile(e, &in)) << w.Error();
    }
    EXPECT_TRUE(w.Finish());
  }
  {
    // The archive is opened only after the writer's scope has closed and Finish has run.
    Archive arc;
    EXPECT_TRUE(arc.Open(path.string().c_str(), nullptr));
    EXPECT_TRUE(arc.LocateArchive(false));
    for (int i = 0; i < 2; i++) {
      // Headers come back in the order the entries were added, so packed[0] is the code and
      // packed[1] is the sound.
      EXPECT_GT(arc.ReadBlock(), 0);
      result.packed[i] = arc.fileRecord.packedSize64;
      arc.SkipToNextBlock();
    }
  }
  // Clearing the error state here makes the code returned below reflect only this extraction, not
  // an earlier PackAndTest call.
  ResetErrorState();
  ExtractOptions options;
  options.command = 'T';
  options.fileMasks.Add("*", nullptr);
  options.archiveNames.Add(path.string().c_str(), nullptr);
  Extractor extractor;
  extractor.ExtractAll(&options);
  result.code = GetErrorCode();
  EXPECT_EQ(extractor.failedCount, 0);
  fs::remove(path);
  return result;
}

TEST(FiltersRoundTripTest, FilteredEntriesTestCleanAndPackSmaller) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    Packed plain = PackAndTest(false, solid);
    Packed filtered = PackAndTest(true, solid);
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(filtered.code, 0);
    // x86 calls to repeated targets and a smooth signal both gain clearly.
    EXPECT_LT(filtered.packed[0] * 10, plain.packed[0] * 9) << filtered.packed[0] << " " << plain.packed[0];
    // Filtered code must stay under 90% of plain (filtered*10 < plain*9), and filtered sound must
    // be under half of plain. For example, plain sound of 100000 bytes requires filtered sound
    // below 50000.
    EXPECT_LT(filtered.packed[1] * 2, plain.packed[1]) << filtered.packed[1] << " " << plain.packed[1];
  }
}

}  // namespace
