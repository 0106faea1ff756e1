// Stored names: the OEM (code page 437) narrow form, the compact Unicode
// encoding that follows it, and the UTF-8 form.
#pragma once
#include <cstdint>
#include "platform/platform.h"

enum PackNameEncoding {
  kPackNamesCompact = 0,  // narrow OEM name, a zero byte, the compact encoding
  kPackNamesUtf8 = 1,     // the whole field is UTF-8 (no zero byte inside)
};

// UTF-8 to UTF-16 (characters above 0xFFFF become surrogate pairs).  Returns
// the number of units written (a terminator is added) or -1 for malformed
// input or too little room.
int PackUtf8ToWide(const char* utf8, WChar* wide, int room);

// UTF-16 (count units) to UTF-8; a lone surrogate becomes U+FFFD.  Returns the
// bytes written (a terminator is added) or -1 when room runs out.
int PackWideToUtf8(const WChar* wide, int count, char* utf8, int room);

// The code page 437 byte for a character, or `fallback` when it has none.
uint8_t PackWideToOem(WChar c, uint8_t fallback);
// The character of a code page 437 byte.
WChar PackOemToWide(uint8_t b);

// Encodes `count` UTF-16 units against the narrow name (`narrowLength`
// bytes, the same positions) in the compact form: a high byte, then groups of
// a flags byte and up to four modes.  The modes are chosen for the shortest
// result.  Returns the encoded length, or -1 when `room` is too small.
int PackEncodeCompactName(const uint8_t* narrow, int narrowLength, const WChar* wide, int count,
                          uint8_t* out, int room);

// The result of building a name field.
struct PackNameField {
  uint8_t bytes[4096];
  int length;
  bool unicode;  // the file header needs the Unicode flag
};

// Builds the name field of a file header from a relative path of `count`
// UTF-16 units; '/' and '\' both become '\'.  ASCII-only names are stored
// narrow only.  Returns false when the name is empty, longer than 1023 units
// or does not fit the field.
bool PackBuildNameField(const WChar* wide, int count, PackNameEncoding encoding, PackNameField* field);
