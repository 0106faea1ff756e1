// The writer's output checked byte by byte against the block layout: header
// CRCs, field offsets, flags, data areas, volumes, encryption, the module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "pack/archive_writer.h"
#include "pack/pack_names.h"
#include "tests/pack/block_walk.h"

namespace {

using walk::Block;
using walk::Get16;
using walk::Get32;
using walk::Image;

// A folder item goes through AddFolder, so its content is ignored.
struct Item {
  std::u16string name;
  std::string content;
  bool folder = false;
};

// Volumes and names are kept in the store's order. They are collected even when the build failed,
// and error holds the writer's text either way.
struct Built {
  bool ok = false;
  std::string error;
  std::vector<std::vector<uint8_t>> volumes;
  std::vector<std::string> names;
};

// Sets only the modification time. The odd default second and nonzero fraction are what make the
// extended-time bytes appear in the plain layout test.
PackTimes SomeTimes(uint32_t second = 31, uint32_t fraction = 1234567) {
  PackTimes t;
  t.modified.year = 2021;
  t.modified.month = 3;
  t.modified.day = 4;
  t.modified.hour = 5;
  t.modified.minute = 6;
  t.modified.second = second;
  t.modified.fraction = fraction;
  return t;
}

// A linear congruential step per byte, keeping bits 16 to 23 of the state. Each seed gives fixed,
// different, hard-to-compress content.
std::string Pattern(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

// Creates the archive in memory, then adds the optional comment and then each item, stopping at
// the first failure. Finish runs only if everything before it succeeded.
Built Build(const PackOptions& options, const std::vector<Item>& items, const std::string* comment = nullptr,
            const char* archiveName = "test.zet") {
  Built b;
  PackMemoryStore store;
  ArchiveWriter w(options, &store);
  bool ok = w.Create(archiveName, nullptr);
  if (ok && comment)
    ok = w.AddComment(reinterpret_cast<const uint8_t*>(comment->data()), static_cast<uint32_t>(comment->size()), false);
  for (const Item& it : items) {
    if (!ok) break;
    PackEntry e;
    std::u16string name = it.name;
    // e.name points into this local copy, which stays alive until AddFolder or AddFile returns.
    e.name = reinterpret_cast<const WChar*>(name.c_str());
    e.folder = it.folder;
    e.size = static_cast<int64_t>(it.content.size());
    // The folder value is the one the plain test later finds in the directory block's attributes.
    e.attributes = it.folder ? 0x10 : 0x20;
    e.times = SomeTimes();
    if (it.folder) {
      ok = w.AddFolder(e);
    } else {
      PackMemoryInput in(it.content.data(), e.size);
      ok = w.AddFile(e, &in);
    }
  }
  if (ok) ok = w.Finish();
  b.ok = ok;
  b.error = w.Error();
  for (int i = 0; i < store.Count(); i++) {
    PackMemoryOutput* v = store.Volume(i);
    b.volumes.emplace_back(v->bytes, v->bytes + v->size);
    b.names.push_back(v->name);
  }
  return b;
}

// Two overloads, so a test can compare a data CRC against either the source string or a block's
// bytes.
uint32_t Crc(const std::string& s) { return Crc32Of(s.data(), s.size()); }
uint32_t Crc(const std::vector<uint8_t>& s) { return Crc32Of(s.data(), s.size()); }

TEST(WriterLayoutTest, PlainArchiveFieldByField) {
  PackOptions o;
  std::string comment = "Title=Demo\r\n";
  std::vector<Item> items = {{u"docs", "", true}, {u"docs/readme.txt", "hello, world\n"}, {u"empty.bin", ""}};
  Built b = Build(o, items, &comment);
  ASSERT_TRUE(b.ok) << b.error;
  ASSERT_EQ(b.volumes.size(), 1u);
  const std::vector<uint8_t>& v = b.volumes[0];
  ASSERT_GE(v.size(), 20u);
  // The archive begins directly with the 7-byte signature, because no module is set.
  EXPECT_EQ(std::string(v.begin(), v.begin() + 7), std::string("Zet!\x1A\x07\x00", 7));
  Image img = walk::Walk(v);
  ASSERT_TRUE(img.ok) << img.problem;
  EXPECT_EQ(img.archiveStart, 0);
  // The six blocks are: main header, comment, folder, file, empty file and end block.
  ASSERT_EQ(img.blocks.size(), 6u);
  for (const Block& blk : img.blocks) EXPECT_TRUE(blk.crcOk) << "type " << int(blk.type);

  const Block& main = img.blocks[0];
  EXPECT_EQ(main.type, 0x73);
  EXPECT_EQ(main.flags, 0);
  // The main header is 7 common bytes followed by 6 reserved bytes, and those must all be zero.
  EXPECT_EQ(main.header.size(), 13u);
  EXPECT_EQ(std::vector<uint8_t>(main.header.begin() + 7, main.header.end()), std::vector<uint8_t>(6, 0));

  const Block& cmt = img.blocks[1];
  EXPECT_EQ(cmt.type, 0x7A);
  EXPECT_EQ(cmt.Name(), "CMT");
  // 32 fixed bytes plus the 3-byte name.
  EXPECT_EQ(cmt.header.size(), 32u + 3u);  // no service data, salt or times
  EXPECT_EQ(cmt.Method(), 0x30);
  EXPECT_EQ(cmt.Attributes(), 0u);
  EXPECT_EQ(std::string(cmt.data.begin(), cmt.data.end()), comment);
  EXPECT_EQ(cmt.DataCrc(), Crc(comment));

  const Block& dir = img.blocks[2];
  EXPECT_EQ(dir.type, 0x74);
  // This is the same mask the volume test uses to recognise and skip folder blocks.
  EXPECT_EQ(dir.flags & 0x00E0, 0x00E0);
  EXPECT_EQ(dir.Attributes() & 0x10, 0x10u);
  EXPECT_EQ(dir.Packed(), 0u);
  EXPECT_EQ(dir.Name(), "docs");

  const Block& file = img.blocks[3];
  EXPECT_EQ(file.Name(), "docs\\readme.txt");
  EXPECT_EQ(file.Host(), 2);
  EXPECT_EQ(file.Version(), 29);
  EXPECT_EQ(file.Method(), 0x30);
  EXPECT_EQ(file.Packed(), 13u);
  EXPECT_EQ(file.Unpacked(), 13u);
  EXPECT_EQ(file.DataCrc(), Crc(items[1].content));
  EXPECT_EQ(std::string(file.data.begin(), file.data.end()), items[1].content);
  EXPECT_EQ(file.DosTime(), PackDosTime(SomeTimes().modified));
  // The file has no Unicode name, no large sizes and no encryption, so only the extended-time flag
  // remains.
  EXPECT_EQ(file.flags, 0x1000);  // only extended times
  // Extended times: modification group present + odd second + 3 fraction bytes.
  int t = file.AfterName();
  EXPECT_EQ(Get16(&file.header[t]), 0xF000u);
  // The fraction is a 24-bit little-endian value equal to SomeTimes' 1234567. Nothing follows it
  // in the header.
  EXPECT_EQ(file.header[t + 2] | (file.header[t + 3] << 8) | (file.header[t + 4] << 16), 1234567);
  EXPECT_EQ(file.header.size(), static_cast<size_t>(t + 5));

  const Block& empty = img.blocks[4];
  // An empty file has no data area, and its stored CRC is 0.
  EXPECT_EQ(empty.Packed(), 0u);
  EXPECT_EQ(empty.DataCrc(), 0u);

  const Block& end = img.blocks[5];
  EXPECT_EQ(end.type, 0x7B);
  EXPECT_EQ(end.flags, 0);
  // The end block has only the 7-byte common header when no end options are set.
  EXPECT_EQ(end.header.size(), 7u);
}

TEST(WriterLayoutTest, UnicodeNamesSolidAndLargeFields) {
  PackOptions o;
  o.solid = true;
  o.forceLargeSizes = true;
  std::vector<Item> items = {{u"\u041F\u0440\u0438\u0432\u0435\u0442.txt", "a"}, {u"b.txt", "bb"}};
  Built b = Build(o, items);
  ASSERT_TRUE(b.ok) << b.error;
  Image img = walk::Walk(b.volumes[0]);
  ASSERT_TRUE(img.ok) << img.problem;
  // The solid option shows up as this flag in the main header.
  EXPECT_EQ(img.blocks[0].flags, 0x0008);
  const Block& first = img.blocks[1];
  const Block& second = img.blocks[2];
  EXPECT_TRUE(first.crcOk);
  EXPECT_EQ(first.flags & 0x0310, 0x0300);  // Unicode + 64-bit, not solid (the first)
  EXPECT_EQ(second.flags & 0x0310, 0x0110);  // solid, 64-bit, ASCII
  // Offsets 32 and 36 are the high packed and unpacked size parts. They are zero here, so Packed64
  // gives just the low part.
  EXPECT_EQ(Get32(&first.header[32]), 0u);
  EXPECT_EQ(Get32(&first.header[36]), 0u);
  EXPECT_EQ(first.Packed64(), 1u);
  std::string field = first.Name();
  size_t zero = field.find('\0');
  // In the compact encoding the narrow part comes first, then a zero byte. The six Cyrillic
  // letters become underscores, which puts the zero at 6 + 4 = 10.
  ASSERT_EQ(zero, 10u);
  EXPECT_EQ(field.substr(0, zero), "______.txt");

  // UTF-8 names: the field has no zero byte.
  o.nameEncoding = kPackNamesUtf8;
  b = Build(o, items);
  img = walk::Walk(b.volumes[0]);
  ASSERT_TRUE(img.ok);
  // The field holds the name's UTF-8 bytes with no narrow part, while the Unicode flag stays set.
  EXPECT_EQ(img.blocks[1].Name(), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt");
  EXPECT_EQ(img.blocks[1].flags & 0x0200, 0x0200);
}

TEST(WriterLayoutTest, ModuleInFrontAndEndBlockExtras) {
  std::vector<uint8_t> module(3000);
  for (size_t i = 0; i < module.size(); i++) module[i] = static_cast<uint8_t>(i * 7);
  PackOptions o;
  o.module = module.data();
  o.moduleSize = static_cast<int64_t>(module.size());
  // Sets end flag 0x0002 and puts a data CRC at offset 7 of the end block.
  o.endDataCrc = true;
  Built b = Build(o, {{u"a", "xyz"}}, nullptr, "setup.exe");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.names[0], "setup.exe");
  const std::vector<uint8_t>& v = b.volumes[0];
  // The module's bytes are copied unchanged to the front of the volume, and the walk finds the
  // archive right after them.
  EXPECT_TRUE(std::equal(module.begin(), module.end(), v.begin()));
  Image img = walk::Walk(v);
  ASSERT_TRUE(img.ok) << img.problem;
  EXPECT_EQ(img.archiveStart, 3000);
  const Block& end = img.blocks.back();
  EXPECT_EQ(end.flags, 0x0002);
  // The CRC starts after the 3000-byte module and stops at the end block, so neither one is
  // included.
  EXPECT_EQ(Get32(&end.header[7]), Crc32Of(v.data() + 3000, static_cast<size_t>(end.position - 3000)));

  std::vector<uint8_t> big(524273);
  o.module = big.data();
  o.moduleSize = static_cast<int64_t>(big.size());
  // A module of this size makes the build fail, even with no entries.
  b = Build(o, {});
  EXPECT_FALSE(b.ok);
}

TEST(WriterLayoutTest, VolumesSplitEntriesWithPartCrcs) {
  for (bool numbered : {false, true}) {
    SCOPED_TRACE(numbered ? "numbered" : "extension");
    PackOptions o;
    o.volumeSize = 4096;
    o.numberedVolumes = numbered;
    std::vector<Item> items = {{u"one.bin", Pattern(10000, 1)}, {u"two.bin", Pattern(3000, 2)}, {u"d", "", true}};
    std::string comment = "note";
    Built b = Build(o, items, &comment);
    ASSERT_TRUE(b.ok) << b.error;
    // 13000 bytes of patterned content stored in 4096-byte volumes needs at least four volumes.
    ASSERT_GE(b.volumes.size(), 4u);
    EXPECT_EQ(b.names[0], numbered ? "test.part1.zet" : "test.zet");
    EXPECT_EQ(b.names[1], numbered ? "test.part2.zet" : "test.z00");
    EXPECT_EQ(b.names[2], numbered ? "test.part3.zet" : "test.z01");
    std::string joined[2];
    int comments = 0;
    for (size_t vi = 0; vi < b.volumes.size(); vi++) {
      SCOPED_TRACE(vi);
      EXPECT_LE(b.volumes[vi].size(), 4096u);
      Image img = walk::Walk(b.volumes[vi]);
      ASSERT_TRUE(img.ok) << img.problem;
      // Every volume's main header has 0x0001, and numbered sets also have 0x0010. The end block
      // has 0x0008, plus 0x0001 when more volumes follow, and offset 7 holds the volume index.
      EXPECT_EQ(img.blocks[0].flags, numbered ? 0x0011 : 0x0001);
      const Block& end = img.blocks.back();
      bool last = vi + 1 == b.volumes.size();
      EXPECT_EQ(end.flags, last ? 0x0008 : 0x0009);
      EXPECT_EQ(Get16(&end.header[7]), vi);
      for (const Block& blk : img.blocks) {
        EXPECT_TRUE(blk.crcOk);
        if (blk.type == 0x7A) comments++;
        // Skips everything but file blocks, and skips folders through the directory mask.
        if (blk.type != 0x74 || (blk.flags & 0x00E0) == 0x00E0) continue;
        int which = blk.Name() == "one.bin" ? 0 : 1;
        bool before = blk.flags & 0x0001, after = blk.flags & 0x0002;
        // A part carries the "before" flag exactly when earlier parts of the same file were
        // already seen.
        EXPECT_EQ(before, !joined[which].empty());
        joined[which].append(blk.data.begin(), blk.data.end());
        EXPECT_EQ(blk.Unpacked(), items[which].content.size());
        EXPECT_EQ(blk.Packed(), blk.data.size());
        // A part continued in the next volume stores the CRC of its own packed bytes and sits just
        // before the end block. The final part stores the CRC of the whole file.
        if (after) {
          EXPECT_EQ(blk.DataCrc(), Crc(blk.data));  // the part's packed CRC
          EXPECT_EQ(&blk, &img.blocks[img.blocks.size() - 2]);  // and ends its volume
        } else {
          EXPECT_EQ(blk.DataCrc(), Crc(items[which].content));
        }
      }
    }
    // The comment is written once, not repeated in each volume.
    EXPECT_EQ(comments, 1);
    EXPECT_EQ(joined[0], items[0].content);
    EXPECT_EQ(joined[1], items[1].content);
  }
}

// A 60-byte volume cannot hold the main header, a file header with a 40-unit name and the end
// block. The writer must fail and report why.
TEST(WriterLayoutTest, VolumeTooSmallForAHeader) {
  PackOptions o;
  o.volumeSize = 60;
  Built b = Build(o, {{std::u16string(40, u'n'), "data"}});
  EXPECT_FALSE(b.ok);
  EXPECT_FALSE(b.error.empty());
}

// File and service blocks keep their 8-byte salt right after the name. Comment blocks keep it in
// the last 8 header bytes. The whole data area, padding included, is decrypted.
std::vector<uint8_t> Decrypt(const Block& blk, const char* password) {
  int saltAt = blk.AfterName();
  if (blk.type == 0x7A) saltAt = static_cast<int>(blk.header.size()) - 8;
  uint8_t key[16], iv[16];
  // A version of 36 or more selects the other key derivation variant, matching the version the
  // writer stored.
  DeriveKeyAndIv(password, &blk.header[saltAt], blk.Version() >= 36, key, iv);
  AesDecryptor aes;
  AesInit(&aes, kAesDecrypt, key, iv);
  std::vector<uint8_t> plain = blk.data;
  AesDecryptInPlace(&aes, plain.data(), static_cast<int64_t>(plain.size()));
  return plain;
}

TEST(WriterLayoutTest, EncryptedDataPerEntrySalt) {
  for (uint8_t version : {29, 36}) {
    SCOPED_TRACE(int(version));
    PackOptions o;
    o.unpackVersion = version;
    // The password is longer than 64 bytes, so the derivation's handling of long inputs is
    // covered.
    std::strcpy(o.password, "a fairly long password, past sixty-four bytes of hash input");
    std::string comment = "script";
    std::vector<Item> items = {{u"a.txt", Pattern(33, 3)}, {u"b.txt", Pattern(32, 4)}, {u"e.txt", ""}};
    Built b = Build(o, items, &comment);
    ASSERT_TRUE(b.ok) << b.error;
    Image img = walk::Walk(b.volumes[0]);
    ASSERT_TRUE(img.ok) << img.problem;
    // The comment stays readable without the password.
    EXPECT_EQ(img.blocks[1].flags & 0x0004, 0);
    EXPECT_EQ(std::string(img.blocks[1].data.begin(), img.blocks[1].data.end()), comment);
    const Block& a = img.blocks[2];
    const Block& bb = img.blocks[3];
    const Block& e = img.blocks[4];
    EXPECT_EQ(a.flags & 0x0404, 0x0404);
    EXPECT_EQ(a.Version(), version);
    // 33 bytes pad up to the next multiple of 16, which is 48. 32 bytes need no padding.
    EXPECT_EQ(a.Packed(), 48u);
    EXPECT_EQ(a.Unpacked(), 33u);
    EXPECT_EQ(bb.Packed(), 32u);
    // An empty file has no data to encrypt, so it carries neither encryption bit.
    EXPECT_EQ(e.flags & 0x0404, 0);  // nothing to encrypt
    // After the name come the 8-byte salt and then the 5 extended-time bytes: 2 flag bytes and 3
    // fraction bytes.
    EXPECT_EQ(a.header.size(), static_cast<size_t>(a.AfterName() + 8 + 5));
    // Each encrypted entry gets its own salt.
    EXPECT_NE(std::vector<uint8_t>(&a.header[a.AfterName()], &a.header[a.AfterName()] + 8),
              std::vector<uint8_t>(&bb.header[bb.AfterName()], &bb.header[bb.AfterName()] + 8));
    std::vector<uint8_t> plain = Decrypt(a, o.password);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 33), items[0].content);
    // The 15 padding bytes decrypt to zeros.
    EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 33, plain.end()), std::vector<uint8_t>(15, 0));
    // The CRC covers the plain, unpadded content.
    EXPECT_EQ(a.DataCrc(), Crc(items[0].content));
    plain = Decrypt(bb, o.password);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), items[1].content);
  }
}

TEST(WriterLayoutTest, EncryptedHeadersDecryptWithTheArchiveSalt) {
  PackOptions o;
  o.unpackVersion = 36;
  o.encryptHeaders = true;
  o.volumeSize = 2000;
  std::strcpy(o.password, "pw");
  std::string comment = "secret script";
  std::vector<Item> items = {{u"hidden-name.txt", Pattern(3000, 5)}};
  Built b = Build(o, items, &comment);
  ASSERT_TRUE(b.ok) << b.error;
  ASSERT_GE(b.volumes.size(), 2u);
  std::string joined;
  for (const std::vector<uint8_t>& v : b.volumes) {
    std::string raw(v.begin(), v.end());
    // With header encryption neither the entry name nor the comment's block name may appear
    // anywhere in the raw bytes.
    EXPECT_EQ(raw.find("hidden-name"), std::string::npos);
    EXPECT_EQ(raw.find("CMT"), std::string::npos);
    EXPECT_LE(v.size(), 2000u);
    // Given the password, the walk decrypts headers using the archive salt.
    Image img = walk::Walk(v, o.password);
    ASSERT_TRUE(img.ok) << img.problem;
    const Block& main = img.blocks[0];
    EXPECT_EQ(main.flags & 0x0281, 0x0281);
    // The encrypted main header is one byte longer, and that byte holds the unpack version.
    ASSERT_EQ(main.header.size(), 14u);
    EXPECT_EQ(main.header[13], 36);
    for (const Block& blk : img.blocks) {
      EXPECT_TRUE(blk.crcOk);
      if (blk.type == 0x7A) {
        EXPECT_EQ(blk.flags & 0x0004, 0x0004);  // the comment is encrypted too
        std::vector<uint8_t> plain = Decrypt(blk, o.password);
        EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<long>(comment.size())), comment);
      }
      if (blk.type == 0x74) joined.append(blk.data.begin(), blk.data.end());
      // Every block after the main header sits behind its salt.
      if (blk.type != 0x73) {
        EXPECT_EQ(blk.salt.size(), 8u);
      }
    }
  }
  // 3000 bytes padded to a multiple of 16 make 3008 across all volume parts.
  EXPECT_EQ(joined.size(), 3008u);
}

TEST(WriterLayoutTest, ServiceAndRawBlocks) {
  PackOptions o;
  std::strcpy(o.password, "pw");
  PackMemoryStore store;
  ArchiveWriter w(o, &store);
  ASSERT_TRUE(w.Create("s.zet", nullptr));
  const uint8_t utf16[] = {'h', 0, 'i', 0};
  ASSERT_TRUE(w.AddComment(utf16, 4, true));
  PackEntry e;
  e.name = reinterpret_cast<const WChar*>(u"f");
  e.size = 1;
  PackMemoryInput in("x", 1);
  ASSERT_TRUE(w.AddFile(e, &in));
  const uint8_t streamName[] = {':', 0, 's', 0};
  PackService stm;
  stm.name = "STM";
  stm.serviceData = streamName;
  stm.serviceDataSize = 4;
  stm.data = reinterpret_cast<const uint8_t*>("stream");
  stm.size = 6;
  ASSERT_TRUE(w.AddService(stm));
  const uint8_t body[6] = {1, 2, 3, 4, 5, 6};
  const uint8_t data[5] = {9, 9, 9, 9, 9};
  // Adds a raw block of type 0x76 with flag 0x8000, 6 header bytes and 5 data bytes.
  ASSERT_TRUE(w.AddRawBlock(0x76, 0x8000, body, 6, data, 5));
  // Comments are accepted only before any entry has been added.
  EXPECT_FALSE(w.AddComment(utf16, 4, true));  // too late
  ASSERT_TRUE(w.Finish());
  std::vector<uint8_t> v(store.Volume(0)->bytes, store.Volume(0)->bytes + store.Volume(0)->size);
  Image img = walk::Walk(v);
  ASSERT_TRUE(img.ok) << img.problem;
  // The six blocks are: main header, comment, file, service, raw block and end block.
  ASSERT_EQ(img.blocks.size(), 6u);
  // The comment added with true carries attribute 1 and stays unencrypted.
  EXPECT_EQ(img.blocks[1].Attributes(), 1u);
  EXPECT_EQ(img.blocks[1].flags & 0x0004, 0);
  const Block& s = img.blocks[3];
  EXPECT_EQ(s.Name(), "STM");
  EXPECT_EQ(s.flags & 0x0404, 0x0404);  // stream data is encrypted with the entries
  // The service data sits between name and salt: size - name - 32 - 8.
  EXPECT_EQ(s.header.size() - 3 - 32 - 8, 4u);
  // The service data starts at 35, that is 32 fixed bytes plus the 3-byte name.
  EXPECT_EQ(std::vector<uint8_t>(&s.header[35], &s.header[39]), std::vector<uint8_t>(streamName, streamName + 4));
  std::vector<uint8_t> plain = Decrypt(s, o.password);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 6), "stream");
  const Block& raw = img.blocks[4];
  EXPECT_EQ(raw.type, 0x76);
  // The header is the 7 common bytes, 4 more bytes, then the 6 body bytes. The 5 data bytes follow
  // outside the header.
  EXPECT_EQ(raw.header.size(), 7u + 4u + 6u);
  EXPECT_EQ(raw.data, std::vector<uint8_t>(data, data + 5));
  EXPECT_TRUE(raw.crcOk);
}

TEST(WriterLayoutTest, OldStyleCommentInTheMainHeader) {
  PackOptions o;
  const char text[] = "old";
  o.oldComment = reinterpret_cast<const uint8_t*>(text);
  o.oldCommentSize = 3;
  Built b = Build(o, {{u"a", "1"}});
  ASSERT_TRUE(b.ok);
  Image img = walk::Walk(b.volumes[0]);
  ASSERT_TRUE(img.ok) << img.problem;
  const Block& main = img.blocks[0];
  // An old-style comment sets main flag 0x0002 and nothing else.
  EXPECT_EQ(main.flags, 0x0002);
  EXPECT_TRUE(main.crcOk);  // over the 13 fixed bytes
  // The 13-byte main header, a 13-byte comment sub-header, then the 3 text bytes.
  ASSERT_EQ(main.header.size(), 13u + 13u + 3u);
  // Byte 2 of the sub-header is its type.
  EXPECT_EQ(main.header[13 + 2], 0x75);
  // The sub-header's first two bytes hold its own CRC, taken over its 13 bytes plus the 3 text
  // bytes.
  EXPECT_EQ(walk::HeaderCrc(&main.header[13], 16), Get16(&main.header[13]));
}

}  // namespace
