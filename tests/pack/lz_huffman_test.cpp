// Code lengths of the LZ encoder: limited to 15 bits, a valid prefix code,
// and canonical codes as the decoder assigns them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pack/lz_huffman.h"

namespace {

// Sum of 2^(15 - length) over the used symbols: at most 2^15 for a prefix code.
uint64_t Kraft(const std::vector<uint8_t>& lengths) {
  uint64_t sum = 0;
  for (uint8_t l : lengths)
    if (l) sum += uint64_t(1) << (15 - l);
  return sum;
}

TEST(LzHuffman, LengthsStayWithinFifteenBitsAndFormAPrefixCode) {
  struct Case {
    const char* name;
    std::vector<uint32_t> freqs;
  };
  std::vector<Case> cases;
  std::vector<uint32_t> fibonacci(40);
  fibonacci[0] = fibonacci[1] = 1;
  for (size_t i = 2; i < fibonacci.size(); i++) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  cases.push_back({"fibonacci (natural depth 39)", fibonacci});
  std::vector<uint32_t> skewed(299, 1);
  skewed[0] = 1000000000;
  cases.push_back({"one dominant symbol among 299", skewed});
  cases.push_back({"one used symbol", {0, 0, 7, 0}});
  cases.push_back({"two used symbols", {5, 0, 0, 1}});
  cases.push_back({"none used", {0, 0, 0}});
  std::vector<uint32_t> flat(256, 10);
  cases.push_back({"flat 256", flat});
  for (const Case& c : cases) {
    std::vector<uint8_t> lengths(c.freqs.size());
    LzBuildLengths(c.freqs.data(), uint32_t(c.freqs.size()), 15, lengths.data());
    size_t used = 0;
    for (size_t i = 0; i < c.freqs.size(); i++) {
      EXPECT_LE(lengths[i], 15) << c.name;
      EXPECT_EQ(lengths[i] != 0, c.freqs[i] != 0) << c.name << " symbol " << i;
      used += c.freqs[i] != 0;
    }
    if (used >= 2) {
      EXPECT_LE(Kraft(lengths), uint64_t(1) << 15) << c.name;
    } else if (used == 1) {
      EXPECT_EQ(Kraft(lengths), uint64_t(1) << 14) << c.name;  // the lone symbol has length 1
    }
  }
  std::vector<uint8_t> lengths(256);
  LzBuildLengths(flat.data(), 256, 15, lengths.data());
  for (uint8_t l : lengths) EXPECT_EQ(l, 8);
}

TEST(LzHuffman, CanonicalCodesFollowLengthThenSymbolOrder) {
  const uint8_t lengths[6] = {3, 2, 0, 3, 2, 2};
  uint16_t codes[6] = {};
  LzBuildCodes(lengths, 6, codes);
  // Length 2: symbols 1, 4, 5 get 00, 01, 10; length 3: symbols 0, 3 get 110, 111.
  EXPECT_EQ(codes[1], 0u);
  EXPECT_EQ(codes[4], 1u);
  EXPECT_EQ(codes[5], 2u);
  EXPECT_EQ(codes[0], 6u);
  EXPECT_EQ(codes[3], 7u);
}

}  // namespace
