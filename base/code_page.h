// Double-byte awareness and the conversions between the OEM code page, the
// ANSI code page, UTF-16 and UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/platform.h"

// Flag i is 1 when byte value i is a lead byte in the ANSI code page;
// dbcsActive is 1 when that code page has characters longer than one byte.
struct LeadByteTable {
  uint8_t lead[256];
  uint8_t dbcsActive;
};
extern LeadByteTable leadBytes;

// Fills the table from the platform.  Runs during static initialisation and
// again at the start of the main function.
void InitLeadByteTable();
bool IsLeadByte(uint8_t c);

// The next character: two bytes on for a lead byte, one otherwise; a lead
// byte just before the terminator counts as one byte.
const char* NextCharPos(const char* p);
char* NextCharPos(char* p);
// First / last occurrence of a single-byte character, stepping by characters.
char* FindCharMb(const char* s, char c);
char* FindLastCharMb(const char* s, char c);

// OemToCharA / CharToOemA; source and destination may be the same.
void ConvertOemToAnsi(const char* source, char* destination);
void ConvertAnsiToOem(const char* source, char* destination);
// OemToCharA into a static 1024-byte buffer, overwritten by every call.
const char* OemToAnsiStatic(const char* source);
// Upper case of one OEM character (through ANSI and back).
uint8_t OemUpperChar(uint8_t c);
// CharUpperA of one ANSI character.
uint8_t AnsiUpperChar(uint8_t c);

// ANSI <-> UTF-16 through the system; true when something was converted.
// room: destination size in units / bytes.
bool AnsiToWide(const char* source, WChar* destination, size_t room);
bool WideToAnsi(const WChar* source, char* destination, size_t room);
// OEM <-> UTF-16 (the same rules with the OEM code page).
bool OemToWide(const char* source, WChar* destination, size_t room);
bool WideToOem(const WChar* source, char* destination, size_t room);

// UTF-16 units as little-endian byte pairs and back; both stop after the
// terminating unit or after count units.
void WideToLeBytes(const WChar* source, uint8_t* destination, size_t count);
void LeBytesToWide(const uint8_t* source, WChar* destination, size_t count);

// UTF-8 to UTF-16 into room units (one kept for the terminator).  Invalid
// input ends the output early; the output is always terminated.  Never fails.
void DecodeUtf8(const char* source, WChar* destination, size_t room);
// UTF-16 to UTF-8 into room bytes (one kept for the terminator); unpaired
// surrogates are written as their 3-byte forms.  Stops before a character
// that does not fit.  Returns the bytes written without the terminator.
size_t EncodeUtf8(const WChar* source, char* destination, size_t room);
