// A small byte builder for hand-made archives: marker, main header, file and
// service headers with their data, raw blocks and the end block, each header
// with a correct CRC unless a test asks otherwise.  Tests then corrupt single
// fields to reach one error path at a time.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "crypt/aes.h"
#include "crypt/key_derivation.h"

namespace testarchive {

inline uint16_t HeaderCrc16(const uint8_t* header, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  if (size > 2) crc = Crc32Update(crc, header + 2, size - 2);
  return static_cast<uint16_t>(~crc & 0xFFFF);
}

inline uint32_t Crc32OfBytes(const std::vector<uint8_t>& data) {
  return ~Crc32Update(0xFFFFFFFFu, data.data(), data.size());
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct FileSpec {
  uint8_t type = 0x74;
  uint16_t flags = 0;
  std::string name = "file.txt";        // the name field as stored
  std::vector<uint8_t> data;            // the data area (packed bytes)
  bool autoUnpackedSize = true;         // unpackedSize = data size
  uint32_t unpackedSize = 0;
  uint8_t hostCode = 2;
  bool autoCrc = true;                  // dataCrc = CRC of data
  uint32_t dataCrc = 0;
  uint32_t dosTime = (44u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 5u;  // 2024-06-15 12:30:10
  uint8_t unpackVersion = 29;
  uint8_t method = 0x30;
  uint32_t attributes = 0x20;
  uint32_t packedHigh = 0;              // with flag 0x0100
  uint32_t unpackedHigh = 0;
  bool autoPackedSize = true;
  uint32_t packedSize = 0;
  std::vector<uint8_t> serviceData;     // type 0x7A: after the name
  std::vector<uint8_t> salt;            // with flag 0x0400
  std::vector<uint8_t> extTime;         // with flag 0x1000: the whole block
  std::vector<uint8_t> trailing;        // extra header bytes (old-style comment etc.)
  int headerSizeAdjust = 0;             // added to the stored header size
  bool badCrc = false;
};

class ArchiveBytes {
 public:
  std::vector<uint8_t> bytes;

  ArchiveBytes& Prefix(size_t n, uint8_t fill = 0x90) {
    bytes.insert(bytes.end(), n, fill);
    return *this;
  }
  ArchiveBytes& Marker() {
    static const uint8_t marker[7] = {'Z', 'e', 't', '!', 0x1A, 0x07, 0x00};
    for (uint8_t b : marker) bytes.push_back(b);
    return *this;
  }
  // The main header; encryptVersion < 0 leaves the byte out.
  ArchiveBytes& Main(uint16_t flags = 0, int encryptVersion = -1, bool badCrc = false) {
    std::vector<uint8_t> h;
    Common(&h, 0x73, flags);
    Put16(&h, 0);
    Put32(&h, 0);
    if (encryptVersion >= 0) h.push_back(static_cast<uint8_t>(encryptVersion));
    return Finish(h, badCrc);
  }
  // Returns the offset of the header.
  size_t File(const FileSpec& f) {
    std::vector<uint8_t> h;
    Common(&h, f.type, f.flags);
    Put32(&h, f.autoPackedSize ? static_cast<uint32_t>(f.data.size()) : f.packedSize);
    Put32(&h, f.autoUnpackedSize ? static_cast<uint32_t>(f.data.size()) : f.unpackedSize);
    h.push_back(f.hostCode);
    Put32(&h, f.autoCrc ? Crc32OfBytes(f.data) : f.dataCrc);
    Put32(&h, f.dosTime);
    h.push_back(f.unpackVersion);
    h.push_back(f.method);
    Put16(&h, static_cast<uint16_t>(f.name.size()));
    Put32(&h, f.attributes);
    if (f.flags & 0x0100) {
      Put32(&h, f.packedHigh);
      Put32(&h, f.unpackedHigh);
    }
    h.insert(h.end(), f.name.begin(), f.name.end());
    h.insert(h.end(), f.serviceData.begin(), f.serviceData.end());
    h.insert(h.end(), f.salt.begin(), f.salt.end());
    h.insert(h.end(), f.extTime.begin(), f.extTime.end());
    h.insert(h.end(), f.trailing.begin(), f.trailing.end());
    size_t at = bytes.size();
    FinishSized(h, f.badCrc, f.headerSizeAdjust);
    bytes.insert(bytes.end(), f.data.begin(), f.data.end());
    return at;
  }
  // Any block: common header, body, then (with flag 0x8000) the data area.
  ArchiveBytes& Raw(uint8_t type, uint16_t flags, const std::vector<uint8_t>& body,
                    const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> h;
    Common(&h, type, flags);
    h.insert(h.end(), body.begin(), body.end());
    Finish(h, false);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  ArchiveBytes& End(uint16_t flags = 0, uint16_t volumeNumber = 0) {
    std::vector<uint8_t> h;
    Common(&h, 0x7B, flags);
    if (flags & 0x0002) Put32(&h, 0);
    if (flags & 0x0008) Put16(&h, volumeNumber);
    return Finish(h, false);
  }

  // Encrypted headers: every header from now on is written as salt, then the
  // header padded to 16 bytes and encrypted with the key of password + salt.
  void EncryptHeaders(const char* password, bool preserveInput) {
    encryptPassword = password;
    encryptPreserve = preserveInput;
  }

  static void Put16(std::vector<uint8_t>* v, uint16_t x) {
    v->push_back(static_cast<uint8_t>(x));
    v->push_back(static_cast<uint8_t>(x >> 8));
  }
  static void Put32(std::vector<uint8_t>* v, uint32_t x) {
    Put16(v, static_cast<uint16_t>(x));
    Put16(v, static_cast<uint16_t>(x >> 16));
  }

 private:
  static void Common(std::vector<uint8_t>* h, uint8_t type, uint16_t flags) {
    Put16(h, 0);
    h->push_back(type);
    Put16(h, flags);
    Put16(h, 0);
  }
  ArchiveBytes& Finish(std::vector<uint8_t>& h, bool badCrc) { return FinishSized(h, badCrc, 0); }
  ArchiveBytes& FinishSized(std::vector<uint8_t>& h, bool badCrc, int sizeAdjust) {
    uint16_t size = static_cast<uint16_t>(h.size() + sizeAdjust);
    h[5] = static_cast<uint8_t>(size);
    h[6] = static_cast<uint8_t>(size >> 8);
    uint16_t crc = HeaderCrc16(h.data(), h.size());
    if (badCrc) crc ^= 0x5555;
    h[0] = static_cast<uint8_t>(crc);
    h[1] = static_cast<uint8_t>(crc >> 8);
    if (encryptPassword.empty()) {
      bytes.insert(bytes.end(), h.begin(), h.end());
      return *this;
    }
    uint8_t salt[8];
    for (int i = 0; i < 8; i++) salt[i] = static_cast<uint8_t>(0x31 + i + bytes.size());
    uint8_t key[16], iv[16];
    DeriveKeyAndIv(encryptPassword.c_str(), salt, encryptPreserve, key, iv);
    std::vector<uint8_t> padded(h);
    padded.resize((h.size() + 15) / 16 * 16, 0);
    AesEncryptor aes;
    AesEncryptorInit(&aes, key, iv);
    std::vector<uint8_t> out(padded.size());
    AesCbcEncrypt(&aes, padded.data(), static_cast<int64_t>(padded.size()), out.data());
    bytes.insert(bytes.end(), salt, salt + 8);
    bytes.insert(bytes.end(), out.begin(), out.end());
    return *this;
  }
  std::string encryptPassword;
  bool encryptPreserve = false;
};

// Encrypts entry data the way an encrypted entry stores it (padded to 16).
inline std::vector<uint8_t> EncryptData(const std::vector<uint8_t>& plain, const char* password,
                                        const uint8_t salt[8], bool preserveInput) {
  uint8_t key[16], iv[16];
  DeriveKeyAndIv(password, salt, preserveInput, key, iv);
  std::vector<uint8_t> padded(plain);
  padded.resize((plain.size() + 15) / 16 * 16, 0);
  AesEncryptor aes;
  AesEncryptorInit(&aes, key, iv);
  std::vector<uint8_t> out(padded.size());
  AesCbcEncrypt(&aes, padded.data(), static_cast<int64_t>(padded.size()), out.data());
  return out;
}

}  // namespace testarchive
