// Layout constants of the archive blocks the writer produces.  The writer
// keeps its own copy of these numbers instead of sharing the reader's, so a
// wrong value on one side shows up as a failed round trip rather than as two
// sides agreeing on the same mistake.
#pragma once
#include <cstdint>

// The 7 bytes every archive starts with.
constexpr uint8_t kPackMarker[7] = {'Z', 'e', 't', '!', 0x1A, 0x07, 0x00};
constexpr int kPackMarkerSize = 7;

// Block types.
constexpr uint8_t kPackTypeMain = 0x73;
constexpr uint8_t kPackTypeFile = 0x74;
constexpr uint8_t kPackTypeOldComment = 0x75;
constexpr uint8_t kPackTypeAuthenticity1 = 0x76;
constexpr uint8_t kPackTypeAuthenticity2 = 0x79;
constexpr uint8_t kPackTypeService = 0x7A;
constexpr uint8_t kPackTypeEnd = 0x7B;

// Every block: a 32-bit data size follows the common header and a data area
// of that size follows the header (for types the reader does not parse).
constexpr uint16_t kPackBlockHasData = 0x8000;

// Main header flags.
constexpr uint16_t kPackMainVolume = 0x0001;
constexpr uint16_t kPackMainOldComment = 0x0002;
constexpr uint16_t kPackMainSolid = 0x0008;
constexpr uint16_t kPackMainNumbered = 0x0010;
constexpr uint16_t kPackMainEncryptedHeaders = 0x0080;
constexpr uint16_t kPackMainCryptVersion = 0x0200;

// File and service header flags.
constexpr uint16_t kPackFileSplitBefore = 0x0001;
constexpr uint16_t kPackFileSplitAfter = 0x0002;
constexpr uint16_t kPackFileEncrypted = 0x0004;
constexpr uint16_t kPackFileOldComment = 0x0008;
constexpr uint16_t kPackFileSolid = 0x0010;
constexpr uint16_t kPackFileDictionaryMask = 0x00E0;
constexpr uint16_t kPackFileFolder = 0x00E0;       // all three dictionary bits
constexpr uint16_t kPackFileDictionary4M = 0x00C0;  // the 4 MB window
constexpr uint16_t kPackFileLarge = 0x0100;
constexpr uint16_t kPackFileUnicode = 0x0200;
constexpr uint16_t kPackFileSalt = 0x0400;
constexpr uint16_t kPackFileVersion = 0x0800;
constexpr uint16_t kPackFileExtTime = 0x1000;

// End-of-archive flags.
constexpr uint16_t kPackEndNextVolume = 0x0001;
constexpr uint16_t kPackEndDataCrc = 0x0002;
constexpr uint16_t kPackEndVolumeNumber = 0x0008;

// Sizes of the fixed parts.
constexpr int kPackCommonSize = 7;
constexpr int kPackMainSize = 13;          // 14 with the encryption-version byte
constexpr int kPackFileFixedSize = 32;     // up to and including the attributes
constexpr int kPackFileLargeSize = 8;      // the two high size fields
constexpr int kPackSaltSize = 8;
constexpr int kPackMaxHeaderSize = 0xFFFF; // the size field is 16 bits
// The reader takes at most this many bytes of a name field.
constexpr int kPackMaxNameField = 4095;
// Names hold at most this many characters (bytes or UTF-16 units).
constexpr int kPackMaxNameUnits = 1023;

// Methods and versions.
constexpr uint8_t kPackMethodStore = 0x30;
constexpr uint8_t kPackMethodFastest = 0x31;
constexpr uint8_t kPackMethodNormal = 0x33;
constexpr uint8_t kPackMethodBest = 0x35;
constexpr uint8_t kPackVersion29 = 29;
constexpr uint8_t kPackVersion36 = 36;

// Host codes: 2 is a system with DOS-style attributes, 3 a Unix-like one.
// Hosts up to kPackLastDosHost store DOS-style attributes; a Unix host
// stores the mode.
constexpr uint8_t kPackHostWin32 = 2;
constexpr uint8_t kPackHostUnix = 3;
constexpr uint8_t kPackLastDosHost = 2;

// DOS-style attributes.
constexpr uint32_t kPackAttrReadOnly = 0x01;
constexpr uint32_t kPackAttrHidden = 0x02;
constexpr uint32_t kPackAttrVolumeLabel = 0x08;
constexpr uint32_t kPackAttrFolder = 0x10;
constexpr uint32_t kPackAttrArchive = 0x20;

// Attribute bit of a "CMT" subheader: the text is UTF-16 little-endian.
constexpr uint32_t kPackCommentUtf16 = 0x01;

// The reader scans this many bytes after offset 7 for the marker, so an
// installer module may be at most this long.
constexpr int64_t kPackMaxModuleSize = 524272;
