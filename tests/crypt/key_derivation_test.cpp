#include "crypt/key_derivation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/salt.h"
#include "crypt/secure_zero.h"
#include "crypt_test_util.h"

namespace {

const uint8_t kSalt1[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kSalt2[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
const uint8_t kSaltFF[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct Derived {
  std::string key;
  std::string iv;
};

Derived DeriveHex(const char* password, const uint8_t* salt, bool preserveInput) {
  uint8_t key[16], iv[16];
  DeriveKeyAndIv(password, salt, preserveInput, key, iv);
  return {ToHex(key, 16), ToHex(iv, 16)};
}

// Vectors from an independent computation (a stock SHA-1 for the preserving
// variant, a separate model of the overwriting transform for the other).
TEST(KeyDerivation, KnownVectors) {
  const std::string longPassword = "ThisIsALongerPassphraseOfForty-Chars!!!!";
  struct Case {
    const char* password;
    const uint8_t* salt;
    bool preserveInput;
    const char* key;
    const char* iv;
  } cases[] = {
      {"password", kSalt1, true, "413960312dec09cdfb250251fe1be37c", "e32ca60bca0ab1c28908804ee237a3a8"},
      {"password", kSalt1, false, "413960312dec09cdfb250251fe1be37c", "e32ca60bca0ab1c28908804ee237a3a8"},
      {"password", nullptr, true, "9bde0a0b8000e732fe25f1ba7e77012c", "353b447f82c586792fc594e64c4e67f9"},
      // Windows-1252 bytes: the euro sign and e acute become U+20AC, U+00E9.
      {"\x80\xE9", kSaltFF, true, "62ec1f3fb72b15409c74bda2f6799fa8", "97b43eaaf98d2197e16a26f59731f275"},
      {longPassword.c_str(), kSalt2, true, "5236387a9365da214c9425bf2319be83", "9e2deeef5a8c18cda007ddc89f87ca97"},
      {longPassword.c_str(), kSalt2, false, "d47a46d3506ba30c390a62868838222f", "9e63a85d876e63b3cb776b4a0fda93c8"},
  };
  ForEachSha1Path([&](const char* path) {
    for (const Case& c : cases) {
      const Derived d = DeriveHex(c.password, c.salt, c.preserveInput);
      EXPECT_EQ(d.key, c.key) << path << " " << c.password << " preserve " << c.preserveInput;
      EXPECT_EQ(d.iv, c.iv) << path << " " << c.password << " preserve " << c.preserveInput;
    }
  });
}

// The variants part only once a full block can be taken straight from the
// hash input, i.e. once it is longer than 64 bytes: 28 characters with a
// salt or 32 without still agree, one more character does not.
TEST(KeyDerivation, VariantsAgreeUpTo64InputBytes) {
  struct Case {
    size_t characters;
    const uint8_t* salt;
    bool same;
  } cases[] = {
      {28, kSalt1, true},
      {29, kSalt1, false},
      {32, nullptr, true},
      {33, nullptr, false},
  };
  for (const Case& c : cases) {
    std::string password;
    for (size_t i = 0; i < c.characters; i++) password += char('A' + i % 26);
    const Derived a = DeriveHex(password.c_str(), c.salt, false);
    const Derived b = DeriveHex(password.c_str(), c.salt, true);
    EXPECT_EQ(a.key == b.key && a.iv == b.iv, c.same) << c.characters << " characters";
  }
}

TEST(KeyDerivation, OnlyTheFirst127BytesOfThePasswordCount) {
  const std::string p127(127, 'x');
  const std::string p140 = p127 + "yyyyyyyyyyyyy";
  const Derived a = DeriveHex(p127.c_str(), kSalt1, true);
  const Derived b = DeriveHex(p140.c_str(), kSalt1, true);
  EXPECT_EQ(a.key, b.key);
  EXPECT_EQ(a.iv, b.iv);
  std::u16string wide(127, u'x');
  uint8_t key[16], iv[16];
  DeriveKeyAndIvWide(wide.c_str(), kSalt1, true, key, iv);
  EXPECT_EQ(ToHex(key, 16), a.key);
  EXPECT_EQ(ToHex(iv, 16), a.iv);
}

// What the writer encrypts with DeriveKeyAndIv and an AesEncryptor, the
// reader decrypts after SetupDecryptionKey with the same variant; with a
// password long enough for the variants to part, the other variant fails.
TEST(KeyDerivation, WriterAndReaderMeetThroughTheSameVariant) {
  const std::string password = "a passphrase of well over twenty-nine characters";
  std::vector<uint8_t> plain(96);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = uint8_t(i * 13 + 5);
  for (bool preserveInput : {false, true}) {
    uint8_t key[16], iv[16];
    DeriveKeyAndIv(password.c_str(), kSalt2, preserveInput, key, iv);
    AesEncryptor enc;
    AesEncryptorInit(&enc, key, iv);
    std::vector<uint8_t> data = plain;
    AesCbcEncrypt(&enc, data.data(), int64_t(data.size()), data.data());
    for (bool readerVariant : {false, true}) {
      AesDecryptor dec;
      SetupDecryptionKey(&dec, password.c_str(), kSalt2, readerVariant, false);
      std::vector<uint8_t> out = data;
      AesDecryptInPlace(&dec, out.data(), int64_t(out.size()));
      EXPECT_EQ(out == plain, readerVariant == preserveInput)
          << "writer " << preserveInput << " reader " << readerVariant;
    }
  }
  WipeKeyCache();
}

class KeyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { WipeKeyCache(); }
  void TearDown() override { WipeKeyCache(); }

  // Sets a decryptor up and returns how many derivations that took.
  uint64_t Setup(AesDecryptor* aes, const char* password, const uint8_t* salt, bool preserveInput,
                 bool skip = false) {
    const uint64_t before = GetKeyDerivationCount();
    SetupDecryptionKey(aes, password, salt, preserveInput, skip);
    return GetKeyDerivationCount() - before;
  }
};

TEST_F(KeyCacheTest, SetupKeysTheDecryptorWithTheDerivedKey) {
  AesDecryptor viaSetup;
  EXPECT_EQ(Setup(&viaSetup, "password", kSalt1, false), 1u);
  AesDecryptor direct;
  const std::vector<uint8_t> key = FromHex("413960312dec09cdfb250251fe1be37c");
  const std::vector<uint8_t> iv = FromHex("e32ca60bca0ab1c28908804ee237a3a8");
  AesInit(&direct, kAesDecrypt, key.data(), iv.data());
  EXPECT_EQ(viaSetup.direction, kAesDecrypt);
  EXPECT_EQ(memcmp(viaSetup.chainBlock, direct.chainBlock, 16), 0);
  EXPECT_EQ(memcmp(viaSetup.roundKeys, direct.roundKeys, sizeof(direct.roundKeys)), 0);
}

TEST_F(KeyCacheTest, EmptyPasswordOrSkipLeavesEverythingAlone) {
  AesDecryptor aes;
  memset(aes.chainBlock, 0x3C, 16);
  AesDecryptor before = aes;
  EXPECT_EQ(Setup(&aes, "", kSalt1, true), 0u);
  EXPECT_EQ(Setup(&aes, "password", kSalt1, true, true), 0u);
  EXPECT_EQ(memcmp(&aes, &before, sizeof(aes)), 0);
  EXPECT_EQ(GetNextCacheSlot(), 0);
  EXPECT_EQ(GetKeyCacheEntry(0)->password[0], 0);
}

TEST_F(KeyCacheTest, HitsAndSeparateEntries) {
  AesDecryptor first, again;
  EXPECT_EQ(Setup(&first, "secret", kSalt1, true), 1u);
  EXPECT_EQ(Setup(&again, "secret", kSalt1, true), 0u);
  EXPECT_EQ(memcmp(&first, &again, sizeof(first)), 0);

  // Each differs from the first in one respect, so each derives.
  AesDecryptor other;
  EXPECT_EQ(Setup(&other, "secret", nullptr, true), 1u);
  EXPECT_EQ(Setup(&other, "secret", kSalt2, true), 1u);
  EXPECT_EQ(Setup(&other, "secret", kSalt1, false), 1u);
  // Four entries are full; all four hit, case of the password counts.
  EXPECT_EQ(Setup(&other, "secret", nullptr, true), 0u);
  EXPECT_EQ(Setup(&other, "secret", kSalt2, true), 0u);
  EXPECT_EQ(Setup(&other, "secret", kSalt1, false), 0u);
  EXPECT_EQ(Setup(&other, "secret", kSalt1, true), 0u);
  EXPECT_EQ(Setup(&other, "Secret", kSalt1, true), 1u);
}

TEST_F(KeyCacheTest, EntriesAreReplacedInTurn) {
  const char* passwords[] = {"one", "two", "three", "four", "five", "six"};
  AesDecryptor aes;
  for (int n = 0; n < 6; n++) {
    EXPECT_EQ(Setup(&aes, passwords[n], kSalt1, true), 1u);
    EXPECT_EQ(GetNextCacheSlot(), (n + 1) % 4);
  }
  // The fifth and sixth took entries 0 and 1; three and four are still there.
  EXPECT_STREQ(GetKeyCacheEntry(0)->password, "five");
  EXPECT_STREQ(GetKeyCacheEntry(1)->password, "six");
  EXPECT_STREQ(GetKeyCacheEntry(2)->password, "three");
  EXPECT_EQ(GetKeyCacheEntry(2)->hasSalt, 1);
  EXPECT_EQ(memcmp(GetKeyCacheEntry(2)->salt, kSalt1, 8), 0);
  EXPECT_EQ(Setup(&aes, "four", kSalt1, true), 0u);
  EXPECT_EQ(Setup(&aes, "one", kSalt1, true), 1u);
  EXPECT_STREQ(GetKeyCacheEntry(2)->password, "one");
}

TEST(Salt, EverySaltIsNew) {
  std::vector<std::string> seen;
  for (int n = 0; n < 1000; n++) {
    uint8_t salt[8];
    MakeSalt(salt);
    seen.push_back(ToHex(salt, 8));
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST(SecureZero, ClearsEveryByte) {
  char buffer[128];
  memset(buffer, 'p', sizeof(buffer));
  SecureZero(buffer, sizeof(buffer));
  for (char c : buffer) EXPECT_EQ(c, 0);
}

}  // namespace
