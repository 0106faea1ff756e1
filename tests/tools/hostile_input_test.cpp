// Hostile archives through zetpack: sizes in headers that the data does not
// back.  A comment that claims gigabytes is refused without allocating them
// (each run is limited to 256 MB of address space), and entries whose data
// gives another size than recorded fail as damaged, never as "All OK".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_bytes.h"
#include "archive/headers.h"
#include "base/error_state.h"
#include "pack/archive_writer.h"
#include "tests/tools/cli_support.h"

using namespace testarchive;

namespace {

namespace fs = std::filesystem;

// A sanitizer's shadow memory needs far more address space than the limit.
#if defined(__SANITIZE_ADDRESS__)
const unsigned long kLimitKb = 0;
#else
const unsigned long kLimitKb = 256 * 1024;
#endif

std::vector<uint8_t> StoredComment(const std::string& text, uint32_t declared) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec c;
  c.type = kServiceHeaderType;
  c.name = "CMT";
  c.data = Bytes(text);
  c.autoUnpackedSize = false;
  c.unpackedSize = declared;
  a.File(c);
  FileSpec f;
  f.name = "a.txt";
  f.data = Bytes("hello\n");
  a.File(f);
  a.End();
  return a.bytes;
}

std::vector<uint8_t> StoredEntry(size_t size, uint64_t declared) {
  ArchiveBytes a;
  a.Marker().Main();
  FileSpec f;
  f.name = "entry.bin";
  f.data.assign(size, 'd');
  f.autoUnpackedSize = false;
  f.unpackedSize = static_cast<uint32_t>(declared);
  if ((declared >> 32) != 0) {
    f.flags = kFileLargeSizes;
    f.unpackedHigh = static_cast<uint32_t>(declared >> 32);
  }
  a.File(f);
  a.End();
  return a.bytes;
}

// An archive of our writer whose comment is LZ-compressed: size bytes of
// script lines, the first block after the main header.
std::vector<uint8_t> LzComment(const fs::path& dir, size_t size) {
  std::string text;
  while (text.size() < size) text += "Text=a line of the installer script\r\n";
  text.resize(size);
  fs::path path = dir / "lzc.zet";
  {
    PackOptions options;
    options.method = kPackMethodKindLz;
    PackFileStore store;
    ArchiveWriter writer(options, &store);
    EXPECT_TRUE(writer.Create(path.string().c_str(), nullptr)) << writer.Error();
    EXPECT_TRUE(writer.AddComment(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), false));
    EXPECT_TRUE(writer.Finish()) << writer.Error();
  }
  std::string bytes = cli::ReadFile(path);
  fs::remove(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The first block after the main header gets another unpacked size; its
// header CRC is made right again.
std::vector<uint8_t> WithDeclaredSize(std::vector<uint8_t> bytes, uint32_t unpacked) {
  size_t at = kMarkerSize + (bytes[kMarkerSize + 5] | (bytes[kMarkerSize + 6] << 8));
  size_t size = bytes[at + 5] | (bytes[at + 6] << 8);
  for (int i = 0; i < 4; i++) bytes[at + 11 + i] = static_cast<uint8_t>(unpacked >> (8 * i));
  uint16_t crc = HeaderCrc16(&bytes[at], size);
  bytes[at] = static_cast<uint8_t>(crc);
  bytes[at + 1] = static_cast<uint8_t>(crc >> 8);
  return bytes;
}

std::string AsText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(HostileInputTest, SizesTheDataDoesNotBack) {
  cli::Scratch scratch("hostile");
  const std::vector<uint8_t> lz = LzComment(scratch.path, 1 << 20);
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    const char* command;
    int code;
    std::vector<std::string> err;  // in order; '*' matches any text
    std::vector<std::string> out;
  } cases[] = {
      // Was: 82 s, 12.6 GB of memory, exit 0.
      {"stored comment of 14 bytes declaring 0xFFFFFFF0", StoredComment("Title=Hostile\n", 0xFFFFFFF0u), "l",
       ExitCrc, {"The archive comment is damaged"}, {"*a.txt"}},
      {"stored comment declaring 64 MiB", StoredComment("Title=Hostile\n", 64u << 20), "l", ExitCrc,
       {"The archive comment is damaged"}, {}},
      {"compressed comment declaring 0xFFFFFFF0", WithDeclaredSize(lz, 0xFFFFFFF0u), "l", ExitCrc,
       {"The archive comment is damaged"}, {}},
      {"compressed comment giving more than declared", WithDeclaredSize(lz, 1000), "l", ExitCrc,
       {"The archive comment is damaged"}, {}},
      {"compressed comment giving less than declared", WithDeclaredSize(lz, 2u << 20), "l", ExitCrc,
       {"The archive comment is damaged"}, {}},
      {"compressed comment as written", lz, "l", 0, {}, {"Comment:", "Text=a line of the installer script"}},
      // Was: "All OK".
      {"stored entry of 1000 bytes declaring 2,000,000", StoredEntry(1000, 2000000), "t", ExitCrc,
       {"CRC failed in entry.bin", "Errors found (exit code 3)"}, {}},
      // Was: a 12-byte file and exit 0.
      {"stored entry of 12 bytes declaring 10 GiB", StoredEntry(12, 10ull << 30), "x -o dest", ExitCrc,
       {"CRC failed in entry.bin"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(scratch.path / "dest");
    cli::WriteFile(scratch.path / "h.zet", AsText(c.archive));
    cli::Result r = cli::Run(scratch.path, std::string(c.command) + " h.zet", kLimitKb);
    EXPECT_EQ(c.code, r.code);
    auto expectLines = [](const std::vector<std::string>& expected, const std::vector<std::string>& got) {
      size_t at = 0;
      for (const std::string& e : expected) {
        bool found = false;
        while (at < got.size() && !found) {
          const std::string& line = got[at++];
          found = e[0] == '*' ? line.size() >= e.size() - 1 && line.compare(line.size() - (e.size() - 1),
                                                                            e.size() - 1, e, 1) == 0
                              : line == e;
        }
        EXPECT_TRUE(found) << "missing line: " << e;
      }
    };
    expectLines(c.err, r.err);
    expectLines(c.out, r.out);
    for (const std::string& line : r.out) EXPECT_EQ(line.find("All OK"), std::string::npos);
    EXPECT_FALSE(fs::exists(scratch.path / "dest" / "entry.bin"));
  }
}

// The writer refuses a comment that readers would refuse.
TEST(HostileInputTest, WriterRefusesACommentBeyondTheLimit) {
  cli::Scratch scratch("bigcomment");
  cli::WriteFile(scratch.path / "src" / "a.txt", "hello\n");
  cli::WriteFile(scratch.path / "big.txt", std::string((16u << 20) + 1, 'x'));
  cli::Result r = cli::Run(scratch.path, "a -z big.txt out.zet src");
  EXPECT_EQ(ExitFatal, r.code);
  ASSERT_EQ(1u, r.err.size());
  EXPECT_EQ("The comment in big.txt is too large (at most 16 MiB once stored)", r.err[0]);
  EXPECT_FALSE(fs::exists(scratch.path / "out.zet"));
  cli::WriteFile(scratch.path / "big.txt", std::string(16u << 20, 'x'));
  EXPECT_EQ(0, cli::Run(scratch.path, "a -m lz -z big.txt out.zet src").code);
  // A comment at the limit is read back in full.
  cli::Result listed = cli::Run(scratch.path, "l out.zet", kLimitKb);
  EXPECT_EQ(0, listed.code);
  ASSERT_GE(listed.out.size(), 3u);
  EXPECT_EQ("Comment:", listed.out[1]);
  EXPECT_TRUE(listed.err.empty());
}

}  // namespace
