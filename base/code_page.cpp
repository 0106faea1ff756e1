// Lead bytes of the ANSI code page and the code-page conversions.
#include "base/code_page.h"
#include "base/paths.h"
#include "base/strings.h"

LeadByteTable leadBytes;

namespace {
// Filled during static initialisation, before any string is handled.
struct LeadByteInit {
  // This static object's constructor fills the table before main runs, so the multibyte helpers
  // below see real lead-byte flags.
  LeadByteInit() { InitLeadByteTable(); }
} leadByteInit;
}  // namespace

void InitLeadByteTable() {
  // Code pages whose characters are at most one byte leave dbcsActive at 0, and the searches below
  // then use the plain single-byte functions.
  leadBytes.dbcsActive = OsAnsiMaxCharSize() > 1 ? 1 : 0;
  for (int i = 0; i < 256; i++) leadBytes.lead[i] = OsIsAnsiLeadByte(uint8_t(i)) ? 1 : 0;
}

bool IsLeadByte(uint8_t c) { return leadBytes.lead[c] != 0; }

const char* NextCharPos(const char* p) {
  // The p[1] check keeps a lead byte just before the terminator from stepping past it: for a lead
  // byte followed by 0 the result is p + 1, the terminator itself.
  if (leadBytes.lead[uint8_t(*p)] && p[1] != 0) return p + 2;
  return p + 1;
}

char* NextCharPos(char* p) { return const_cast<char*>(NextCharPos(static_cast<const char*>(p))); }

char* FindCharMb(const char* s, char c) {
  if (!leadBytes.dbcsActive) return StrFindChar(s, c);
  // Only bytes at character starts are compared, so a trail byte that equals c never counts as a
  // match.
  for (; *s != 0; s = NextCharPos(s))
    if (*s == c) return const_cast<char*>(s);
  // Searching for 0 gives the terminator's position; any other character that is absent gives
  // null.
  return c == 0 ? const_cast<char*>(s) : nullptr;
}

char* FindLastCharMb(const char* s, char c) {
  if (!leadBytes.dbcsActive) return StrFindLastChar(s, c);
  const char* found = nullptr;
  for (; *s != 0; s = NextCharPos(s))
    if (*s == c) found = s;
  // For c == 0, s has reached the terminator and is returned; otherwise the last match seen, or
  // null if there was none.
  return c == 0 ? const_cast<char*>(s) : const_cast<char*>(found);
}

void ConvertOemToAnsi(const char* source, char* destination) { OsOemToAnsi(source, destination); }
void ConvertAnsiToOem(const char* source, char* destination) { OsAnsiToOem(source, destination); }

const char* OemToAnsiStatic(const char* source) {
  static char buffer[MaxNameSize];
  // The conversion is byte for byte, so a bounded copy first keeps it in the buffer.
  StrCopyBounded(buffer, source, sizeof(buffer));
  OsOemToAnsi(buffer, buffer);
  return buffer;
}

uint8_t OemUpperChar(uint8_t c) {
  char ansi;
  char oem = char(c);
  // The OEM byte goes through ANSI because the upper-casing call works on ANSI characters; the
  // result is mapped back to OEM.
  OsOemToAnsiBuff(&oem, &ansi, 1);
  ansi = char(OsCharUpper(uint8_t(ansi)));
  OsAnsiToOemBuff(&ansi, &oem, 1);
  return uint8_t(oem);
}

uint8_t AnsiUpperChar(uint8_t c) { return OsCharUpper(c); }

bool AnsiToWide(const char* source, WChar* destination, size_t room) {
  return OsMultiByteToWide(OsCodePageAnsi, source, -1, destination, int(room)) != 0;
}

bool WideToAnsi(const WChar* source, char* destination, size_t room) {
  return OsWideToMultiByte(OsCodePageAnsi, source, -1, destination, int(room)) != 0;
}

bool OemToWide(const char* source, WChar* destination, size_t room) {
  return OsMultiByteToWide(OsCodePageOem, source, -1, destination, int(room)) != 0;
}

bool WideToOem(const WChar* source, char* destination, size_t room) {
  return OsWideToMultiByte(OsCodePageOem, source, -1, destination, int(room)) != 0;
}

void WideToLeBytes(const WChar* source, uint8_t* destination, size_t count) {
  for (size_t i = 0; i < count; i++) {
    // Low byte first: 0x20AC becomes AC 20.
    destination[2 * i] = uint8_t(source[i] & 0xFF);
    destination[2 * i + 1] = uint8_t(source[i] >> 8);
    // The terminator is written as a 00 00 pair before the loop stops.
    if (source[i] == 0) break;
  }
}

void LeBytesToWide(const uint8_t* source, WChar* destination, size_t count) {
  for (size_t i = 0; i < count; i++) {
    // Bytes 41 00 give 0x0041; a 00 00 pair ends the copy after being stored.
    destination[i] = WChar(source[2 * i] | source[2 * i + 1] << 8);
    if (destination[i] == 0) break;
  }
}

void DecodeUtf8(const char* source, WChar* destination, size_t room) {
  if (room == 0) return;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  size_t left = room - 1;  // one unit kept for the terminator
  size_t out = 0;
  while (*s != 0) {
    uint32_t c = *s++;
    int extra;
    // A continuation byte, or a byte from 0xF8 up, in lead position ends the decoding. Example:
    // 0xE2 gives extra = 2 and c = 0x02.
    if (c < 0x80)
      extra = 0;
    else if ((c & 0xE0) == 0xC0)
      extra = 1, c &= 0x1F;
    else if ((c & 0xF0) == 0xE0)
      extra = 2, c &= 0x0F;
    else if ((c & 0xF8) == 0xF0)
      extra = 3, c &= 0x07;
    else
      break;
    bool valid = true;
    for (int i = 0; i < extra; i++) {
      if ((*s & 0xC0) != 0x80) {  // also stops at the terminator
        valid = false;
        break;
      }
      // E2 82 AC traces as c = 0x02, then 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
      c = (c << 6) | (*s++ & 0x3F);
    }
    if (!valid) break;
    if (c <= 0xFFFF) {
      if (left < 1) break;
      destination[out++] = WChar(c);
      left--;
    } else {
      if (c > 0x10FFFF || left < 2) break;
      // U+1F600 gives (0x1F600 - 0x10000) >> 10 = 0x3D, so 0xD83D; the low ten bits give 0xDC00 +
      // 0x200 = 0xDE00.
      destination[out++] = WChar(0xD800 + ((c - 0x10000) >> 10));
      destination[out++] = WChar(0xDC00 + (c & 0x3FF));
      left -= 2;
    }
  }
  // room was at least 1 and left started at room - 1, so out is at most room - 1 here.
  destination[out] = 0;
}

size_t EncodeUtf8(const WChar* source, char* destination, size_t room) {
  if (room == 0) return 0;
  size_t out = 0;
  for (size_t i = 0; source[i] != 0; i++) {
    uint32_t c = source[i];
    int units = 1;
    // If source[i] is non-zero, reading source[i + 1] reaches at worst the terminator. Example:
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && source[i + 1] >= 0xDC00 && source[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (source[i + 1] - 0xDC00);
      units = 2;
    }
    size_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    // The + 1 keeps a byte for the terminator: with room 4 and out 1, a 3-byte character needs 5
    // and ends the loop.
    if (out + need + 1 > room) break;
    if (need == 1) {
      destination[out++] = char(c);
    } else if (need == 2) {
      destination[out++] = char(0xC0 | (c >> 6));
      destination[out++] = char(0x80 | (c & 0x3F));
    } else if (need == 3) {
      destination[out++] = char(0xE0 | (c >> 12));
      destination[out++] = char(0x80 | ((c >> 6) & 0x3F));
      destination[out++] = char(0x80 | (c & 0x3F));
    } else {
      destination[out++] = char(0xF0 | (c >> 18));
      destination[out++] = char(0x80 | ((c >> 12) & 0x3F));
      destination[out++] = char(0x80 | ((c >> 6) & 0x3F));
      destination[out++] = char(0x80 | (c & 0x3F));
    }
    // Steps over the low surrogate after a pair was combined.
    i += units - 1;
  }
  destination[out] = 0;
  return out;
}
