// Stored names (compact Unicode, UTF-8, separators, attribute rules) and
// times (DOS, extended with fractions, FILETIME).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_bytes.h"
#include "archive/test_files.h"
#include "base/error_state.h"
#include "support/scripted_host.h"

using namespace testarchive;

namespace {

std::u16string Wide(const WChar* w) { return std::u16string(w); }

TEST(CompactName, Modes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> field;  // narrow name, zero, encoded bytes
    size_t narrowLength;
    std::u16string expected;
  } cases[] = {
      {"mode 0 until the input ends", {'a', '.', 't', 'x', 't', 0, 0x00, 0x00, 0x61, 0x62}, 5, u"ab"},
      {"mode 3 with correction", {'a', 'b', 'c', 0, 0x04, 0xC0, 0x81, 0x20}, 3, u"\u0481\u0482\u0483"},
      {"mode 3 plain run", {'a', 'b', 'c', 0, 0x00, 0xC0, 0x01}, 3, u"abc"},
      {"mode 1 with high byte", {'x', 0, 0x04, 0x40, 0x10}, 1, u"\u0410"},
      {"mode 2 two bytes", {'x', 0, 0x00, 0x80, 0x3A, 0x26}, 1, u"\u263A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> field(c.field);
    field.push_back(0);  // the work buffer's terminator
    WChar wide[MaxNameSize];
    int encodedLength = int(c.field.size() - c.narrowLength - 1);
    int n = DecodeCompactName(reinterpret_cast<const char*>(field.data()), field.data() + c.narrowLength + 1,
                              encodedLength, wide, MaxNameSize);
    EXPECT_EQ(c.expected, Wide(wide));
    EXPECT_EQ(int(c.expected.size()), n);
  }
}

TEST(CompactName, OutputNeverPassesCapacity) {
  // One mode-3 run of 129 characters into room for 8.
  std::vector<uint8_t> field(200, 'q');
  field[150] = 0;
  uint8_t encoded[] = {0x00, 0xC0, 0x7F, 0x00};
  WChar wide[8];
  int n = DecodeCompactName(reinterpret_cast<const char*>(field.data()), encoded, 3, wide, 8);
  EXPECT_EQ(7, n);
  EXPECT_EQ(u"qqqqqqq", Wide(wide));
}

TEST(CompactName, BytesPastTheReadableEndAreZeros) {
  // A mode-2 pair at the very end takes its second byte past the buffer.
  uint8_t encoded[] = {0x00, 0x80, 0x41};
  WChar wide[8];
  DecodeCompactNameBounded("x", encoded, 3, 3, wide, 8);
  EXPECT_EQ(u"A", Wide(wide));
}

class NameHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  // Reads the single file header of an archive holding f.
  const FileHeader& ReadOne(const FileSpec& f) {
    ArchiveBytes a;
    a.Marker().Main();
    a.File(f);
    std::string path = dir.Path("n.zet");
    WriteFile(path, a.bytes);
    archive.reset(new Archive());
    EXPECT_TRUE(archive->Open(path.c_str(), nullptr));
    EXPECT_TRUE(archive->LocateArchive(false));
    EXPECT_GT(archive->ReadBlock(), 0);
    return archive->fileRecord;
  }
  ScriptedHost host;
  TempFolder dir;
  std::unique_ptr<Archive> archive;
};

TEST_F(NameHeaderTest, Utf8NameBecomesWideAndOemNarrow) {
  FileSpec f;
  f.flags = kFileUnicode;
  f.name = "dir/\xC3\xA4\xE2\x82\xAC.txt";  // dir/ä€.txt, no zero inside the field
  const FileHeader& r = ReadOne(f);
  EXPECT_EQ(u"dir\\\u00E4\u20AC.txt", Wide(r.wideName));
  // The narrow name is the OEM form: ä is 0x84 in code page 437.
  EXPECT_EQ(uint8_t(0x84), uint8_t(r.name[4]));
  EXPECT_EQ('\\', r.name[3]);
  EXPECT_NE(0, r.flags & kFileUnicode);
}

TEST_F(NameHeaderTest, CompactNameDecodingToNothingClearsTheFlag) {
  FileSpec f;
  f.flags = kFileUnicode;
  f.name = std::string("plain.txt\0\0\0", 12);  // high 0, flags 0, a zero character
  const FileHeader& r = ReadOne(f);
  EXPECT_EQ(0, r.flags & kFileUnicode);
  EXPECT_EQ(0, r.wideName[0]);
  EXPECT_STREQ("plain.txt", r.name);
}

TEST_F(NameHeaderTest, AttributeRules) {
  struct Case {
    uint8_t hostCode;
    uint8_t unpackVersion;
    uint16_t flags;
    uint32_t attributes;
    uint32_t expectedAttributes;
    bool folder;
  } cases[] = {
      {2, 29, 0, 0x21, 0x21, false},            // DOS-style host keeps its attributes
      {3, 29, 0, 0x81ED, 0x81ED, false},        // hosts 3 to 5: left to extraction
      {6, 29, 0, 0x81ED, 0x20, false},          // other hosts: a file
      {6, 29, kFileFolder, 0x41ED, 0x10, true}, // other hosts: a folder
      {2, 15, 0, 0x10, 0x10, true},             // old archives mark folders by the attribute
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.hostCode) * 100 + c.unpackVersion);
    FileSpec f;
    f.hostCode = c.hostCode;
    f.unpackVersion = c.unpackVersion;
    f.flags = c.flags;
    f.attributes = c.attributes;
    const FileHeader& r = ReadOne(f);
    EXPECT_EQ(c.expectedAttributes, r.attributes);
    EXPECT_EQ(c.folder, r.IsFolder());
  }
}

TEST_F(NameHeaderTest, ExtendedTimes) {
  FileSpec f;
  f.flags = kFileExtendedTime;
  f.dosTime = (20u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 5u;  // 2000-01-02 03:04:10
  uint32_t created = (10u << 25) | (5u << 21) | (6u << 16) | (7u << 11) | (8u << 5) | 9u;  // 1990-05-06 07:08:18
  // modification: present, +1 s, no fraction (0xC); creation: present, one
  // fraction byte (0x9); access: absent; archiving: present, 3 bytes (0xB).
  f.extTime = {0x0B, 0xC9};
  ArchiveBytes::Put32(&f.extTime, created);
  f.extTime.push_back(0x12);
  ArchiveBytes::Put32(&f.extTime, created);
  f.extTime.insert(f.extTime.end(), {0x01, 0x02, 0x03});
  const FileHeader& r = ReadOne(f);
  EXPECT_EQ(11u, r.modifiedTime.second);
  EXPECT_EQ(0u, r.modifiedTime.fraction);
  EXPECT_EQ(1990u, r.createdTime.year);
  EXPECT_EQ(18u, r.createdTime.second);
  EXPECT_EQ(0x120000u, r.createdTime.fraction);
  EXPECT_EQ(0u, r.accessTime.year);
  EXPECT_EQ(0x030201u, r.archivedTime.fraction);
  EXPECT_EQ(0, GetErrorCode());
}

TEST(DosTime, Conversions) {
  ArchiveTime t;
  FromDosTime(&t, 0);
  EXPECT_EQ(1980u, t.year);
  EXPECT_EQ(0u, t.month);
  EXPECT_EQ(0u, t.day);
  for (uint32_t dos : {0x5A8C6345u, 0x00210000u, 0xFF9FBF7Du}) {
    FromDosTime(&t, dos);
    EXPECT_EQ(dos, ToDosTime(t));
  }
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
}

TEST(FileTime, FromFileTimeFillsEveryField) {
  // 2000-03-01 00:00:00.1234567 local.
  OsSystemTime s = {2000, 3, 0, 1, 0, 0, 0, 0};
  uint64_t local = 0, utc = 0;
  ASSERT_TRUE(OsSystemTimeToFileTime(s, &local));
  local += 1234567;
  ASSERT_TRUE(OsLocalFileTimeToFileTime(local, &utc));
  ArchiveTime t = FromFileTime(utc);
  EXPECT_EQ(2000u, t.year);
  EXPECT_EQ(3u, t.month);
  EXPECT_EQ(1u, t.day);
  EXPECT_EQ(60u, t.yearDay);
  EXPECT_EQ(3u, t.weekDay);  // a Wednesday
  EXPECT_EQ(1234567u, t.fraction);
  uint64_t back = 0;
  ASSERT_TRUE(ToFileTime(t, &back));
  EXPECT_EQ(utc, back);
}

}  // namespace
