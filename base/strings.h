// Byte-string, UTF-16 and memory primitives, and printf-style formatting.
// The byte-string operations work byte by byte and know nothing of
// double-byte characters (see code_page.h for the character-stepping forms).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "platform/platform.h"

// The size of every formatted message buffer.
const int FormatBufferSize = 1024;

size_t StrLength(const char* s);
char* StrCopy(char* destination, const char* source);
// Copies at most n bytes, stopping after the terminator; never pads and never
// terminates on its own (callers terminate the buffer).
char* StrCopyN(char* destination, const char* source, size_t n);
char* StrAppend(char* destination, const char* source);
// Bounded helpers: copy / append into a buffer of size bytes, always
// terminated (truncating).  size must be at least 1.
char* StrCopyBounded(char* destination, const char* source, size_t size);
char* StrAppendBounded(char* destination, const char* source, size_t size);
char* StrFindChar(const char* s, char c);
char* StrFindLastChar(const char* s, char c);
char* StrFindAnyOf(const char* s, const char* set);
// 0 when equal, -1 otherwise.
int StrEqual(const char* a, const char* b);
int StrEqualN(const char* a, const char* b, size_t n);
// Locale comparison ignoring case: 0 when equal, else negative or positive.
int StrEqualNoCase(const char* a, const char* b);
int StrEqualNoCaseN(const char* a, const char* b, int n);
// Leading ASCII digits (no sign, no spaces); 0 when there is none.
uint32_t ParseDecimal(const char* s);
bool IsAsciiDigit(char c);
void MemFill(void* pointer, int value, size_t n);
void MemCopy(void* destination, const void* source, size_t n);
// Safe for overlapping ranges.
void MemMove(void* destination, const void* source, size_t n);
// 0 when the n bytes are equal, -1 otherwise.
int MemEqual(const void* a, const void* b, size_t n);
// True when every byte lies in 0x20..0x7F.
bool IsPlainAscii(const char* s);

// The UTF-16 namesakes.
size_t WStrLength(const WChar* s);
WChar* WStrCopy(WChar* destination, const WChar* source);
// Copies at most n units including the terminator; never pads.
WChar* WStrCopyN(WChar* destination, const WChar* source, size_t n);
WChar* WStrCopyBounded(WChar* destination, const WChar* source, size_t size);
WChar* WStrAppend(WChar* destination, const WChar* source);
WChar* WStrAppendBounded(WChar* destination, const WChar* source, size_t size);
WChar* WStrFindChar(const WChar* s, WChar c);
WChar* WStrFindLastChar(const WChar* s, WChar c);
WChar* WStrFindAnyOf(const WChar* s, const WChar* set);
int WStrEqual(const WChar* a, const WChar* b);
uint32_t ParseDecimalW(const WChar* s);
bool IsPlainAsciiW(const WChar* s);
// The argument, or a static empty string when it is null.
const WChar* EmptyIfNull(const WChar* s);

// Formatting with the rules of the system's wvsprintfA: flags '-', '0', '#',
// width, precision (also for strings), conversions c C d i u x X s S p and
// %%, 'l' and 'h' size prefixes (ignored for 32-bit values), no floating
// point.  As extensions 'I64' and 'll' take 64-bit values.  %s of a null
// pointer writes "(null)".  The output is cut at FormatBufferSize bytes
// including the terminator; the result is the length written.
int FormatString(char* buffer, const char* format, ...);
int FormatStringV(char* buffer, const char* format, va_list args);
// The same into a buffer of a given size (at least 1).
int FormatStringN(char* buffer, size_t size, const char* format, ...);
int FormatStringNV(char* buffer, size_t size, const char* format, va_list args);
