// UnpackIO against real archive files: reads bounded by the entry, reads
// that cross volumes, decryption however the reads are split, and the
// output rules (memory room, skipped writes and CRCs, stored copies).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_bytes.h"
#include "archive/test_files.h"
#include "base/disk_file.h"
#include "base/error_state.h"
#include "support/scripted_host.h"

using namespace testarchive;

namespace {

class UnpackIOTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  // Opens path and reads its first file header.
  void OpenFirst(Archive* archive, const std::string& path) {
    ASSERT_TRUE(archive->Open(path.c_str(), nullptr));
    ASSERT_TRUE(archive->LocateArchive(true));
    ASSERT_GT(archive->ReadBlock(), 0);
  }
  ScriptedHost host;
  TempFolder dir;
};

TEST_F(UnpackIOTest, ReadsStopAtTheEntrysEnd) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec f;
  f.data = Bytes("0123456789");
  a.File(f);
  a.End();
  std::string path = dir.Path("r.zet");
  WriteFile(path, a.bytes);
  Archive archive;
  OpenFirst(&archive, path);
  UnpackIO io;
  io.SetFiles(&archive, nullptr);
  io.packedLeft = 10;
  io.progressTotal = 1000;
  uint8_t buffer[32];
  EXPECT_EQ(0, io.ReadPacked(buffer, 0));  // nothing asked, nothing read, progress still reported
  EXPECT_EQ(1u, host.progress.size());
  EXPECT_EQ(4, io.ReadPacked(buffer, 4));
  EXPECT_EQ(6, io.ReadPacked(buffer + 4, 32));
  EXPECT_EQ(0, io.ReadPacked(buffer, 32));
  EXPECT_EQ("0123456789", std::string(buffer, buffer + 10));
  EXPECT_EQ(10, io.totalPackedRead);
  EXPECT_EQ(std::make_pair(int64_t(1000), archive.curBlockPos + 10), host.progress.back());
  // Bytes of the entry only: the packed CRC is kept for split entries alone.
  EXPECT_EQ(0xFFFFFFFFu, io.packedCrc);
}

TEST_F(UnpackIOTest, OneReadCrossesTwoVolumeBoundaries) {
  const char* parts[] = {"aaaa", "bbbbbb", "cc"};
  for (int v = 0; v < 3; v++) {
    ArchiveBytes a;
    a.Marker().Main(kMainVolume);
    FileSpec f;
    f.name = "split.bin";
    f.flags = static_cast<uint16_t>((v > 0 ? kFileSplitBefore : 0) | (v < 2 ? kFileSplitAfter : 0));
    f.data = Bytes(parts[v]);
    f.autoCrc = v < 2 ? false : true;
    f.dataCrc = v < 2 ? Crc32OfBytes(f.data) : 0;
    a.File(f);
    a.End(v < 2 ? kEndNextVolume : 0);
    WriteFile(dir.Path(v == 0 ? "s.zet" : v == 1 ? "s.z00" : "s.z01"), a.bytes);
  }
  Archive archive;
  OpenFirst(&archive, dir.Path("s.zet"));
  UnpackIO io;
  io.SetFiles(&archive, nullptr);
  io.packedLeft = archive.fileRecord.packedSize64;
  io.allowVolumeSwitch = true;
  io.showProgress = false;
  uint8_t buffer[64];
  ASSERT_EQ(12, io.ReadPacked(buffer, 64));
  EXPECT_EQ("aaaabbbbbbcc", std::string(buffer, buffer + 12));
  EXPECT_FALSE(io.allowVolumeSwitch);
  EXPECT_EQ(2, io.totalPackedRead);  // counted from the last volume's start
  EXPECT_TRUE(host.errorLines.empty());  // both packed CRCs matched
  EXPECT_EQ(2u, host.messages.size());
}

TEST_F(UnpackIOTest, DecryptionDoesNotDependOnHowReadsAreSplit) {
  static const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  std::vector<uint8_t> plain(16 * 40);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = static_cast<uint8_t>(i * 7 + 1);
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec f;
  f.flags = kFileEncrypted | kFileSalt;
  f.salt.assign(salt, salt + 8);
  f.data = EncryptData(plain, "key", salt, true);
  a.File(f);
  a.End();
  std::string path = dir.Path("e.zet");
  WriteFile(path, a.bytes);
  for (int step : {16, 48, 160, 640}) {
    SCOPED_TRACE(step);
    Archive archive;
    OpenFirst(&archive, path);
    UnpackIO io;
    io.SetFiles(&archive, nullptr);
    io.SetDecryption(36, "key", salt, true);
    io.packedLeft = int64_t(plain.size());
    io.showProgress = false;
    std::vector<uint8_t> got(plain.size());
    size_t done = 0;
    int n;
    while ((n = io.ReadPacked(got.data() + done, step)) > 0) done += size_t(n);
    EXPECT_EQ(plain.size(), done);
    EXPECT_TRUE(plain == got);
  }
}

TEST_F(UnpackIOTest, OutputRules) {
  UnpackIO io;
  GrowableArray<uint8_t> room;
  io.SetUnpackToMemory(&room, 8);
  io.WriteUnpacked(reinterpret_cast<const uint8_t*>("abcde"), 5);
  io.WriteUnpacked(reinterpret_cast<const uint8_t*>("fghij"), 5);  // does not fit: dropped whole
  io.WriteUnpacked(reinterpret_cast<const uint8_t*>("xyz"), 3);
  EXPECT_EQ("abcdexyz", std::string(room.items, room.items + room.count));
  // The array grew with the data, never past the limit and one spare byte.
  EXPECT_LE(room.capacity, 9u);
  EXPECT_EQ(13u, io.totalUnpackedWritten);
  EXPECT_EQ(~Crc32OfBytes(Bytes("abcdefghijxyz")), io.unpackedCrc);

  UnpackIO skipping;
  skipping.skipWrite = true;
  skipping.WriteUnpacked(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(3u, skipping.totalUnpackedWritten);
  EXPECT_EQ(~Crc32OfBytes(Bytes("abc")), skipping.unpackedCrc);
  skipping.Reset();
  skipping.skipWrite = skipping.skipCrc = true;
  skipping.WriteUnpacked(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(0xFFFFFFFFu, skipping.unpackedCrc);
}

TEST_F(UnpackIOTest, CopyStoredReadsEverythingAndWritesTheUnpackedSize) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec f;
  f.data = Bytes("0123456789");
  a.File(f);
  FileSpec empty;
  empty.name = "empty";
  a.File(empty);
  a.End();
  std::string path = dir.Path("c.zet");
  WriteFile(path, a.bytes);
  Archive archive;
  OpenFirst(&archive, path);
  UnpackIO io;
  GrowableArray<uint8_t> room;
  io.SetUnpackToMemory(&room, 16);
  io.SetFiles(&archive, nullptr);
  io.packedLeft = 10;
  io.CopyStored(4);  // the excess is read but not written
  EXPECT_EQ(4u, io.totalUnpackedWritten);
  EXPECT_EQ(10, io.totalPackedRead);
  EXPECT_EQ("0123", std::string(room.items, room.items + room.count));

  archive.SkipToNextBlock();
  ASSERT_GT(archive.ReadBlock(), 0);
  io.Reset();
  io.SetFiles(&archive, nullptr);
  io.CopyStored(0);
  EXPECT_EQ(0u, io.totalUnpackedWritten);
}

// Large stored entries written to a file are read (or, with a read fault
// armed far ahead, only checked) on a second thread: the same CRC and the
// same bytes as one thread gives, also when the data hold more than the
// unpacked size, and when the archive ends early (the bytes there are all
// that is written and counted), and when a damaged header's size is
// negative.
TEST_F(UnpackIOTest, LargeStoredCopyToAFileKeepsItsCrcAndBytes) {
  std::vector<uint8_t> data((20 << 20) + 3);
  uint32_t seed = 1;
  for (uint8_t& b : data) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec f;
  f.data = data;
  a.File(f);
  a.End();
  std::string path = dir.Path("large.zet");
  WriteFile(path, a.bytes);
  const size_t dataStart = a.bytes.size() - data.size() - 7;  // the end block is 7 bytes
  std::string cutPath = dir.Path("cut.zet");
  const size_t kept = (17 << 20) + 5;
  WriteFile(cutPath, std::vector<uint8_t>(a.bytes.begin(), a.bytes.begin() + dataStart + kept));
  struct Case {
    const char* name;
    int64_t unpacked;
    bool readFault, cut;
  } cases[] = {
      {"read ahead", int64_t(data.size()), false, false},
      {"read ahead, data past the size", int64_t(data.size()) - 5, false, false},
      {"read here", int64_t(data.size()), true, false},
      {"read here, data past the size", int64_t(data.size()) - 5, true, false},
      {"read ahead, archive cut", int64_t(data.size()), false, true},
      {"a damaged header's negative size: read, nothing written", -5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.readFault) FaultHookFailNth(FaultRead, 1000000);
    Archive archive;
    OpenFirst(&archive, c.cut ? cutPath : path);
    std::string outPath = dir.Path("large.out");
    DiskFile out;
    ASSERT_TRUE(out.Create(outPath.c_str(), nullptr));
    UnpackIO io;
    io.SetFiles(&archive, &out);
    io.packedLeft = int64_t(data.size());
    const size_t available = c.cut ? kept : data.size();
    EXPECT_EQ(int64_t(available), io.CopyStored(c.unpacked));
    FaultHookReset();
    ASSERT_TRUE(out.Close());
    const int64_t expectedSize = std::max<int64_t>(0, std::min<int64_t>(c.unpacked, available));
    std::vector<uint8_t> expected(data.begin(), data.begin() + expectedSize), written;
    EXPECT_EQ(~Crc32OfBytes(expected), io.unpackedCrc);
    ASSERT_TRUE(ReadFile(outPath, &written));
    EXPECT_TRUE(written == expected);
  }
}

TEST(SelectEntry, SingleStarMask) {
  ExtractOptions options;
  options.fileMasks.Add("*", nullptr);
  struct Case {
    const char* name;
    int selected;
  } cases[] = {
      {"file", 1}, {"dir\\file.txt", 1}, {"__zet_tmp", 0}, {"__ZET_tmp", 0}, {"dir\\__zet_x", 0}, {"x__zet_", 1},
  };
  FileHeader header;
  for (const Case& c : cases) {
    strcpy(header.name, c.name);
    bool exact = true;
    EXPECT_EQ(c.selected, SelectEntry(&options, &header, &exact)) << c.name;
    if (c.selected) {
      EXPECT_FALSE(exact) << c.name;
    }
  }
  strcpy(header.name, "*");
  bool exact = false;
  EXPECT_EQ(1, SelectEntry(&options, &header, &exact));
  EXPECT_TRUE(exact);
}

TEST(SelectEntry, FirstMatchingMaskNumber) {
  ExtractOptions options;
  options.fileMasks.Add("docs\\*.txt", nullptr);
  options.fileMasks.Add("*.bin", nullptr);
  FileHeader header;
  strcpy(header.name, "data\\a.bin");
  EXPECT_EQ(2, SelectEntry(&options, &header, nullptr));
  strcpy(header.name, "docs\\sub\\a.txt");
  EXPECT_EQ(1, SelectEntry(&options, &header, nullptr));
  strcpy(header.name, "other\\a.txt");
  EXPECT_EQ(0, SelectEntry(&options, &header, nullptr));
}

}  // namespace
