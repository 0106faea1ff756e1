// Single-byte ANSI code pages for messages files written in UTF-8.
#pragma once
#include <cstdint>

bool IsKnownCodePage(int number);
// The numbers IsKnownCodePage accepts, for messages.
const char* KnownCodePages();
// The byte of codePoint in the code page, -1 when it has none.
int UnicodeToCodePage(int number, uint32_t codePoint);
// The character of byte b in the code page (b itself below 0x80), 0 when
// the code page has none or is not known.
uint32_t CodePageToUnicode(int number, uint8_t b);
