#include "base/crc32.h"
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The CRC bit by bit, straight from the polynomial, as an independent reference.
uint32_t BitwiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(Crc32, PublishedCheckValueAndHeaderCrc) {
  uint32_t finished = ~Crc32Update(0xFFFFFFFFu, "123456789", 9);
  EXPECT_EQ(finished, 0xCBF43926u);
  EXPECT_EQ(finished & 0xFFFF, 0x3926u);
  EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
}

TEST(Crc32, EmptyInputLeavesTheRegister) {
  EXPECT_EQ(Crc32Update(0x12345678u, "", 0), 0x12345678u);
  EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, nullptr, 0), 0u);
}

TEST(Crc32, TableBuildsItselfOnFirstUse) {
  memset(Crc32Table, 0, sizeof(Crc32Table));
  EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
  uint32_t before[256];
  memcpy(before, Crc32Table, sizeof(before));
  BuildCrc32Table();
  EXPECT_EQ(memcmp(before, Crc32Table, sizeof(before)), 0);
}

// Every path (folding, sixteen and eight bytes per step, single bytes) must
// give the byte rule's register for any start alignment, any length and any
// split into pieces.
TEST(Crc32, AnySplitAndAlignmentGivesTheSameRegister) {
  std::mt19937 random(7);
  std::vector<uint8_t> data(4200 + 16);
  for (uint8_t& b : data) b = uint8_t(random());
  for (int mode = 0; mode < 3; mode++) {  // wide folding allowed, 128-bit folding, table
    Crc32AllowFolding(mode < 2);
    Crc32AllowWideFolding(mode == 0);
    for (size_t offset = 0; offset < 8; offset++) {
      for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 100u, 255u, 256u, 257u, 319u, 320u, 335u,
                            383u, 384u, 400u, 511u, 512u, 543u, 4096u, 4100u}) {
        const uint8_t* p = data.data() + offset;
        uint32_t expected = BitwiseCrc(0xFFFFFFFFu, p, length);
        EXPECT_EQ(Crc32Update(0xFFFFFFFFu, p, length), expected) << mode << " " << offset << " " << length;
        // Random pieces.
        uint32_t crc = 0xFFFFFFFFu;
        size_t done = 0;
        while (done < length) {
          size_t piece = std::min<size_t>(length - done, random() % 23);
          crc = Crc32Update(crc, p + done, piece);
          done += piece;
        }
        EXPECT_EQ(crc, expected) << offset << " " << length;
        // Two pieces: a long first run, then the rest.
        size_t half = std::min(length, length / 2 + offset);
        crc = Crc32Update(Crc32Update(0xFFFFFFFFu, p, half), p + half, length - half);
        EXPECT_EQ(crc, expected) << offset << " " << length;
      }
    }
  }
  Crc32AllowFolding(true);
}

}  // namespace
