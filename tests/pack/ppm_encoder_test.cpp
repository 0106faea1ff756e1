// The PPM encoder's block headers and options; its streams are decoded by
// the reader's model in tests/unpack.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pack/ppm_encoder.h"

namespace {

typedef std::vector<uint8_t> Bytes;

TEST(PpmEncoder, BlockHeaders) {
  struct Case {
    int order, megabytes;
    uint8_t code, memoryByte;
  } cases[] = {{6, 64, 5, 63}, {2, 1, 1, 0}, {16, 256, 15, 255}, {19, 8, 16, 7},
               {64, 16, 31, 15}, {1, 0, 1, 0}, {99, 300, 31, 255}};
  for (const Case& c : cases) {
    PpmOptions o;
    o.order = c.order;
    o.memoryMegabytes = c.megabytes;
    PpmEncoder enc(o);
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i % 251 + 3);  // 0, 1, 2 and 254, 255 absent
    Bytes first, second;
    ASSERT_TRUE(enc.Compress(data.data(), data.size(), &first));
    ASSERT_TRUE(enc.Compress(data.data(), data.size(), &second));
    // Restart: 0x80 | 0x20 | 0x40 | order code, memory byte, escape.
    EXPECT_EQ(first[0], 0xE0 | c.code) << c.order;
    EXPECT_EQ(first[1], c.memoryByte) << c.megabytes;
    EXPECT_EQ(first[2], 2);  // the default stays when it is as rare as any
    // Continuation: no restart bit, no memory byte.
    EXPECT_EQ(second[0], 0xC0 | c.code);
    EXPECT_EQ(second[1], 2);
    EXPECT_LT(second.size(), first.size());
  }
}

TEST(PpmEncoder, EscapeIsTheRarestByteOfTheFirstEntry) {
  Bytes data;
  for (int r = 0; r < 20; r++)
    for (int c = 0; c < 256; c++)
      if (c != 0x99 || r < 3) data.push_back(uint8_t(c));
  PpmEncoder enc{PpmOptions()};
  Bytes packed;
  ASSERT_TRUE(enc.Compress(data.data(), data.size(), &packed));
  EXPECT_EQ(packed[2], 0x99);
  EXPECT_EQ(enc.Escape(), 0x99);
  // Reset starts over: restart bit again, escape chosen anew.
  enc.Reset();
  Bytes text(500, 'e');
  Bytes again;
  ASSERT_TRUE(enc.Compress(text.data(), text.size(), &again));
  EXPECT_EQ(again[0] & 0x20, 0x20);
  EXPECT_EQ(again[2], 2);
}

TEST(PpmEncoder, EmptyEntryIsHeaderCommandAndCoderTail) {
  PpmEncoder enc{PpmOptions()};
  Bytes packed;
  ASSERT_TRUE(enc.Compress(nullptr, 0, &packed));
  // Header (3 bytes), two characters in the flat root (a byte or so), and
  // the four bytes that end the range coder.
  EXPECT_GE(packed.size(), 3u + 4u);
  EXPECT_LE(packed.size(), 3u + 4u + 3u);
}

}  // namespace

namespace {

TEST(PpmEncoder, PiecesGiveTheSameStreamAsOneCall) {
  Bytes data;
  for (int i = 0; i < 50000; i++) data.push_back(uint8_t("the quick brown fox "[i % 20] + (i % 997 == 0)));
  PpmEncoder whole{PpmOptions()}, pieces{PpmOptions()};
  Bytes a, b, drained;
  ASSERT_TRUE(whole.Compress(data.data(), data.size(), &a));
  ASSERT_TRUE(pieces.Begin(&b, data.data(), data.size()));
  for (size_t at = 0; at < data.size(); at += 7000) {
    pieces.Feed(data.data() + at, std::min<size_t>(7000, data.size() - at));
    drained.insert(drained.end(), b.begin(), b.end());  // handed on, then cleared
    b.clear();
  }
  pieces.End();
  drained.insert(drained.end(), b.begin(), b.end());
  EXPECT_TRUE(drained == a);
}

}  // namespace
