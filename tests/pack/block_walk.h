// A small block walker for the writer's byte-level tests: it splits an
// archive image into blocks by the layout tables alone (no reader code), so
// the tests can check header CRCs, field offsets and data areas.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "crypt/aes.h"
#include "crypt/key_derivation.h"

namespace walk {

// Little-endian: bytes 0x34, 0x12 give 0x1234.
inline uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
  // The top byte is widened before the 24-bit shift so a set high bit does not land in int's sign
  // bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct Block {
  // Header layout used below: bytes 0-1 CRC, 2 type, 3-4 flags, 5-6 header size.
  int64_t position = 0;          // of the block (its salt with encrypted headers)
  std::vector<uint8_t> header;   // plain header bytes, headerSize long
  std::vector<uint8_t> data;     // the data area
  uint8_t type = 0;
  uint16_t flags = 0;
  bool crcOk = false;
  std::vector<uint8_t> salt;     // of an encrypted header

  // File and service header fields.
  uint32_t Packed() const { return Get32(&header[7]); }
  uint32_t Unpacked() const { return Get32(&header[11]); }
  uint8_t Host() const { return header[15]; }
  uint32_t DataCrc() const { return Get32(&header[16]); }
  uint32_t DosTime() const { return Get32(&header[20]); }
  uint8_t Version() const { return header[24]; }
  uint8_t Method() const { return header[25]; }
  uint32_t NameLength() const { return Get16(&header[26]); }
  uint32_t Attributes() const { return Get32(&header[28]); }
  // Flag 0x0100 puts the high halves of the packed and unpacked sizes at 32..39, which moves the
  // name from 32 to 40.
  int NameOffset() const { return (flags & 0x0100) ? 40 : 32; }
  std::string Name() const {
    return std::string(reinterpret_cast<const char*>(&header[NameOffset()]), NameLength());
  }
  uint64_t Packed64() const {
    // With flag 0x0100, a high word of 1 and a low word of 0 give 4294967296.
    return Packed() | ((flags & 0x0100) ? static_cast<uint64_t>(Get32(&header[32])) << 32 : 0);
  }
  uint64_t Unpacked64() const {
    return Unpacked() | ((flags & 0x0100) ? static_cast<uint64_t>(Get32(&header[36])) << 32 : 0);
  }
  // Bytes after name (and service data, salt): where the extended times start.
  int AfterName() const { return NameOffset() + static_cast<int>(NameLength()); }
};

struct Image {
  // Stays -1 when no marker is found.
  int64_t archiveStart = -1;
  std::vector<Block> blocks;
  // True only if the walk ended on an end block (0x7B) exactly at the last byte.
  bool ok = false;
  std::string problem;
};

inline uint16_t HeaderCrc(const uint8_t* h, size_t size) {
  // CRC-32 over the header without its two stored CRC bytes, complemented, keeping the low 16
  // bits.
  return static_cast<uint16_t>(~Crc32Update(0xFFFFFFFFu, h + 2, size - 2) & 0xFFFF);
}

// Splits `bytes` into blocks.  password: for archives with encrypted headers.
inline Image Walk(const std::vector<uint8_t>& bytes, const char* password = nullptr) {
  static const uint8_t marker[7] = {'Z', 'e', 't', '!', 0x1A, 0x07, 0x00};
  Image img;
  // The first marker anywhere wins, so a module in front of the archive is skipped.
  for (size_t i = 0; i + 7 <= bytes.size(); i++)
    if (std::memcmp(&bytes[i], marker, 7) == 0) {
      img.archiveStart = static_cast<int64_t>(i);
      break;
    }
  if (img.archiveStart < 0) {
    img.problem = "no marker";
    return img;
  }
  size_t pos = static_cast<size_t>(img.archiveStart) + 7;
  bool encrypted = false;
  bool preserve = false;
  while (pos < bytes.size()) {
    Block b;
    b.position = static_cast<int64_t>(pos);
    size_t headerStart = pos;
    std::vector<uint8_t> plain;
    if (encrypted) {
      // An encrypted block needs an 8-byte salt plus at least one 16-byte AES block.
      if (pos + 8 + 16 > bytes.size()) {
        img.problem = "short encrypted block";
        return img;
      }
      b.salt.assign(bytes.begin() + pos, bytes.begin() + pos + 8);
      uint8_t key[16], iv[16];
      // Each block derives its own key and IV from its own salt.
      DeriveKeyAndIv(password, b.salt.data(), preserve, key, iv);
      AesDecryptor aes;
      AesInit(&aes, kAesDecrypt, key, iv);
      // Decrypt the first block to learn the size, then the rest.
      size_t start = pos + 8;
      std::vector<uint8_t> first(bytes.begin() + start, bytes.begin() + start + 16);
      AesDecryptInPlace(&aes, first.data(), 16);
      size_t size = Get16(&first[5]);
      // Rounds up to whole AES blocks: a size of 45 gives 48.
      size_t padded = (size + 15) & ~static_cast<size_t>(15);
      if (size < 7 || start + padded > bytes.size()) {
        img.problem = "bad encrypted header size";
        return img;
      }
      // The first block was decrypted from a copy, so the cipher is set up again to decrypt the
      // whole header from the IV.
      AesInit(&aes, kAesDecrypt, key, iv);
      plain.assign(bytes.begin() + start, bytes.begin() + start + padded);
      AesDecryptInPlace(&aes, plain.data(), static_cast<int64_t>(padded));
      for (size_t i = size; i < padded; i++)
        if (plain[i] != 0) {
          img.problem = "padding not zero";
          return img;
        }
      plain.resize(size);
      pos = start + padded;
    } else {
      if (pos + 7 > bytes.size()) {
        img.problem = "short header";
        return img;
      }
      size_t size = Get16(&bytes[pos + 5]);
      if (size < 7 || pos + size > bytes.size()) {
        img.problem = "bad header size";
        return img;
      }
      plain.assign(bytes.begin() + pos, bytes.begin() + pos + size);
      pos += size;
    }
    (void)headerStart;
    b.header = plain;
    b.type = plain[2];
    b.flags = static_cast<uint16_t>(Get16(&plain[3]));
    size_t crcEnd = plain.size();
    // A main header (0x73) with flag 0x0002 has its CRC over the first 13 bytes only.
    if (b.type == 0x73 && (b.flags & 0x0002)) crcEnd = 13;
    b.crcOk = HeaderCrc(plain.data(), crcEnd) == Get16(&plain[0]);
    uint64_t dataSize = 0;
    // Data areas are taken as stored, without decryption: the 64-bit packed size for types 0x74
    // and 0x7A, and the 32-bit size at offset 7 for other types with flag 0x8000, except main
    // headers.
    if (b.type == 0x74 || b.type == 0x7A)
      dataSize = b.Packed64();
    else if (b.type != 0x73 && (b.flags & 0x8000))
      dataSize = Get32(&plain[7]);
    if (pos + dataSize > bytes.size()) {
      img.problem = "data area past the end";
      return img;
    }
    b.data.assign(bytes.begin() + pos, bytes.begin() + pos + dataSize);
    pos += dataSize;
    if (b.type == 0x73) {
      // The main header decides how every block after it is read. Preserve needs flag 0x0200 and a
      // byte 13 of at least 36.
      encrypted = (b.flags & 0x0080) != 0;
      preserve = (b.flags & 0x0200) && plain.size() >= 14 && plain[13] >= 36;
    }
    img.blocks.push_back(b);
    // Bytes after the end block leave pos short of the end, so ok becomes false.
    if (b.type == 0x7B) break;
  }
  img.ok = !img.blocks.empty() && img.blocks.back().type == 0x7B && pos == bytes.size();
  if (!img.ok && img.problem.empty()) img.problem = "no end block at the end";
  return img;
}

}  // namespace walk
