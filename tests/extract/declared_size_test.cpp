// An entry whose data gives more or fewer bytes than its header records is
// damaged, even when the bytes it gave match the recorded CRC: it fails like
// a CRC error (message, exit code 3, no file), and no output file ever ends
// anywhere but at the bytes written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_bytes.h"
#include "archive/test_files.h"
#include "base/error_state.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "extract/extract_run.h"
#include "support/scripted_host.h"

using namespace testarchive;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; i++) v[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
  return v;
}

std::string Text(size_t size) {
  static const char* words[] = {"declared ", "size ", "stored ", "packed ", "window ", "\n"};
  std::string s;
  for (uint32_t seed = 11; s.size() < size;) {
    seed = seed * 1103515245u + 12345u;
    s += words[(seed >> 16) % 6];
  }
  s.resize(size);
  return s;
}

// A stored entry made by hand: data as stored, the unpacked size the header
// records, and the CRC of the first crcBytes bytes of the data.
std::vector<uint8_t> StoredEntry(const std::vector<uint8_t>& data, uint64_t declared, size_t crcBytes) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec f;
  f.name = "entry.bin";
  f.data = data;
  f.autoUnpackedSize = false;
  f.unpackedSize = static_cast<uint32_t>(declared);
  if ((declared >> 32) != 0) {
    f.flags = kFileLargeSizes;
    f.unpackedHigh = static_cast<uint32_t>(declared >> 32);
  }
  f.autoCrc = false;
  f.dataCrc = Crc32OfBytes(std::vector<uint8_t>(data.begin(), data.begin() + crcBytes));
  a.File(f);
  a.End();
  return a.bytes;
}

// Rewrites the unpacked size and data CRC of the first file header of an
// archive our writer made, with a correct header CRC.
void PatchFirstEntry(std::vector<uint8_t>* bytes, uint32_t unpacked, uint32_t crc) {
  size_t at = kMarkerSize + (bytes->at(kMarkerSize + 5) | (bytes->at(kMarkerSize + 6) << 8));
  ASSERT_EQ(kFileHeaderType, bytes->at(at + 2));
  size_t size = bytes->at(at + 5) | (bytes->at(at + 6) << 8);
  std::vector<uint8_t> h(bytes->begin() + at, bytes->begin() + at + size);
  for (int i = 0; i < 4; i++) {
    h[11 + i] = static_cast<uint8_t>(unpacked >> (8 * i));
    h[16 + i] = static_cast<uint8_t>(crc >> (8 * i));
  }
  uint16_t headerCrc = HeaderCrc16(h.data(), h.size());
  h[0] = static_cast<uint8_t>(headerCrc);
  h[1] = static_cast<uint8_t>(headerCrc >> 8);
  std::copy(h.begin(), h.end(), bytes->begin() + at);
}

class DeclaredSizeTest : public ::testing::Test {
 protected:
  void SetUp() override { out = sandbox.Slash() + "out/"; }

  std::vector<uint8_t> LzEntry(const std::string& content) {
    std::string path = sandbox.Path("lz.zet");
    {
      PackOptions options;
      options.method = kPackMethodKindLz;
      PackFileStore store;
      ArchiveWriter writer(options, &store);
      EXPECT_TRUE(writer.Create(path.c_str(), nullptr)) << writer.Error();
      PackEntry entry;
      entry.name = u"entry.bin";
      entry.size = int64_t(content.size());
      PackMemoryInput input(content.data(), entry.size);
      EXPECT_TRUE(writer.AddFile(entry, &input)) << writer.Error();
      EXPECT_TRUE(writer.Finish()) << writer.Error();
    }
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadFile(path, &bytes));
    fs::remove(path);
    return bytes;
  }

  int Run(const std::vector<uint8_t>& bytes, char command, bool keepBroken = false) {
    ResetErrorState();
    fs::remove_all(out);
    fs::create_directories(out);
    host.errorLines.clear();
    std::string path = sandbox.Path("s.zet");
    WriteFile(path, bytes);
    return ExtractEverything(path, out, command, keepBroken);
  }

  ScriptedHost host;
  TempFolder sandbox;
  std::string out;
};

TEST_F(DeclaredSizeTest, SizeThatDiffersFromTheDataIsACrcFailure) {
  const std::string text = Text(4000);
  const std::vector<uint8_t> lz = LzEntry(text);
  const uint32_t textCrc = Crc32OfBytes(Bytes(text));
  const uint32_t halfCrc = Crc32OfBytes(Bytes(text.substr(0, 2000)));
  auto patched = [&](uint32_t unpacked, uint32_t crc) {
    std::vector<uint8_t> b(lz);
    PatchFirstEntry(&b, unpacked, crc);
    return b;
  };
  const std::vector<uint8_t> data = Pattern(1000);
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
  } cases[] = {
      // 1000 bytes claiming 2,000,000: was a 2,000,000-byte file, exit 0.
      {"stored, declared 2000 times its data", StoredEntry(data, 2000000, 1000)},
      // 12 bytes claiming 10 GiB.
      {"stored, 12 bytes declaring 10 GiB", StoredEntry(Pattern(12), 10ull << 30, 12)},
      // The CRC covers the declared half only: the rest of the data is extra.
      {"stored, declared half its data", StoredEntry(data, 500, 500)},
      {"lz, declared twice what it gives", patched(8000, textCrc)},
      {"lz, declared half what it gives", patched(2000, halfCrc)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExitCrc, Run(c.archive, 'X'));
    EXPECT_EQ(std::vector<std::string>{"CRC failed in entry.bin"}, host.errorLines);
    EXPECT_TRUE(fs::is_empty(out)) << "a damaged entry leaves no file";
    EXPECT_EQ(ExitCrc, Run(c.archive, 'T'));
    EXPECT_EQ(std::vector<std::string>{"CRC failed in entry.bin"}, host.errorLines);
  }

  // The same entries with sizes that agree extract to exactly their bytes.
  ASSERT_EQ(0, Run(StoredEntry(data, 1000, 1000), 'X'));
  EXPECT_EQ(1000u, fs::file_size(out + "entry.bin"));
  ASSERT_EQ(0, Run(lz, 'X'));
  EXPECT_EQ(text, ReadText(out + "entry.bin"));
}

// Kept despite the damage, the file still ends at the bytes the data gave,
// not at the size the header claimed (and preallocated).
TEST_F(DeclaredSizeTest, KeptBrokenFileEndsAtTheBytesWritten) {
  const std::string text = Text(4000);
  std::vector<uint8_t> bytes = LzEntry(text);
  PatchFirstEntry(&bytes, 8000, Crc32OfBytes(Bytes(text)));
  EXPECT_EQ(ExitCrc, Run(bytes, 'X', true));
  EXPECT_EQ(text, ReadText(out + "entry.bin"));
}

// Packed sizes near the top of the 64-bit range (split entries and damaged
// headers give them): the preallocation hint once multiplied them by its
// ratio and overflowed.  The entry fails as data that ends early; no file
// is left and nothing is preallocated from the declared size.
TEST_F(DeclaredSizeTest, HugePackedSizeIsNoPreallocationAndFails) {
  const std::vector<uint8_t> data = Pattern(1000);
  for (uint64_t declared : {uint64_t(1000), uint64_t(200000000)}) {
    SCOPED_TRACE(declared);
    ArchiveBytes a;
    a.Marker().Main();
    FileSpec f;
    f.name = "entry.bin";
    f.data = data;
    f.method = 0x33;
    f.flags = kFileLargeSizes;
    f.autoPackedSize = false;
    f.packedSize = 1000;
    f.packedHigh = 0x7FFFFFF0;
    f.autoUnpackedSize = false;
    f.unpackedSize = static_cast<uint32_t>(declared);
    a.File(f);
    a.End();
    EXPECT_NE(ExitSuccess, Run(a.bytes, 'X'));
    EXPECT_TRUE(fs::is_empty(out));
  }
}

}  // namespace
