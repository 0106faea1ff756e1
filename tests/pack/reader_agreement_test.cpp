// The writer's output read back by the reader: names in both encodings,
// times, 64-bit size fields (also with high parts set in a patched header),
// service data, the comment and the volume naming.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "base/crc32.h"
#include "base/error_state.h"
#include "pack/archive_writer.h"
#include "pack/pack_volume_names.h"
#include "support/scripted_host.h"
#include "tests/pack/block_walk.h"

namespace {

namespace fs = std::filesystem;

// Builds a unique name in the system temp directory from the tag and the steady clock count, so
// the encoding loop and the separate tests never reuse a path.
struct TempFile {
  explicit TempFile(const char* tag) {
    path = fs::temp_directory_path() /
           (std::string("pack-agree-") + tag + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
            ".zet");
  }
  // Uses the error_code overload of remove, so a file that was never created, or that cannot be
  // removed, does not throw from the destructor.
  ~TempFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
  fs::path path;
};

// Writes one archive to disk through the file store.
template <typename AddEntries>
bool WriteArchive(const fs::path& path, const PackOptions& options, AddEntries add) {
  // Each step runs only if the one before succeeded, so Finish is reached only after every entry
  // was added. A false from Create, from the callback or from Finish all surface as one false.
  PackFileStore store;
  ArchiveWriter w(options, &store);
  if (!w.Create(path.string().c_str(), nullptr)) return false;
  if (!add(w)) return false;
  return w.Finish();
}

// Treats the reader's WChar buffer as char16_t units up to the first zero. The comparison below
// therefore depends on WChar having the same size as char16_t.
std::u16string Wide(const WChar* w) { return std::u16string(reinterpret_cast<const char16_t*>(w)); }

// Covers accented Latin, Cyrillic, CJK with a backslash, a surrogate pair and a 1000-unit name.
// Each should read back through the narrow field when it is ASCII, and through the wide name
// otherwise.
TEST(ReaderAgreementTest, NamesInBothEncodingsDecodeToTheSameUnicodeName) {
  ScriptedHost host;
  const std::u16string names[] = {
      u"plain/ascii.txt",
      u"caf\u00E9/na\u00EFve r\u00E9sum\u00E9.txt",
      u"\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442\u044B/\u0444\u0430\u0439\u043B.doc",
      u"\u65E5\u672C\u8A9E\\\u6570\u636E.bin",
      u"emoji \U0001F600\U0001F389.png",
      u"mix \u0416\u4E2D\u00E9\u03B1\u05D0\uAC00 end",
      std::u16string(1000, u'\u0436') + u".txt",
  };
  for (PackNameEncoding encoding : {kPackNamesCompact, kPackNamesUtf8}) {
    TempFile file("names");
    PackOptions o;
    o.nameEncoding = encoding;
    ASSERT_TRUE(WriteArchive(file.path, o, [&](ArchiveWriter& w) {
      for (const std::u16string& n : names) {
        PackEntry e;
        e.name = reinterpret_cast<const WChar*>(n.c_str());
        // Empty content keeps each entry down to its header, so only the name field is exercised.
        PackMemoryInput in("", 0);
        if (!w.AddFile(e, &in)) return false;
      }
      return true;
    }));
    Archive arc;
    ASSERT_TRUE(arc.Open(file.path.string().c_str(), nullptr));
    ASSERT_TRUE(arc.LocateArchive(false));
    for (const std::u16string& n : names) {
      // Narrows each of the first 20 code units to one char. The result is only a label for
      // failures and need not be readable.
      SCOPED_TRACE(std::string(n.begin(), n.begin() + std::min<size_t>(n.size(), 20)));
      ASSERT_GT(arc.ReadBlock(), 0);
      ASSERT_EQ(arc.currentType, kFileHeaderType);
      EXPECT_EQ(arc.computedHeaderCrc, arc.fileRecord.headerCrc);
      std::u16string expected = n;
      // The writer stores '/' as '\\', so the expected name is rewritten the same way before
      // comparing.
      for (char16_t& c : expected)
        if (c == u'/') c = u'\\';
      bool ascii = true;
      for (char16_t c : n) ascii = ascii && c < 0x80;
      if (ascii) {
        EXPECT_STREQ(arc.fileRecord.name, std::string(expected.begin(), expected.end()).c_str());
        // A plain ASCII name must not carry the Unicode flag in either encoding.
        EXPECT_EQ(arc.fileRecord.flags & kFileUnicode, 0);
      } else {
        EXPECT_EQ(Wide(arc.fileRecord.wideName), expected);
      }
      // Moves past this block's data so the next ReadBlock lands on the next header.
      arc.SkipToNextBlock();
    }
    // After the last name the end block must follow directly, so the writer added no extra blocks.
    ASSERT_GT(arc.ReadBlock(), 0);
    EXPECT_EQ(arc.currentType, kEndArchiveType);
  }
}

TEST(ReaderAgreementTest, TimesSizesAndPatchedHighSizeFields) {
  ScriptedHost host;
  TempFile file("sizes");
  PackOptions o;
  // Forces the 64-bit size fields even for a 5-byte file, so the high parts exist and can be
  // patched below.
  o.forceLargeSizes = true;
  PackTimes times;
  // Each of the three times differs in every field, so a value written into the wrong slot fails
  // the loop below.
  times.modified = {2019, 12, 31, 23, 59, 59, 9999999};
  times.created = {2001, 2, 3, 4, 5, 7, 0x120000};
  times.accessed = {2030, 6, 15, 12, 0, 0, 1};
  ASSERT_TRUE(WriteArchive(file.path, o, [&](ArchiveWriter& w) {
    PackEntry e;
    e.name = reinterpret_cast<const WChar*>(u"t.bin");
    e.size = 5;
    e.times = times;
    PackMemoryInput in("12345", 5);
    return w.AddFile(e, &in);
  }));
  {
    Archive arc;
    ASSERT_TRUE(arc.Open(file.path.string().c_str(), nullptr));
    ASSERT_TRUE(arc.LocateArchive(false));
    ASSERT_GT(arc.ReadBlock(), 0);
    const FileHeader& r = arc.fileRecord;
    EXPECT_EQ(r.flags & kFileLargeSizes, kFileLargeSizes);
    EXPECT_EQ(r.packedSize64, 5);
    EXPECT_EQ(r.unpackedSize64, 5);
    EXPECT_EQ(r.dataCrc, Crc32Of("12345", 5));
    const ArchiveTime* got[3] = {&r.modifiedTime, &r.createdTime, &r.accessTime};
    const PackTime* want[3] = {&times.modified, &times.created, &times.accessed};
    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i]->year, want[i]->year);
      EXPECT_EQ(got[i]->month, want[i]->month);
      EXPECT_EQ(got[i]->day, want[i]->day);
      EXPECT_EQ(got[i]->hour, want[i]->hour);
      EXPECT_EQ(got[i]->minute, want[i]->minute);
      EXPECT_EQ(got[i]->second, want[i]->second);
      EXPECT_EQ(got[i]->fraction, want[i]->fraction);
    }
    // Only the three given times are written, so the archived time stays zero.
    EXPECT_EQ(r.archivedTime.year, 0u);
  }
  // A sparse header: the high size fields of the same entry set to 1 (as a
  // file beyond 4 GB has them) with the CRC made anew; the reader forms the
  // 64-bit sizes and the next block position from them.
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(file.path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The walk gives block offsets. blocks[1] is the file header, since blocks[0] is the main
  // header.
  walk::Image img = walk::Walk(bytes);
  ASSERT_TRUE(img.ok) << img.problem;
  size_t at = static_cast<size_t>(img.blocks[1].position);
  // Offset 36 holds the high part of the unpacked size. Setting its low byte to 1 makes the
  // reader's size (1 << 32) + 5.
  bytes[at + 36] = 1;  // unpackedSizeHigh
  // The header size is the 16-bit field at offset 5. The CRC spans that many bytes from the header
  // start.
  size_t size = walk::Get16(&bytes[at + 5]);
  // Stores the low 16 bits of the new CRC little-endian at offsets 0 and 1, so the reader accepts
  // the patched header.
  uint16_t crc = walk::HeaderCrc(&bytes[at], size);
  bytes[at] = static_cast<uint8_t>(crc);
  bytes[at + 1] = static_cast<uint8_t>(crc >> 8);
  {
    std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Archive arc;
  ASSERT_TRUE(arc.Open(file.path.string().c_str(), nullptr));
  ASSERT_TRUE(arc.LocateArchive(false));
  ASSERT_GT(arc.ReadBlock(), 0);
  EXPECT_EQ(arc.computedHeaderCrc, arc.fileRecord.headerCrc);
  EXPECT_EQ(arc.fileRecord.unpackedSize64, (int64_t(1) << 32) + 5);
  // The packed high part is still zero, so the data area stays 5 bytes. For example, a header at
  // 20 with size 45 puts the next block at 70.
  EXPECT_EQ(arc.nextBlockPos, arc.curBlockPos + static_cast<int64_t>(size) + 5);
}

TEST(ReaderAgreementTest, CommentAndServiceDataReadBack) {
  ScriptedHost host;
  TempFile file("service");
  PackOptions o;
  // With a password the service data is written encrypted. The reader below gets the same password
  // so it can read the stream body.
  std::strcpy(o.password, "pw");
  const char16_t commentText[] = u"Title=Caf\u00E9\r\n";
  std::vector<uint8_t> comment;
  // Builds UTF-16LE bytes, low byte first, for each code unit. The reader is expected to return
  // one byte per character.
  for (const char16_t* p = commentText; *p; p++) {
    comment.push_back(static_cast<uint8_t>(*p));
    comment.push_back(static_cast<uint8_t>(*p >> 8));
  }
  const uint8_t streamName[] = {':', 0, 'z', 0, 'i', 0};
  ASSERT_TRUE(WriteArchive(file.path, o, [&](ArchiveWriter& w) {
    if (!w.AddComment(comment.data(), static_cast<uint32_t>(comment.size()), true)) return false;
    PackEntry e;
    e.name = reinterpret_cast<const WChar*>(u"f");
    e.size = 3;
    PackMemoryInput in("abc", 3);
    if (!w.AddFile(e, &in)) return false;
    PackService s;
    s.name = "STM";
    s.serviceData = streamName;
    s.serviceDataSize = 6;
    s.data = reinterpret_cast<const uint8_t*>("stream body");
    s.size = 11;
    return w.AddService(s);
  }));
  ExtractOptions options;
  std::strcpy(options.password, "pw");
  // The password reaches the reader only through ExtractOptions handed to the Archive constructor.
  Archive arc(&options);
  ASSERT_TRUE(arc.Open(file.path.string().c_str(), nullptr));
  ASSERT_TRUE(arc.LocateArchive(false));
  EXPECT_TRUE(arc.hasComment);
  GrowableArray<uint8_t> text;
  ASSERT_TRUE(GetArchiveComment(&arc, &text));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text.items), text.count), "Title=Caf\xE9\r\n");
  // A positive result means a block named STM was found and its service record was filled in.
  ASSERT_GT(arc.FindServiceBlock("STM"), 0);
  EXPECT_EQ(arc.serviceRecord.serviceData.count, 6u);
  EXPECT_EQ(std::memcmp(arc.serviceRecord.serviceData.items, streamName, 6), 0);
  GrowableArray<uint8_t> data;
  ASSERT_TRUE(ReadServiceData(&arc, &data, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.items), data.count), "stream body");
}

// Both functions advance a name in place; they must produce the same succession for 150 steps. The
// reader's flag is the inverse of the writer's numbered flag, hence the negation.
TEST(ReaderAgreementTest, VolumeNamesFollowTheReadersSuccession) {
  const char* starts[] = {"set.exe", "dir.v2/set", "a.zet", "x.part1.exe", "x.part07.zet", "v9/data.part1.zet"};
  for (const char* start : starts) {
    for (bool numbered : {false, true}) {
      // Names that already contain "part" are only stepped in numbered mode.
      if (!numbered && std::strstr(start, "part")) continue;
      char mine[1024], theirs[1024];
      std::strcpy(mine, start);
      std::strcpy(theirs, start);
      for (int i = 0; i < 150; i++) {
        // Stops the chain at the first name the writer refuses. The reader's side is not compared
        // past that point.
        if (!PackNextVolumeName(mine, numbered)) break;  // names the writer refuses to make
        MakeNextVolumeName(theirs, !numbered);
        ASSERT_STREQ(mine, theirs) << start << " step " << i;
      }
    }
  }
}

}  // namespace
