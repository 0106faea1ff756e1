/*
 * Checks the SHA-1 code against the FIPS 180-1 digests on both compression paths and in both the
 * preserving and the overwriting variant, and pins down how Sha1Final lays out its five words and
 * that it zeroes the context. The overwriting variant is expected to replace each full 64-byte
 * block it hashes straight from the caller's buffer with that block's schedule words W64..W79, low
 * byte first. Blocks completed through the context's buffer are expected to stay as they were. The
 * last test checks that the hardware and portable paths agree on random input, both on the digest
 * and on the overwritten bytes.
 */
#include "crypt/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt_test_util.h"

namespace {

// Passes the variant on to Sha1Final, then turns the five words into 20 bytes and 40 lowercase hex
// digits.
std::string DigestHex(Sha1Context* context, bool preserveInput) {
  uint32_t words[5];
  Sha1Final(context, words, preserveInput);
  uint8_t bytes[20];
  Sha1DigestBytes(words, bytes);
  return ToHex(bytes, 20);
}

// The message is copied into a mutable vector because the overwriting variant may write over whole
// blocks of its input; the last piece is the remainder, so 10 bytes in pieces of 3 go in as 3, 3,
// 3 and 1.
std::string HashPieces(const std::string& message, size_t piece, bool preserveInput) {
  std::vector<uint8_t> data(message.begin(), message.end());
  Sha1Context context;
  Sha1Init(&context);
  for (size_t at = 0; at < data.size(); at += piece) {
    const size_t n = std::min(piece, data.size() - at);
    Sha1Update(&context, data.data() + at, n, preserveInput);
  }
  return DigestHex(&context, preserveInput);
}

// FIPS 180-1 examples, fed whole and in pieces that cross block borders in
// every way, through both variants.
TEST(Sha1, StandardVectorsInBothVariants) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  ForEachSha1Path([&](const char* path) {
    for (const Case& c : cases) {
      for (bool preserve : {true, false}) {
        // 63, 64 and 65 sit one short of, exactly on and one past the block size; 1 << 20 exceeds
        // every message, so it means a single update.
        for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(1000), size_t(1) << 20}) {
          // Without this, the million-byte message would be fed one or three bytes at a time in
          // every path and variant.
          if (c.message.size() > 1000 && piece < 63) continue;
          EXPECT_EQ(HashPieces(c.message, piece, preserve), c.digest)
              << path << " length " << c.message.size() << " piece " << piece << " preserve " << preserve;
        }
      }
    }
  });
}

TEST(Sha1, FinalGivesWordsWithFirstByteHighAndClearsContext) {
  Sha1Context context;
  Sha1Init(&context);
  uint8_t abc[] = {'a', 'b', 'c'};
  Sha1Update(&context, abc, 3, false);
  uint32_t words[5];
  Sha1Final(&context, words, false);
  // The words read the digest big-endian: its first byte, a9, is the top byte of words[0].
  EXPECT_EQ(words[0], 0xA9993E36u);
  EXPECT_EQ(words[4], 0x9CD0D89Du);
  Sha1Context zero;
  memset(&zero, 0, sizeof(zero));
  // Every byte of the context, not only the state words, must be zero after Sha1Final.
  EXPECT_EQ(memcmp(&context, &zero, sizeof(zero)), 0);
}

// The schedule words W64..W79 of one block, computed the plain way.
std::vector<uint8_t> LastScheduleWordsLe(const uint8_t* block) {
  // Big-endian load of the 16 block words, then the usual expansion with a one-bit left rotation;
  // only W64..W79 are kept, each stored low byte first, giving 64 bytes.
  uint32_t w[80];
  for (int t = 0; t < 16; t++) {
    w[t] = (uint32_t(block[4 * t]) << 24) | (uint32_t(block[4 * t + 1]) << 16) | (uint32_t(block[4 * t + 2]) << 8) |
           block[4 * t + 3];
  }
  for (int t = 16; t < 80; t++) {
    const uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  std::vector<uint8_t> out;
  for (int t = 64; t < 80; t++) {
    for (int b = 0; b < 4; b++) out.push_back(uint8_t(w[t] >> (8 * b)));
  }
  return out;
}

// A 128-byte update into an empty context: the first block goes through the
// context's buffer, the second is hashed in place, so only the second is
// overwritten, and only by the non-preserving variant.
TEST(Sha1, InPlaceBlockOverwrittenOnlyWithoutPreserveInput) {
  std::vector<uint8_t> original(128);
  for (int i = 0; i < 128; i++) original[i] = uint8_t(i);
  const std::vector<uint8_t> expectedSecond = LastScheduleWordsLe(original.data() + 64);

  ForEachSha1Path([&](const char* path) {
    for (bool preserve : {false, true}) {
      SCOPED_TRACE(path);
      std::vector<uint8_t> data = original;
      Sha1Context context;
      Sha1Init(&context);
      Sha1Update(&context, data.data(), data.size(), preserve);
      EXPECT_EQ(DigestHex(&context, preserve), "e6434bc401f98603d7eda504790c98c67385d535");
      // The first block reached the hash through the context's buffer, so the caller's copy of it
      // is left as it was.
      EXPECT_TRUE(std::equal(data.begin(), data.begin() + 64, original.begin()));
      if (preserve) {
        EXPECT_EQ(data, original);
      } else {
        EXPECT_EQ(std::vector<uint8_t>(data.begin() + 64, data.end()), expectedSecond);
      }
    }
  });
}

// With bytes already waiting, the in-place blocks start at 64 - waiting.
TEST(Sha1, InPlaceBlocksFollowTheWaitingBytes) {
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 1);
  const std::vector<uint8_t> original = data;
  Sha1Context context;
  Sha1Init(&context);
  uint8_t head[10] = {};
  // Ten zero bytes are left waiting, so the next update needs 54 bytes to complete the buffered
  // block.
  Sha1Update(&context, head, 10, false);
  Sha1Update(&context, data.data(), data.size(), false);
  // Bytes 0..53 fill the buffer; blocks at 54 and 118 are hashed in place;
  // bytes 182..199 wait in the buffer.
  const std::vector<uint8_t> first = LastScheduleWordsLe(original.data() + 54);
  const std::vector<uint8_t> second = LastScheduleWordsLe(original.data() + 118);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 54, original.begin()));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), data.begin() + 54));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), data.begin() + 118));
  EXPECT_TRUE(std::equal(data.begin() + 182, data.end(), original.begin() + 182));
}

// Random lengths and offsets: the two compressions leave the same digest
// and the same overwritten bytes.
TEST(Sha1, HardwareAndPortablePathsAgree) {
  if (!Sha1HardwareAvailable()) GTEST_SKIP() << "no SHA instructions on this processor";
  std::mt19937 random(777);
  for (int trial = 0; trial < 200; trial++) {
    std::vector<uint8_t> original(random() % 700);
    for (uint8_t& b : original) b = uint8_t(random());
    // Up to 63 bytes may wait before the second update, which moves where its in-place blocks
    // fall.
    const size_t head = random() % 64;
    const bool preserve = (trial & 1) != 0;
    std::vector<uint8_t> results[2];
    std::string digests[2];
    for (int hw = 0; hw < 2; hw++) {
      const bool saved = Sha1UseHardware(hw == 1);
      std::vector<uint8_t> data = original;
      Sha1Context context;
      Sha1Init(&context);
      // Fewer than 64 bytes into an empty context complete no block, so this first update
      // overwrites nothing; a message shorter than head feeds nothing at all here.
      Sha1Update(&context, data.data(), head < data.size() ? head : 0, preserve);
      Sha1Update(&context, data.data(), data.size(), preserve);
      digests[hw] = DigestHex(&context, preserve);
      results[hw] = data;
      Sha1UseHardware(saved);
    }
    EXPECT_EQ(digests[0], digests[1]) << "trial " << trial;
    // Equal buffers show that both paths overwrite the same bytes with the same values.
    EXPECT_EQ(results[0], results[1]) << "trial " << trial;
  }
}

}  // namespace
