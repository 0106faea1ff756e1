// The writer on several threads: archives made at every level and method
// (filters, solid streams, volumes, encryption) extract to the same bytes
// through our reader and decoders; the archive does not depend on the
// number of threads; entries that would not get smaller are stored; method
// auto codes text with PPM and the rest with LZ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/test_files.h"
#include "base/code_page.h"
#include "base/error_state.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "support/scripted_host.h"
#include "tests/pack/block_walk.h"

namespace {

namespace fs = std::filesystem;
using testarchive::TempFolder;

// Linear congruential step: updates the seed in place and returns its upper 24 bits, so the same
// seed always yields the same sequence. From seed 0 the seed becomes 12345 and the result is 12345
// >> 8 = 48.
uint32_t Next(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  // The low bits of this generator repeat with short periods, so dropping the low 8 bits keeps the
  // modulo picks below from falling into an obvious cycle.
  return *seed >> 8;
}

// Text from a twelve-word vocabulary picked by the seeded generator, so equal arguments give equal
// text. The loop overshoots by up to one word and the resize trims the result to exactly size
// bytes.
std::string Words(size_t size, uint32_t seed) {
  static const char* words[] = {"archive ", "volume ",  "entry ",  "header ", "window ", "filter ",
                                "stream ",  "chunk ",   "thread ", "the ",    "of ",     "\n"};
  std::string s;
  while (s.size() < size) s += words[Next(&seed) % 12];
  s.resize(size);
  return s;
}

std::string Random(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  // Next returns 24 bits; after >> 4 the cast keeps the low 8 of the remaining 20, so each byte
  // comes from seed bits 12 to 19.
  for (char& c : s) c = static_cast<char>(Next(&seed) >> 4);
  return s;
}

// Calls to a few dozen targets among common opcodes: the x86 filter pays.
std::string Code(size_t size, uint32_t seed) {
  std::string b;
  uint32_t targets[40];
  // A fixed pool of 40 targets below 500000 makes the same targets recur, which is what lets the
  // call filter turn repeated calls into repeated bytes.
  for (uint32_t& t : targets) t = Next(&seed) % 500000;
  // Ten opcode bytes; the % 10 below never reaches the literal's terminating zero.
  static const char ops[] = "\x8b\x89\x55\x48\x83\xc4\x5d\xc3\x90\x0f";
  while (b.size() < size) {
    // About 15 in 100 steps emit a five-byte call, and the rest emit one opcode byte.
    if (Next(&seed) % 100 < 15) {
      // The displacement is taken from the end of the five-byte instruction, so the target is a
      // fixed position. For example, at b.size() = 100 with target 1000, rel = 1000 - 105 = 895.
      int32_t rel = static_cast<int32_t>(targets[Next(&seed) % 40]) - static_cast<int32_t>(b.size() + 5);
      b += '\xE8';
      // The displacement is written low byte first.
      for (int i = 0; i < 4; i++) b += static_cast<char>(static_cast<uint32_t>(rel) >> (8 * i));
    } else {
      b += ops[Next(&seed) % 10];
    }
  }
  // A call started near the end can overrun size; the resize cuts it off.
  b.resize(size);
  return b;
}

// 16-bit stereo samples: the delta and audio filters pay.
std::string Sound(size_t samples) {
  std::string s;
  for (size_t i = 0; i < samples; i++) {
    // Two slow sine and cosine waves with amplitudes 3000 and 2000, well inside the int16 range.
    // Neighbouring samples differ little, which the delta and audio filters exploit.
    int16_t l = static_cast<int16_t>(3000 * std::sin(i / 50.0)), r = static_cast<int16_t>(2000 * std::cos(i / 70.0));
    // Each frame is four bytes: left then right, each low byte first. Sound(40000) therefore
    // yields 160000 bytes.
    s += static_cast<char>(l & 0xFF);
    s += static_cast<char>(l >> 8);
    s += static_cast<char>(r & 0xFF);
    s += static_cast<char>(r >> 8);
  }
  return s;
}

struct Item {
  std::u16string name;
  std::string content;
  // Folder items keep content empty, and the writer receives them through AddFolder rather than
  // AddFile.
  bool folder = false;
};

// Text, code, sound, noise, a tiny and an empty file, a folder, and an
// entry of mixed content long enough to span several chunks.
std::vector<Item> MixedItems(size_t bigSize) {
  // Parts cycle through words, code and noise, and the part number doubles as the seed. One cycle
  // is 70000 + 90000 + 20000 = 180000 bytes, so 900000 is reached after exactly five cycles.
  std::string big;
  for (uint32_t part = 0; big.size() < bigSize; part++)
    big += part % 3 == 0 ? Words(70000, part) : part % 3 == 1 ? Code(90000, part) : Random(20000, part);
  big.resize(bigSize);
  return {
      {u"docs", "", true},
      {u"docs/readme.txt", Words(150000, 1)},
      {u"bin/tool.exe", Code(300000, 2)},
      {u"media/sound.raw", Sound(40000)},
      {u"media/noise.bin", Random(70000, 3)},
      {u"tiny.txt", "hi"},
      {u"empty.txt", ""},
      {u"big.dat", big},
      {u"docs/notes.txt", Words(40000, 4)},
  };
}

// The entry's name points into item.name's buffer, so the item must outlive every use of the
// entry.
PackEntry EntryOf(const Item& item) {
  PackEntry e;
  e.name = reinterpret_cast<const WChar*>(item.name.c_str());
  e.folder = item.folder;
  e.size = static_cast<int64_t>(item.content.size());
  e.attributes = item.folder ? 0x10 : 0x20;
  // Every entry gets the same fixed timestamp, so identical items produce identical headers. The
  // byte-for-byte image comparisons rely on this.
  e.times.modified.year = 2024;
  e.times.modified.month = 5;
  e.times.modified.day = 6;
  e.times.modified.hour = 7;
  e.times.modified.minute = 8;
  e.times.modified.second = 10;
  return e;
}

// Adds the items in order and stops at the first call that fails. Finish runs only if everything
// before it succeeded. The writer's error text is copied out only on failure and only when error
// is non-null.
bool Write(PackVolumeStore* store, const char* name, const PackOptions& options, const std::vector<Item>& items,
           std::string* error = nullptr) {
  ArchiveWriter w(options, store);
  bool ok = w.Create(name, nullptr);
  for (const Item& item : items) {
    if (!ok) break;
    PackEntry e = EntryOf(item);
    // The input is built for folders too but is passed only to AddFile.
    PackMemoryInput in(item.content.data(), e.size);
    ok = item.folder ? w.AddFolder(e) : w.AddFile(e, &in);
  }
  ok = ok && w.Finish();
  if (!ok && error != nullptr) *error = w.Error();
  return ok;
}

// The archive in memory (one volume).
std::vector<uint8_t> Image(const PackOptions& options, const std::vector<Item>& items) {
  PackMemoryStore store;
  std::string error;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from void functions.
  EXPECT_TRUE(Write(&store, "image.zet", options, items, &error)) << error;
  // Only volume 0 is returned, so callers must not set a volume size that splits the archive. A
  // missing volume yields an empty vector, which callers check for.
  PackMemoryOutput* v = store.Volume(0);
  if (v == nullptr) return {};
  return std::vector<uint8_t>(v->bytes, v->bytes + v->size);
}

std::string Utf8(const std::u16string& name) {
  char out[4096];
  // Converts the UTF-16 name to an 8-bit string for building filesystem paths, within a 4096-byte
  // buffer.
  EncodeUtf8(reinterpret_cast<const WChar*>(name.c_str()), out, sizeof out);
  return out;
}

class PipelineRoundTripTest : public ::testing::Test {
 protected:
  // The error state is global, so it is cleared before each test to stop one test's error code
  // from showing up in another.
  void SetUp() override { ResetErrorState(); }

  // Writes the archive to disk, extracts it with our reader and checks
  // every entry's bytes; returns the exit code of the extraction.
  int RoundTrip(const PackOptions& options, const std::vector<Item>& items, const char* password = "") {
    std::string path = folder.Path("rt.zet");
    std::string out = folder.Slash() + "out/";
    // Starts each round trip with an empty output folder, so an entry that fails to extract cannot
    // be masked by a file left by an earlier case.
    fs::remove_all(out);
    fs::create_directories(out);
    // Deletes every file whose name begins with "rt." (rfind at position 0 is a starts-with test).
    // This ensures volumes from an earlier, larger case do not sit beside the new archive.
    for (const auto& e : fs::directory_iterator(folder.path))
      if (e.path().filename().string().rfind("rt.", 0) == 0) fs::remove(e.path());
    PackFileStore store;
    std::string error;
    EXPECT_TRUE(Write(&store, path.c_str(), options, items, &error)) << error;
    // Clears any state set while writing, so the returned code reflects extraction alone.
    ResetErrorState();
    ExtractOptions x;
    x.command = 'X';
    x.fileMasks.Add("*", nullptr);
    x.archiveNames.Add(path.c_str(), nullptr);
    strcpy(x.destination, out.c_str());
    strcpy(x.password, password);
    Extractor extractor;
    extractor.ExtractAll(&x);
    for (const Item& item : items) {
      std::string name = out + Utf8(item.name);
      SCOPED_TRACE(name);
      if (item.folder) {
        EXPECT_TRUE(fs::is_directory(name));
        continue;
      }
      std::vector<uint8_t> got;
      EXPECT_TRUE(testarchive::ReadFile(name, &got));
      // The size check comes first so a length mismatch gives a readable message before the
      // whole-content comparison.
      EXPECT_EQ(item.content.size(), got.size());
      EXPECT_TRUE(std::string(got.begin(), got.end()) == item.content);
    }
    // Extraction problems show up in this global code, and callers expect 0.
    return GetErrorCode();
  }

  ScriptedHost host;
  TempFolder folder;
};

TEST_F(PipelineRoundTripTest, EveryLevelAndMethodExtractsToTheSameBytes) {
  // Chunks of 256 KB: the big entry spans several, with a history of more
  // than one chunk behind each.
  std::vector<Item> items = MixedItems(900000);
  struct Case {
    PackMethodKind method;
    int level;
    bool solid;
    bool filters;
  };
  std::vector<Case> cases;
  // Both LZ and auto methods are tried at every level from 0 to kPackMaxLevel, each solid and not
  // solid, with filters on.
  for (int level = 0; level <= kPackMaxLevel; level++)
    for (bool solid : {false, true}) {
      cases.push_back({kPackMethodKindLz, level, solid, true});
      cases.push_back({kPackMethodKindAuto, level, solid, true});
    }
  // PPM runs without filters at three levels and is solid only at level 3.
  for (int level : {1, 3, 5}) cases.push_back({kPackMethodKindPpm, level, level == 3, false});
  cases.push_back({kPackMethodKindLz, 3, false, false});
  cases.push_back({kPackMethodKindLz, 2, true, false});
  cases.push_back({kPackMethodKindStore, 3, true, true});
  for (const Case& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + " level " + std::to_string(c.level) +
                 (c.solid ? " solid" : "") + (c.filters ? "" : " no filters"));
    PackOptions o;
    o.method = c.method;
    o.level = c.level;
    o.solid = c.solid;
    o.filters = c.filters;
    // Three threads with 256 KB chunks, so the large entry is compressed in pieces on several
    // threads at once.
    o.threads = 3;
    o.chunkSize = 256 * 1024;
    o.ppmMegabytes = 16;
    EXPECT_EQ(0, RoundTrip(o, items));
  }
}

TEST_F(PipelineRoundTripTest, VolumesAndEncryptionAroundParallelEntries) {
  // 700000 bytes of big entry plus the other items exceed the 200 KB volume size, so the archive
  // spans several volumes.
  std::vector<Item> items = MixedItems(700000);
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    PackOptions o;
    o.method = kPackMethodKindAuto;
    o.level = 2;
    o.solid = solid;
    o.threads = 2;
    o.chunkSize = 128 * 1024;
    o.ppmMegabytes = 16;
    o.volumeSize = 200 * 1024;
    strcpy(o.password, "secret");
    // Header encryption is tried only in the solid pass, so each pass covers a different mix of
    // options.
    o.encryptHeaders = solid;
    o.unpackVersion = 36;
    // The same password must be given to the extractor to read the entries back.
    EXPECT_EQ(0, RoundTrip(o, items, "secret"));
  }
}

TEST_F(PipelineRoundTripTest, TheArchiveIsTheSameForAnyNumberOfThreads) {
  std::vector<Item> items = MixedItems(1500000);
  struct Case {
    PackMethodKind method;
    int level;
    bool solid;
    uint32_t chunk;
  };
  // The cases mix chunk sizes that are powers of two, one that is not (100000), and 0, along with
  // solid and non-solid streams.
  const Case cases[] = {
      {kPackMethodKindLz, 1, false, 64 * 1024},  {kPackMethodKindLz, 3, false, 256 * 1024},
      {kPackMethodKindLz, 2, true, 100 * 1000},  {kPackMethodKindAuto, 4, true, 256 * 1024},
      {kPackMethodKindAuto, 1, false, 0},        {kPackMethodKindPpm, 2, false, 256 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + " level " + std::to_string(c.level) +
                 (c.solid ? " solid" : "") + " chunk " + std::to_string(c.chunk));
    PackOptions o;
    o.method = c.method;
    o.level = c.level;
    o.solid = c.solid;
    o.chunkSize = c.chunk;
    o.ppmMegabytes = 16;
    o.threads = 1;
    std::vector<uint8_t> one = Image(o, items);
    // Guards against a vacuous pass in which two empty images would compare equal.
    ASSERT_FALSE(one.empty());
    // Each thread count must reproduce the single-thread image byte for byte.
    for (int threads : {2, 3, 8}) {
      o.threads = threads;
      std::vector<uint8_t> many = Image(o, items);
      EXPECT_TRUE(one == many) << threads << " threads: " << many.size() << " bytes, 1 thread: " << one.size();
    }
  }
}

// What each entry became: method byte, packed and unpacked size, the first
// packed byte (a PPM block sets its top bit, an LZ table block does not).
struct Written {
  uint8_t method;
  uint64_t packed, size;
  // -1 when the block carries no data.
  int first;
  bool solid;
};

// Keeps one record per matching block, in archive order. The tests that add no folders can
// therefore index the result by the position of the item.
std::vector<Written> Entries(const std::vector<uint8_t>& image) {
  walk::Image img = walk::Walk(image);
  EXPECT_TRUE(img.ok) << img.problem;
  std::vector<Written> out;
  for (const walk::Block& b : img.blocks)
    if (b.type == 0x74 && (b.flags & 0x00E0) != 0x00E0)
      out.push_back({b.Method(), b.Packed64(), b.Unpacked64(), b.data.empty() ? -1 : b.data[0],
                     (b.flags & 0x0010) != 0});
  return out;
}

TEST_F(PipelineRoundTripTest, EntriesThatWouldNotShrinkAreStored) {
  // The text is reused as the tail of mixed.bin, so the entry holds 300000 + 5000 = 305000 bytes.
  std::string text = Words(200000, 9);
  std::vector<Item> items = {
      {u"two.bin", "ab"},
      {u"noise.bin", Random(100000, 5)},
      {u"text.txt", text},
      {u"big-noise.bin", Random(600000, 6)},
      {u"mixed.bin", Random(300000, 7) + text.substr(0, 5000)},
  };
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    PackOptions o;
    o.method = kPackMethodKindLz;
    o.level = 1;
    o.solid = solid;
    o.threads = 2;
    o.chunkSize = 256 * 1024;
    std::vector<Written> w = Entries(Image(o, items));
    ASSERT_EQ(5u, w.size());
    // The noise goes out stored, the text compressed, the tiny entry stored
    // on its own and compressed in the solid stream (which gets smaller as
    // a whole).  The noise with a little text at its end looks compressible
    // in its samples but is stored once its first chunk did not get smaller
    // (in a solid archive it is part of the stream).
    if (solid) {
      EXPECT_EQ(0x31, w[0].method);
      EXPECT_TRUE(w[2].solid);
    } else {
      EXPECT_EQ(0x30, w[0].method);
      // The packed size equals the two input bytes, meaning nothing was added or removed.
      EXPECT_EQ(2u, w[0].packed);
    }
    EXPECT_EQ(0x30, w[1].method);
    // 100000 is exactly the noise entry's size, so this entry was stored.
    EXPECT_EQ(100000u, w[1].packed);
    EXPECT_EQ(0x31, w[2].method);
    // The text must shrink by more than a factor of three.
    EXPECT_LT(w[2].packed * 3, w[2].size);
    EXPECT_EQ(0x30, w[3].method);
    EXPECT_EQ(600000u, w[3].packed);
    if (solid) {
      EXPECT_EQ(0x31, w[4].method);
      EXPECT_TRUE(w[4].solid);
    } else {
      EXPECT_EQ(0x30, w[4].method);
      // 305000 is the full size of mixed.bin, so the whole entry was stored, not only its first
      // chunk.
      EXPECT_EQ(305000u, w[4].packed);
    }
    EXPECT_EQ(0, RoundTrip(o, items));
  }
  // A solid stream that does not get smaller is stored whole.
  PackOptions o;
  o.method = kPackMethodKindLz;
  // No level is set here, so the writer's default applies.
  o.solid = true;
  o.threads = 2;
  // Thirteen bytes in total, too little for compression to gain anything.
  std::vector<Item> tiny = {{u"a.txt", "hello\n"}, {u"b.txt", "world\n"}, {u"c.txt", "x"}};
  for (const Written& w : Entries(Image(o, tiny))) {
    EXPECT_EQ(0x30, w.method);
    // Each stored entry's packed size equals its size.
    EXPECT_EQ(w.size, w.packed);
  }
  EXPECT_EQ(0, RoundTrip(o, tiny));
}

// The comment goes through the service coder: stored when it would not get
// smaller, compressed otherwise; either way it reads back.
TEST_F(PipelineRoundTripTest, CommentsThatWouldNotShrinkAreStored) {
  // The first comment is under 100 bytes and is expected to be stored. The 20000-byte word text is
  // expected to shrink more than threefold.
  const std::string comments[] = {"Title=Demo\nText=Hi\n", Words(20000, 12)};
  for (const std::string& comment : comments) {
    SCOPED_TRACE(comment.size());
    PackOptions o;
    o.method = kPackMethodKindLz;
    o.threads = 2;
    PackMemoryStore store;
    {
      // The writer lives in its own scope and is destroyed before the store's volume is read.
      ArchiveWriter w(o, &store);
      ASSERT_TRUE(w.Create("c.zet", nullptr));
      ASSERT_TRUE(w.AddComment(reinterpret_cast<const uint8_t*>(comment.data()), uint32_t(comment.size()), false));
      ASSERT_TRUE(w.Finish()) << w.Error();
    }
    PackMemoryOutput* v = store.Volume(0);
    ASSERT_NE(v, nullptr);
    walk::Image img = walk::Walk(std::vector<uint8_t>(v->bytes, v->bytes + v->size));
    ASSERT_TRUE(img.ok) << img.problem;
    bool found = false;
    for (const walk::Block& b : img.blocks) {
      if (b.type != 0x7A) continue;
      found = true;
      if (comment.size() < 100) {
        EXPECT_EQ(0x30, b.Method());
        EXPECT_EQ(comment.size(), b.Packed64());
      } else {
        EXPECT_EQ(0x33, b.Method());
        EXPECT_LT(b.Packed64() * 3, comment.size());
      }
    }
    EXPECT_TRUE(found);
    std::string path = folder.Path("c.zet");
    // The image is copied to disk so the regular archive reader can open it and read the comment
    // back.
    testarchive::WriteFile(path, std::vector<uint8_t>(v->bytes, v->bytes + v->size));
    Archive a;
    ASSERT_TRUE(a.Open(path.c_str(), nullptr));
    ASSERT_TRUE(a.LocateArchive(false));
    GrowableArray<uint8_t> text;
    ASSERT_TRUE(GetArchiveComment(&a, &text));
    EXPECT_EQ(comment, std::string(reinterpret_cast<char*>(text.items), text.count));
  }
}

TEST_F(PipelineRoundTripTest, AutoCodesTextWithPpmAndTheRestWithLz) {
  std::vector<Item> items = {
      {u"a.txt", Words(100000, 1)},
      {u"b.exe", Code(100000, 2)},
      {u"c.txt", Words(50000, 3)},
      {u"d.raw", Sound(20000)},
  };
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    PackOptions o;
    o.method = kPackMethodKindAuto;
    o.solid = solid;
    o.threads = 2;
    o.ppmMegabytes = 16;
    std::vector<Written> w = Entries(Image(o, items));
    ASSERT_EQ(4u, w.size());
    // Even indexes (a.txt and c.txt) are text and must start with a PPM block. Odd ones (code and
    // sound) must start with an LZ table block.
    for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(0x33, w[size_t(i)].method);
      bool ppm = (w[size_t(i)].first & 0x80) != 0;
      EXPECT_EQ(i % 2 == 0, ppm);
      // In a solid archive every entry after the first continues the stream.
      EXPECT_EQ(solid && i > 0, w[size_t(i)].solid);
    }
    EXPECT_EQ(0, RoundTrip(o, items));
  }
}

// Service blocks between entries make the writer put out everything queued
// first; a solid stream goes on after them.
TEST_F(PipelineRoundTripTest, ServiceBlocksBetweenEntriesKeepTheOrder) {
  std::vector<Item> items = MixedItems(400000);
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    PackOptions o;
    o.method = kPackMethodKindLz;
    o.solid = solid;
    o.threads = 2;
    o.chunkSize = 64 * 1024;
    std::string path = folder.Path("svc.zet");
    {
      PackFileStore store;
      ArchiveWriter w(o, &store);
      ASSERT_TRUE(w.Create(path.c_str(), nullptr));
      for (const Item& item : items) {
        PackEntry e = EntryOf(item);
        PackMemoryInput in(item.content.data(), e.size);
        ASSERT_TRUE(item.folder ? w.AddFolder(e) : w.AddFile(e, &in)) << w.Error();
        // Eight bytes: four characters, each followed by a zero byte.
        static const uint8_t kStreamName[] = {':', 0, 'a', 0, 'd', 0, 's', 0};
        PackService s;
        s.name = "STM";
        s.serviceData = kStreamName;
        s.serviceDataSize = sizeof kStreamName;
        s.data = reinterpret_cast<const uint8_t*>("alternate data");
        // 14 is the length of "alternate data": 9 + 1 + 4 characters.
        s.size = 14;
        // Services are attached only after files, never after folders.
        if (!item.folder) {
          ASSERT_TRUE(w.AddService(s)) << w.Error();
        }
      }
      ASSERT_TRUE(w.Finish()) << w.Error();
    }
    ResetErrorState();
    ExtractOptions x;
    // 'T' tests the archive without writing files, so no destination is set.
    x.command = 'T';
    x.fileMasks.Add("*", nullptr);
    x.archiveNames.Add(path.c_str(), nullptr);
    Extractor extractor;
    extractor.ExtractAll(&x);
    EXPECT_EQ(0, GetErrorCode());
    EXPECT_EQ(0, extractor.failedCount);
    fs::remove(path);
  }
}

// A source shorter than its entry: the rest is zeros, with a warning; a
// source that fails: the entry fails with a read error.
class ShortInput : public PackInput {
 public:
  ShortInput(const std::string& data, bool fail) : data(data), fail(fail) {}
  // Hands out the stored bytes in pieces of at most size bytes. Once they are used up it returns 0
  // (end of input), or -1 when fail is set. A failing source therefore fails only after delivering
  // all its real bytes.
  int64_t Read(void* buffer, int64_t size) override {
    if (at >= data.size()) return fail ? -1 : 0;
    int64_t n = std::min<int64_t>(size, int64_t(data.size() - at));
    memcpy(buffer, data.data() + at, size_t(n));
    at += size_t(n);
    return n;
  }
  std::string data;
  bool fail;
  size_t at = 0;
};

TEST_F(PipelineRoundTripTest, ShortAndFailingSources) {
  std::string text = Words(300000, 8);
  PackOptions o;
  o.method = kPackMethodKindLz;
  o.threads = 2;
  o.chunkSize = 64 * 1024;
  std::string path = folder.Path("short.zet");
  {
    PackFileStore store;
    ArchiveWriter w(o, &store);
    ASSERT_TRUE(w.Create(path.c_str(), nullptr));
    Item item{u"short.txt", text};
    PackEntry e = EntryOf(item);
    // The entry claims 100000 bytes more than the source holds.
    e.size += 100000;
    ShortInput in(text, false);
    ASSERT_TRUE(w.AddFile(e, &in)) << w.Error();
    // The shortfall is expected to produce exactly one warning, while AddFile still succeeds.
    EXPECT_EQ(1, w.Warnings());
    ASSERT_TRUE(w.Finish()) << w.Error();
  }
  ResetErrorState();
  ExtractOptions x;
  x.command = 'X';
  x.fileMasks.Add("*", nullptr);
  x.archiveNames.Add(path.c_str(), nullptr);
  std::string out = folder.Slash() + "out/";
  fs::create_directories(out);
  strcpy(x.destination, out.c_str());
  {
    Extractor extractor;
    extractor.ExtractAll(&x);
  }
  EXPECT_EQ(0, GetErrorCode());
  std::vector<uint8_t> got;
  ASSERT_TRUE(testarchive::ReadFile(out + "short.txt", &got));
  // 300000 real bytes plus 100000 bytes of padding: 400000 in total.
  ASSERT_EQ(text.size() + 100000, got.size());
  EXPECT_TRUE(std::string(got.begin(), got.begin() + long(text.size())) == text);
  EXPECT_TRUE(std::all_of(got.begin() + long(text.size()), got.end(), [](uint8_t b) { return b == 0; }));

  PackFileStore store;
  ArchiveWriter w(o, &store);
  ASSERT_TRUE(w.Create(folder.Path("fail.zet").c_str(), nullptr));
  Item item{u"fail.txt", text};
  PackEntry e = EntryOf(item);
  // One byte more than the text, so the read after the data is used up returns -1.
  e.size += 1;
  ShortInput in(text, true);
  EXPECT_FALSE(w.AddFile(e, &in));
  EXPECT_TRUE(w.ReadFailed());
  // Discard is called instead of Finish because the failed AddFile leaves no archive to complete.
  w.Discard();
}

}  // namespace
