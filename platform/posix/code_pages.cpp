// Code pages on Linux: the ANSI code page is Windows-1252 and the OEM code
// page 437, both single-byte; conversions go through these two tables.
#include <cerrno>
#include <cstring>
#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

// Unicode values of bytes 0x80..0xFF.  The five bytes Windows-1252 leaves
// undefined map to the C1 control of the same value, as the system does.
const uint16_t ansiHigh[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};

const uint16_t oemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

const uint16_t* HighTable(int codePage) { return codePage == OsCodePageOem ? oemHigh : ansiHigh; }

}  // namespace

uint16_t PosixByteToUnicode(int codePage, uint8_t byte) {
  return byte < 0x80 ? byte : HighTable(codePage)[byte - 0x80];
}

// The byte of a Unicode value, or '?' when the code page has none.
uint8_t PosixUnicodeToByte(int codePage, uint32_t unit) {
  if (unit < 0x80) return uint8_t(unit);
  const uint16_t* high = HighTable(codePage);
  for (int i = 0; i < 128; i++)
    if (high[i] == unit) return uint8_t(0x80 + i);
  return '?';
}

int OsAnsiMaxCharSize() { return 1; }
bool OsIsAnsiLeadByte(uint8_t) { return false; }

int OsMultiByteToWide(int codePage, const char* source, int sourceLength, WChar* destination, int room) {
  if (source == nullptr || room < 0) {
    OsSetLastError(OsErrorInvalidParameter);
    return 0;
  }
  size_t length = sourceLength < 0 ? strlen(source) + 1 : size_t(sourceLength);
  if (room == 0) return int(length);  // the size needed
  if (length > size_t(room)) {
    OsSetLastError(122);  // insufficient buffer
    return 0;
  }
  for (size_t i = 0; i < length; i++) destination[i] = PosixByteToUnicode(codePage, uint8_t(source[i]));
  return int(length);
}

int OsWideToMultiByte(int codePage, const WChar* source, int sourceLength, char* destination, int room) {
  if (source == nullptr || room < 0) {
    OsSetLastError(OsErrorInvalidParameter);
    return 0;
  }
  size_t length = 0;
  if (sourceLength < 0) {
    while (source[length] != 0) length++;
    length++;
  } else {
    length = size_t(sourceLength);
  }
  // A surrogate pair is one character and becomes one '?'.
  int out = 0;
  for (size_t i = 0; i < length; i++) {
    uint32_t unit = source[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length && source[i + 1] >= 0xDC00 && source[i + 1] < 0xE000) i++;
    if (room != 0) {
      if (out >= room) {
        OsSetLastError(122);
        return 0;
      }
      destination[out] = char(PosixUnicodeToByte(codePage, unit));
    }
    out++;
  }
  return out;
}

void OsOemToAnsiBuff(const char* source, char* destination, uint32_t length) {
  for (uint32_t i = 0; i < length; i++)
    destination[i] = char(PosixUnicodeToByte(OsCodePageAnsi, PosixByteToUnicode(OsCodePageOem, uint8_t(source[i]))));
}

void OsAnsiToOemBuff(const char* source, char* destination, uint32_t length) {
  for (uint32_t i = 0; i < length; i++)
    destination[i] = char(PosixUnicodeToByte(OsCodePageOem, PosixByteToUnicode(OsCodePageAnsi, uint8_t(source[i]))));
}

void OsOemToAnsi(const char* source, char* destination) {
  OsOemToAnsiBuff(source, destination, uint32_t(strlen(source) + 1));
}

void OsAnsiToOem(const char* source, char* destination) {
  OsAnsiToOemBuff(source, destination, uint32_t(strlen(source) + 1));
}

// Windows-1252 case mapping: ASCII letters, the Latin-1 letters (but not
// the multiplication and division signs), and the few letters at 0x8A..0x9F.
uint8_t OsCharUpper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return uint8_t(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
  }
  return c;
}

// Case folding of names as Windows does it, for the scripts names are most
// often written in (Latin-1, Greek, Cyrillic); the C library's tables are
// not used, since they follow the process's locale (only ASCII in "C").
WChar OsWideUpper(WChar c) {
  if (c >= u'a' && c <= u'z') return WChar(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return WChar(c - 0x20);
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return WChar(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return WChar(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return WChar(c - 0x50);
  return c;
}

uint8_t OsCharLower(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return uint8_t(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return uint8_t(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
  }
  return c;
}

// Ignoring case, characters compare by the Unicode value of their upper
// case; a shorter string that is a prefix of the other orders first.
int OsCompareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  size_t na = lengthA < 0 ? strlen(a) : size_t(lengthA);
  size_t nb = lengthB < 0 ? strlen(b) : size_t(lengthB);
  // Counted lengths stop at a terminator too, as the system does.
  na = strnlen(a, na);
  nb = strnlen(b, nb);
  for (size_t i = 0; i < na && i < nb; i++) {
    uint16_t ca = PosixByteToUnicode(OsCodePageAnsi, OsCharUpper(uint8_t(a[i])));
    uint16_t cb = PosixByteToUnicode(OsCodePageAnsi, OsCharUpper(uint8_t(b[i])));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}
