// The image filter in the writer: 24-bit bitmap files are recognised by
// their headers, their pixel rows go through the image filter in blocks the
// decoder takes, and everything comes back exactly: through the LZ method
// and the decoder in small pieces, and through the archive writer and the
// extractor.  Damaged headers and data that only looks like a bitmap never
// get the image filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "base/crc32.h"
#include "base/error_state.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/filter_encoder.h"
#include "pack/pack_method.h"
#include "support/scripted_host.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

namespace fs = std::filesystem;
typedef std::vector<uint8_t> Bytes;

void Put16(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = uint8_t(v);
  (*b)[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = uint8_t(v >> (8 * i));
}

// A 24-bit bitmap file: smooth gradients in each channel, a few soft
// shapes and a little noise; rows padded to four bytes.  A negative height
// stores the rows top-down.
Bytes Bitmap(int32_t width, int32_t height, uint32_t seed = 5) {
  uint32_t rows = uint32_t(height < 0 ? -height : height);
  // Rows are padded to a multiple of four bytes: width 301 gives 903, so the stride is 904.
  uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
  Bytes b(54 + size_t(stride) * rows);
  b[0] = 'B';
  b[1] = 'M';
  Put32(&b, 2, uint32_t(b.size()));
  // Standard header fields: pixel offset 54, info header size 40, then width and height (a
  // negative height stored as two's complement), one plane, 24 bits and the image size.
  // Compression at 30 stays zero.
  Put32(&b, 10, 54);
  Put32(&b, 14, 40);
  Put32(&b, 18, uint32_t(width));
  Put32(&b, 22, uint32_t(height));
  Put16(&b, 26, 1);
  Put16(&b, 28, 24);
  Put32(&b, 34, stride * rows);
  for (uint32_t y = 0; y < rows; y++) {
    uint8_t* row = b.data() + 54 + size_t(y) * stride;
    for (uint32_t x = 0; x < uint32_t(width); x++) {
      seed = seed * 1103515245u + 12345u;
      int noise = int((seed >> 16) % 7) - 3;
      int dx = int(x) - width / 2, dy = int(y) - int(rows) / 3;
      // A disc of radius 80 around (width/2, rows/3) shifts blue and red. Channel values wrap when
      // cast to a byte.
      int disc = dx * dx + dy * dy < 80 * 80 ? 60 : 0;
      int blue = int(x * 200 / uint32_t(width)) + disc / 2 + noise;
      int green = int(y * 180 / rows) + int(x) / 5 + noise;
      int red = 90 + int((x + y) / 4) - disc + noise;
      row[3 * x] = uint8_t(blue);
      row[3 * x + 1] = uint8_t(green);
      row[3 * x + 2] = uint8_t(red);
    }
    // Padding bytes are zero.
    for (uint32_t p = uint32_t(width) * 3; p < stride; p++) row[p] = 0;
  }
  return b;
}

Bytes Noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& v : b) {
    seed = seed * 1103515245u + 12345u;
    v = uint8_t(seed >> 16);
  }
  return b;
}

struct Collect : PackSink {
  Bytes bytes;
  bool Put(const uint8_t* data, int64_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
};

// The data goes in pieces of `piece` bytes with a shorter last one: 100000 bytes in pieces of
// 65536 go as 65536 and 34464.
Bytes PackLz(const Bytes& data, bool filters, size_t piece) {
  PackMethod* method = PackCreateMethod(kPackMethodKindLz, filters);
  Collect sink;
  EXPECT_TRUE(method->Begin(false, int64_t(data.size()), &sink));
  for (size_t at = 0; at < data.size(); at += piece)
    EXPECT_TRUE(method->Feed(data.data() + at, int64_t(std::min(piece, data.size() - at))));
  EXPECT_TRUE(method->End());
  delete method;
  return sink.bytes;
}

struct MemoryIO : UnpackStream {
  const Bytes* in = nullptr;
  size_t pos = 0;
  Bytes out;
  int ReadPacked(uint8_t* destination, int count) override {
    // Returns 0 once all input is consumed.
    size_t n = std::min(size_t(count), in->size() - pos);
    memcpy(destination, in->data() + pos, n);
    pos += n;
    return int(n);
  }
  void WriteUnpacked(const uint8_t* data, uint32_t size) override { out.insert(out.end(), data, data + size); }
};

Bytes UnpackLz(const Bytes& packed, size_t size) {
  MemoryIO io;
  io.in = &packed;
  Unpacker unpacker(&io);
  unpacker.InitWindow();
  unpacker.destSize = int64_t(size);
  // Version 29, not solid; destSize tells the decoder how many bytes to produce.
  unpacker.Decode(29, false);
  return io.out;
}

// The header fields a damaged file gets wrong, one at a time.
struct Damage {
  const char* name;
  size_t at;
  // Written little-endian over `bytes` bytes at `at`.
  uint32_t value;
  int bytes;
};
const Damage kDamages[] = {
    {"signature", 1, 'A', 1},
    {"32 bits per pixel", 28, 32, 2},
    {"8 bits per pixel", 28, 8, 2},
    {"run-length compressed", 30, 1, 4},
    {"bit fields", 30, 3, 4},
    {"two planes", 26, 2, 2},
    {"zero width", 18, 0, 4},
    {"negative width", 18, 0xFFFFFF00u, 4},
    {"zero height", 22, 0, 4},
    {"odd header size", 14, 41, 4},
    {"core header", 14, 12, 4},
    {"pixels inside the headers", 10, 20, 4},
    {"file size too small", 2, 1000, 4},
    {"image size too small", 34, 1000, 4},
    {"huge height", 22, 0x7FFFFFFF, 4},
};

Bytes Damaged(Bytes b, const Damage& d) {
  // at() throws if a damage lies outside the buffer; b is a copy, so the good bitmap stays
  // unchanged.
  for (int i = 0; i < d.bytes; i++) b.at(d.at + i) = uint8_t(d.value >> (8 * i));
  return b;
}

bool ChoosesRgb(const Bytes& data) {
  PackImageLayout layout;
  bool found = PackFindBitmap(data.data(), data.size(), &layout);
  std::vector<PackFilterBlock> blocks;
  // The layout is passed only when a bitmap was found; the piece starts at offset 0.
  PackChooseFilters(data.data(), data.size(), 0, &blocks, found ? &layout : nullptr);
  for (const PackFilterBlock& b : blocks)
    if (b.type == kPackFilterRgb) return true;
  return false;
}

TEST(FilterRgbTest, BitmapHeadersGiveThePixelRows) {
  struct Case {
    int32_t width, height;
    uint32_t stride;
  } cases[] = {{320, 300, 960}, {301, 250, 904}, {302, -200, 908}, {1, 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Bytes b = Bitmap(c.width, c.height);
    PackImageLayout layout;
    ASSERT_TRUE(PackFindBitmap(b.data(), b.size(), &layout));
    EXPECT_EQ(layout.start, 54u);
    EXPECT_EQ(layout.stride, c.stride);
    EXPECT_EQ(layout.size, b.size() - 54);
    // The headers alone are enough; fewer bytes are not.
    EXPECT_TRUE(PackFindBitmap(b.data(), 54, &layout));
    EXPECT_FALSE(PackFindBitmap(b.data(), 53, &layout));
  }
  Bytes good = Bitmap(64, 40);
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    PackImageLayout layout;
    EXPECT_FALSE(PackFindBitmap(Damaged(good, d).data(), good.size(), &layout));
  }
}

TEST(FilterRgbTest, PixelRowsGetTheImageFilterInWholeRowBlocks) {
  struct Case {
    const char* name;
    int32_t width, height;
    uint64_t pieceStart;  // the piece of the entry handed to the chooser
    size_t pieceSize;
  } cases[] = {
      {"whole file", 320, 300, 0, 0},
      {"padded rows", 303, 250, 0, 0},
      {"top-down", 299, -200, 0, 0},
      {"piece inside the rows", 320, 300, 100003, 150001},
      {"piece over the end", 303, 250, 200000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = Bitmap(c.width, c.height);
    PackImageLayout layout;
    ASSERT_TRUE(PackFindBitmap(b.data(), b.size(), &layout));
    // A pieceSize of 0 means the piece runs to the end of the file.
    size_t size = c.pieceSize ? c.pieceSize : b.size() - c.pieceStart;
    std::vector<PackFilterBlock> blocks;
    PackChooseFilters(b.data() + c.pieceStart, size, c.pieceStart, &blocks, &layout);
    // The rows begin at the later of piece start and pixel start, so a whole file begins at 54.
    uint64_t begin = std::max<uint64_t>(c.pieceStart, layout.start), end = c.pieceStart + size;
    // The largest multiple of the stride below kPackFilterBehindLimit; blocks after the first
    // start a whole number of these spans past the pixel start.
    const uint64_t span = (kPackFilterBehindLimit - 1) / layout.stride * layout.stride;
    // Pixel rows from the piece's first to its last byte, nothing else.
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front().offset, begin);
    EXPECT_EQ(blocks.back().offset + blocks.back().size, end);
    for (size_t i = 0; i < blocks.size(); i++) {
      const PackFilterBlock& k = blocks[i];
      EXPECT_EQ(k.type, kPackFilterRgb);
      EXPECT_EQ(k.channels, layout.stride);
      EXPECT_LT(k.size, kPackFilterBehindLimit);
      if (i > 0) {
        EXPECT_EQ(k.offset, blocks[i - 1].offset + blocks[i - 1].size);
      }
      // Blocks begin on the row grid unless the piece cut them, and their
      // triples start on a pixel.
      if (k.offset != begin) {
        EXPECT_EQ((k.offset - layout.start) % span, 0u) << k.offset;
      }
      uint64_t inRow = (k.offset - layout.start) % layout.stride;
      // posR shifts each block so its triples start on a pixel even when the block begins inside
      // one.
      EXPECT_EQ((inRow + k.posR) % 3, 0u) << k.offset;
    }
  }
}

TEST(FilterRgbTest, NoImageFilterWithoutABitmap) {
  Bytes picture = Bitmap(320, 300);
  Bytes noisy = Noise(picture.size(), 9);
  std::copy(picture.begin(), picture.begin() + 54, noisy.begin());
  Bytes headerless(picture.begin() + 54, picture.end());
  Bytes late = Bytes(100, 0);  // a bitmap that does not start the entry
  late.insert(late.end(), picture.begin(), picture.end());
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"noise behind bitmap headers", noisy},
      {"pixels without headers", headerless},
      {"bitmap behind other bytes", late},
      // The decoder would predict from bytes it has not rebuilt yet.
      {"one byte of row padding", Bitmap(301, 250)},
      {"two bytes of row padding", Bitmap(302, -200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ChoosesRgb(c.data));
  }
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    EXPECT_FALSE(ChoosesRgb(Damaged(picture, d)));
  }
  // The untouched picture is chosen, so each false above comes from the change made to it.
  EXPECT_TRUE(ChoosesRgb(picture));
}

// Through the LZ method and the decoder: pieces of odd sizes cut image
// blocks, and damaged bitmaps still come back exactly.
TEST(FilterRgbTest, LzRoundTripIsExact) {
  Bytes picture = Bitmap(301, 250, 3);
  Bytes picture303 = Bitmap(303, 250, 2);
  Bytes noisy = Noise(picture.size(), 4);
  std::copy(picture.begin(), picture.begin() + 54, noisy.begin());
  struct Case {
    const char* name;
    Bytes data;
    size_t piece;
  } cases[] = {
      {"bitmap in one piece", Bitmap(320, 300), size_t(1) << 20},
      {"padded bitmap in odd pieces", Bitmap(303, 250, 6), 70001},
      {"top-down bitmap in small pieces", Bitmap(299, -200, 7), 9000},
      {"rows not whole pixels", picture, 70001},
      {"top-down rows not whole pixels", Bitmap(302, -200, 7), 9000},
      {"tiny bitmap", Bitmap(3, 2), 4096},
      {"bitmap cut short", Bytes(picture303.begin(), picture303.begin() + 100000), 65536},
      {"noise behind bitmap headers", noisy, 65536},
      {"32 bits per pixel", Damaged(picture, kDamages[1]), 65536},
      {"file size too small", Damaged(picture, kDamages[12]), 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes packed = PackLz(c.data, true, c.piece);
    Bytes out = UnpackLz(packed, c.data.size());
    ASSERT_EQ(out.size(), c.data.size());
    auto differ = std::mismatch(out.begin(), out.end(), c.data.begin());
    EXPECT_TRUE(differ.first == out.end()) << "first difference at " << (differ.first - out.begin());
  }
}

struct Archived {
  // Stay -1 until the archive is read and tested.
  int64_t packed[3] = {};
  int code = -1;
  int failed = -1;
};

Archived PackAndTest(const Bytes* files, bool filters, bool solid) {
  ScriptedHost host;
  Archived result;
  // Steady-clock ticks in the name keep concurrent or repeated runs apart.
  fs::path path = fs::temp_directory_path() /
                  ("pack-rgb-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".zet");
  {
    PackOptions o;
    o.method = kPackMethodKindLz;
    o.filters = filters;
    o.solid = solid;
    PackFileStore store;
    ArchiveWriter w(o, &store);
    EXPECT_TRUE(w.Create(path.string().c_str(), nullptr));
    const char16_t* names[3] = {u"picture.bmp", u"damaged.bmp", u"padded.bmp"};
    for (int i = 0; i < 3; i++) {
      PackEntry e;
      e.name = reinterpret_cast<const WChar*>(names[i]);
      e.size = static_cast<int64_t>(files[i].size());
      PackMemoryInput in(files[i].data(), e.size);
      EXPECT_TRUE(w.AddFile(e, &in)) << w.Error();
    }
    EXPECT_TRUE(w.Finish());
  }
  {
    Archive arc;
    EXPECT_TRUE(arc.Open(path.string().c_str(), nullptr));
    EXPECT_TRUE(arc.LocateArchive(false));
    // The first three blocks are expected to be the three file entries, in the order written.
    for (int i = 0; i < 3; i++) {
      EXPECT_GT(arc.ReadBlock(), 0);
      result.packed[i] = arc.fileRecord.packedSize64;
      arc.SkipToNextBlock();
    }
  }
  // Reset so the code reflects only this test run of the archive.
  ResetErrorState();
  ExtractOptions options;
  options.command = 'T';
  options.fileMasks.Add("*", nullptr);
  options.archiveNames.Add(path.string().c_str(), nullptr);
  Extractor extractor;
  extractor.ExtractAll(&options);
  result.code = GetErrorCode();
  result.failed = extractor.failedCount;
  fs::remove(path);
  return result;
}

// Through the archive writer and the extractor, whose test checks each
// entry's CRC: the bitmap packs clearly smaller with filters.
TEST(FilterRgbTest, BitmapEntriesTestCleanAndPackSmaller) {
  // 320*300*3 = 288000 bytes of pixels.
  Bytes picture = Bitmap(320, 300);  // 288 KB of pixels
  // The second entry is damaged to 32 bits per pixel, so its header is not recognised.
  const Bytes files[3] = {picture, Damaged(Bitmap(320, 300, 11), kDamages[1]), Bitmap(303, 250, 8)};
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    Archived plain = PackAndTest(files, false, solid);
    Archived filtered = PackAndTest(files, true, solid);
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(filtered.code, 0);
    EXPECT_EQ(plain.failed, 0);
    EXPECT_EQ(filtered.failed, 0);
    for (int i : {0, 2}) {
      printf("bitmap %d (%s): %lld bytes, %lld with filters (%.1f%% smaller)\n", i, solid ? "solid" : "not solid",
             static_cast<long long>(plain.packed[i]), static_cast<long long>(filtered.packed[i]),
             100.0 * double(plain.packed[i] - filtered.packed[i]) / double(plain.packed[i]));
      // Filters must save more than 20%: a plain size of 100000 needs a filtered size under 80000.
      EXPECT_LT(filtered.packed[i] * 10, plain.packed[i] * 8) << filtered.packed[i] << " " << plain.packed[i];
    }
    // The same pixels behind a header that is not recognised get the other
    // filters only.
    printf("unrecognised header (%s): %lld bytes, %lld with filters\n", solid ? "solid" : "not solid",
           static_cast<long long>(plain.packed[1]), static_cast<long long>(filtered.packed[1]));
    // The recognised picture must pack smaller with filters than the damaged one, whose pixels use
    // a different seed.
    EXPECT_LT(filtered.packed[0], filtered.packed[1]);
  }
}

}  // namespace
