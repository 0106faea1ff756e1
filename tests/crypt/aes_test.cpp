/*
 * Checks AES with 16-byte keys against fixed known-answer vectors and random round trips, running
 * each body once for every path ForEachAesPath hands it. AesInit or AesEncryptorInit loads the key
 * and starting vector. The decrypt and encrypt calls then work in CBC mode on whole 16-byte blocks
 * and carry chainBlock from one call to the next, so a stream split into pieces gives the same
 * bytes as a single call. FromHex and ToHex keep the expected values readable as hex text.
 */
#include "crypt/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypt_test_util.h"

namespace {

// These four constants make one CBC known-answer case: key, starting vector, four plaintext blocks
// and their ciphertext.
const char kSp800Key[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kSp800Iv[] = "000102030405060708090a0b0c0d0e0f";
const char kSp800Plain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char kSp800Cipher[] =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

TEST(Aes, Fips197ExampleDecryptsAsBlockAndAsCbcWithZeroVector) {
  const std::vector<uint8_t> key = FromHex("000102030405060708090a0b0c0d0e0f");
  const std::vector<uint8_t> cipher = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  // With a zero vector the first block's CBC XOR changes nothing, so CBC decryption of one block
  // equals plain block decryption.
  const uint8_t zero[16] = {};
  ForEachAesPath([&](const char* path) {
    AesDecryptor aes;
    AesInit(&aes, kAesDecrypt, key.data(), zero);
    uint8_t out[16];
    AesDecryptBlock(&aes, cipher.data(), out);
    EXPECT_EQ(ToHex(out, 16), "00112233445566778899aabbccddeeff") << path;
    std::vector<uint8_t> buffer = cipher;
    EXPECT_EQ(AesDecryptInPlace(&aes, buffer.data(), 16), 16);
    EXPECT_EQ(ToHex(buffer.data(), 16), "00112233445566778899aabbccddeeff") << path;
    // After decrypting, chainBlock holds the last ciphertext block, ready for the next call.
    EXPECT_EQ(ToHex(aes.chainBlock, 16), ToHex(cipher.data(), 16)) << path;

    AesEncryptor enc;
    AesEncryptorInit(&enc, key.data(), zero);
    const std::vector<uint8_t> plain = FromHex("00112233445566778899aabbccddeeff");
    AesEncryptBlock(&enc, plain.data(), out);
    EXPECT_EQ(ToHex(out, 16), "69c4e0d86a7b0430d8cdb78070b4c55a") << path;
  });
}

TEST(Aes, CbcVectorsDecryptAndEncrypt) {
  const std::vector<uint8_t> key = FromHex(kSp800Key);
  const std::vector<uint8_t> iv = FromHex(kSp800Iv);
  ForEachAesPath([&](const char* path) {
    std::vector<uint8_t> buffer = FromHex(kSp800Cipher);
    AesDecryptor aes;
    AesInit(&aes, kAesDecrypt, key.data(), iv.data());
    // The return is the number of bytes processed, here all four blocks.
    EXPECT_EQ(AesDecryptInPlace(&aes, buffer.data(), 64), 64);
    EXPECT_EQ(ToHex(buffer.data(), 64), kSp800Plain) << path;

    const std::vector<uint8_t> plain = FromHex(kSp800Plain);
    std::vector<uint8_t> out(64);
    AesEncryptor enc;
    AesEncryptorInit(&enc, key.data(), iv.data());
    EXPECT_EQ(AesCbcEncrypt(&enc, plain.data(), 64, out.data()), 64);
    EXPECT_EQ(ToHex(out.data(), 64), kSp800Cipher) << path;
    // Encryption chains on its own output, so chainBlock ends as the last ciphertext block, bytes
    // 48 to 63.
    EXPECT_EQ(ToHex(enc.chainBlock, 16), ToHex(out.data() + 48, 16)) << path;
  });
}

// Piecewise calls, short and empty counts, null input, in place or not.
TEST(Aes, CbcDecryptCallShapes) {
  const std::vector<uint8_t> key = FromHex(kSp800Key);
  const std::vector<uint8_t> iv = FromHex(kSp800Iv);
  const std::vector<uint8_t> cipher = FromHex(kSp800Cipher);
  ForEachAesPath([&](const char* path) {
    AesDecryptor whole;
    AesInit(&whole, kAesDecrypt, key.data(), iv.data());
    std::vector<uint8_t> wholeOut(32);
    // A separate output buffer makes this the reference for the split, in-place calls.
    EXPECT_EQ(AesCbcDecrypt(&whole, cipher.data(), 32, wholeOut.data()), 32);

    AesDecryptor halves;
    AesInit(&halves, kAesDecrypt, key.data(), iv.data());
    std::vector<uint8_t> halvesOut = cipher;
    EXPECT_EQ(AesDecryptInPlace(&halves, halvesOut.data(), 16), 16);
    EXPECT_EQ(AesDecryptInPlace(&halves, halvesOut.data() + 16, 16), 16);
    EXPECT_TRUE(std::equal(wholeOut.begin(), wholeOut.end(), halvesOut.begin())) << path;
    // The chain state after two 16-byte calls must equal the state after one 32-byte call.
    EXPECT_EQ(memcmp(whole.chainBlock, halves.chainBlock, 16), 0) << path;

    // 20 bytes: one block, the last 4 bytes untouched.
    AesDecryptor partial;
    AesInit(&partial, kAesDecrypt, key.data(), iv.data());
    std::vector<uint8_t> twenty(cipher.begin(), cipher.begin() + 20);
    // The count is rounded down to whole blocks, so 16 of the 20 bytes are done.
    EXPECT_EQ(AesDecryptInPlace(&partial, twenty.data(), 20), 16);
    EXPECT_TRUE(std::equal(twenty.begin(), twenty.begin() + 16, wholeOut.begin())) << path;
    EXPECT_TRUE(std::equal(twenty.begin() + 16, twenty.end(), cipher.begin() + 16)) << path;

    // Nothing to do: 0, negative, shorter than a block, null input.
    AesDecryptor idle;
    AesInit(&idle, kAesDecrypt, key.data(), iv.data());
    std::vector<uint8_t> buffer = cipher;
    EXPECT_EQ(AesDecryptInPlace(&idle, buffer.data(), 0), 0);
    EXPECT_EQ(AesDecryptInPlace(&idle, buffer.data(), -16), 0);
    EXPECT_EQ(AesDecryptInPlace(&idle, buffer.data(), 15), 0);
    // Null input does nothing even with a count of a whole block.
    EXPECT_EQ(AesCbcDecrypt(&idle, nullptr, 16, buffer.data()), 0);
    EXPECT_EQ(buffer, cipher) << path;
    // chainBlock is still the starting vector, so none of the idle calls moved the chain.
    EXPECT_EQ(ToHex(idle.chainBlock, 16), kSp800Iv) << path;
  });
}

// Random keys and data: encrypt in one set of pieces, decrypt in another,
// on both paths, and check the two paths give the same bytes.
TEST(Aes, RoundTripsInArbitraryPiecesAgreeOnBothPaths) {
  std::mt19937 random(12345);
  for (int trial = 0; trial < 20; trial++) {
    uint8_t key[16], iv[16];
    for (uint8_t& b : key) b = uint8_t(random());
    for (uint8_t& b : iv) b = uint8_t(random());
    // Each trial uses 1 to 300 blocks of random data.
    const size_t blocks = 1 + random() % 300;
    std::vector<uint8_t> plain(blocks * 16);
    for (uint8_t& b : plain) b = uint8_t(random());

    std::vector<std::vector<uint8_t>> ciphers;
    ForEachAesPath([&](const char* path) {
      std::vector<uint8_t> data = plain;
      AesEncryptor enc;
      AesEncryptorInit(&enc, key, iv);
      for (size_t at = 0; at < blocks;) {
        // Encryption uses pieces of 1 to 9 blocks and decryption pieces of 1 to 13, so the split
        // points differ. Encryption runs in place, with input and output the same.
        const size_t n = std::min(blocks - at, size_t(1 + random() % 9));
        EXPECT_EQ(AesCbcEncrypt(&enc, data.data() + at * 16, int64_t(n * 16), data.data() + at * 16),
                  int64_t(n * 16));
        at += n;
      }
      // Each path's ciphertext is kept so the paths can be compared after the loop.
      ciphers.push_back(data);
      AesDecryptor dec;
      AesInit(&dec, kAesDecrypt, key, iv);
      std::vector<uint8_t> out(data.size());
      for (size_t at = 0; at < blocks;) {
        const size_t n = std::min(blocks - at, size_t(1 + random() % 13));
        EXPECT_EQ(AesCbcDecrypt(&dec, data.data() + at * 16, int64_t(n * 16), out.data() + at * 16),
                  int64_t(n * 16));
        at += n;
      }
      EXPECT_EQ(out, plain) << path << " trial " << trial;
    });
    // Every path must give the same ciphertext as the first; the random piece sizes change only
    // the splits, never the data.
    for (size_t p = 1; p < ciphers.size(); p++) EXPECT_EQ(ciphers[p], ciphers[0]) << "trial " << trial;
  }
}

}  // namespace
