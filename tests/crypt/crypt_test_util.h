// Small helpers shared by the crypt tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/sha1.h"

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < size; i++) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

// Runs a test body once on the table cipher and once on the AES-NI cipher
// (when the processor has it), restoring the setting afterwards.
template <typename Body>
void ForEachAesPath(Body body) {
  const bool saved = AesUseHardware(false);
  body("table");
  if (AesHardwareAvailable()) {
    AesUseHardware(true);
    body("aes-ni");
  }
  AesUseHardware(saved);
}

// The same for SHA-1: portable compression, then the SHA instructions.
template <typename Body>
void ForEachSha1Path(Body body) {
  const bool saved = Sha1UseHardware(false);
  body("portable");
  if (Sha1HardwareAvailable()) {
    Sha1UseHardware(true);
    body("sha-ni");
  }
  Sha1UseHardware(saved);
}
