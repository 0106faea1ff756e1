// The header records of the archive format (block format 2.9) and the block
// types and flags the reader and the writer share.  All integers on disk are
// little-endian and unaligned; these records hold them decoded.
#pragma once
#include <cstdint>
#include "base/archive_time.h"
#include "base/memory.h"
#include "base/paths.h"
#include "platform/platform.h"

// The 7 bytes every archive starts with: "Zet!" 0x1A 0x07 0x00.  They are
// tested byte by byte and never kept as one array: the module searches its
// own file for them, so its image must not hold a copy that the search
// would find before the joined archive.
const int kMarkerSize = 7;
inline bool IsArchiveMarker(const uint8_t* p) {
  return p[0] == 'Z' && p[1] == 'e' && p[2] == 't' && p[3] == '!' && p[4] == 0x1A && p[5] == 0x07 && p[6] == 0x00;
}

// Block types.
const int kMainHeaderType = 0x73;
const int kFileHeaderType = 0x74;
const int kOldCommentType = 0x75;
const int kOldAuthenticityType = 0x76;
const int kOldServiceType = 0x77;
const int kAuthenticityType = 0x79;
const int kServiceHeaderType = 0x7A;
const int kEndArchiveType = 0x7B;

// Sizes of the fixed parts.
const int kBlockHeaderSize = 7;
const int kMainHeaderSize = 13;        // 14 with kMainEncryptVersion
const int kFileHeaderFixedSize = 32;   // 40 with kFileLargeSizes
const int kOldCommentRest = 6;         // bytes after the common header of type 0x75
const int kSaltSize = 8;

// Flag of any block type: a 32-bit data size follows the common header.
const uint16_t kLongBlock = 0x8000;

// Main header flags.
const uint16_t kMainVolume = 0x0001;
const uint16_t kMainComment = 0x0002;   // old-style comment embedded in the main header
const uint16_t kMainLock = 0x0004;
const uint16_t kMainSolid = 0x0008;
const uint16_t kMainNumbering = 0x0010;  // volumes named name.partN.zet
const uint16_t kMainAuthenticity = 0x0020;
const uint16_t kMainRecovery = 0x0040;
const uint16_t kMainPassword = 0x0080;   // headers are encrypted
const uint16_t kMainFirstVolume = 0x0100;
const uint16_t kMainEncryptVersion = 0x0200;

// File and service header flags.
const uint16_t kFileSplitBefore = 0x0001;
const uint16_t kFileSplitAfter = 0x0002;
const uint16_t kFileEncrypted = 0x0004;
const uint16_t kFileComment = 0x0008;
const uint16_t kFileSolid = 0x0010;
const uint16_t kFileDictionaryMask = 0x00E0;
const uint16_t kFileFolder = 0x00E0;     // all three dictionary bits set
const uint16_t kFileLargeSizes = 0x0100;
const uint16_t kFileUnicode = 0x0200;
const uint16_t kFileSalt = 0x0400;
const uint16_t kFileVersion = 0x0800;
const uint16_t kFileExtendedTime = 0x1000;

// End-of-archive flags.
const uint16_t kEndNextVolume = 0x0001;
const uint16_t kEndDataCrc = 0x0002;
const uint16_t kEndPadded = 0x0004;
const uint16_t kEndVolumeNumber = 0x0008;

// Compression methods.
const int kMethodStored = 0x30;
const int kMethodFastest = 0x31;
const int kMethodBest = 0x35;

// Decoder versions the reader accepts for compressed entries.
const int kUnpackVersion29 = 29;
const int kUnpackVersion36 = 36;

// Host codes up to this one use DOS-style attributes.
const int kLastDosHost = 2;
// Entries from this host carry a Unix mode (type and permission bits) as
// their attributes; a link entry holds its target as its data.
const int kUnixHost = 3;
const uint32_t kUnixTypeMask = 0170000;
const uint32_t kUnixTypeFile = 0100000;
const uint32_t kUnixTypeFolder = 0040000;
const uint32_t kUnixTypeLink = 0120000;

struct BlockHeader {
  uint16_t headerCrc = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t headerSize = 0;
};

struct MainHeader : BlockHeader {
  MainHeader() { type = kMainHeaderType; headerSize = kMainHeaderSize; }
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t encryptVersion = 0;
};

// File header (type 0x74) and service subheader (type 0x7A).
struct FileHeader : BlockHeader {
  uint32_t packedSize = 0;
  uint32_t unpackedSize = 0;
  uint8_t hostCode = 0;
  uint32_t dataCrc = 0;
  uint32_t dosTime = 0;
  uint8_t unpackVersion = 0;
  uint8_t method = 0;
  uint16_t nameLength = 0;
  uint32_t attributes = 0;
  uint32_t packedSizeHigh = 0;
  uint32_t unpackedSizeHigh = 0;
  char name[MaxNameSize] = {};            // as stored (OEM code page)
  WChar wideName[MaxNameSize] = {};       // empty unless a Unicode name decoded
  GrowableArray<uint8_t> serviceData;     // type 0x7A only
  uint8_t salt[kSaltSize] = {};
  ArchiveTime modifiedTime;
  ArchiveTime createdTime;
  ArchiveTime accessTime;
  ArchiveTime archivedTime;
  int64_t packedSize64 = 0;
  int64_t unpackedSize64 = 0;

  bool IsFolder() const { return (flags & kFileDictionaryMask) == kFileFolder; }
  bool IsVolumeLabel() const { return hostCode <= kLastDosHost && (attributes & 0x08) != 0; }
  // False when the header says the unpacked size was not recorded (0xFFFFFFFF
  // without kFileLargeSizes; the reader then keeps a huge placeholder).
  bool SizeRecorded() const { return (flags & kFileLargeSizes) != 0 || unpackedSizeHigh != 0x7FFFFFFF; }
};

struct EndHeader : BlockHeader {
  uint32_t archiveDataCrc = 0;
  uint16_t volumeNumber = 0;
};
