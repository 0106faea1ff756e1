// Byte-string, UTF-16 and memory primitives, and the formatter.
#include "base/strings.h"

#include <cstring>

// Counts the bytes before the first zero; s must be non-null and terminated.
size_t StrLength(const char* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

char* StrCopy(char* destination, const char* source) {
  char* d = destination;
  // The condition tests the byte just stored, so the terminator is copied before the loop stops.
  // destination needs StrLength(source) + 1 bytes.
  while ((*d++ = *source++) != 0) {
  }
  return destination;
}

// With source "ab", n = 5 writes 'a', 'b' and 0, then stops. With n = 2 it writes only 'a' and
// 'b'.
char* StrCopyN(char* destination, const char* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
  return destination;
}

char* StrAppend(char* destination, const char* source) {
  // Copies from destination's existing terminator, so destination must hold both lengths plus one
  // byte.
  StrCopy(destination + StrLength(destination), source);
  return destination;
}

char* StrCopyBounded(char* destination, const char* source, size_t size) {
  size_t i = 0;
  // i + 1 < size keeps the last byte for the terminator: size 4 with "hello" gives "hel".
  // destination[i] is written even when the loop does not run, hence size of at least 1.
  for (; i + 1 < size && source[i] != 0; i++) destination[i] = source[i];
  destination[i] = 0;
  return destination;
}

char* StrAppendBounded(char* destination, const char* source, size_t size) {
  size_t length = StrLength(destination);
  // Passes only the room left after the current text. With size 8, "abcde" and "xyz", 3 bytes
  // remain and the result is "abcdexy". A buffer already full is left unchanged.
  if (length + 1 < size) StrCopyBounded(destination + length, source, size - length);
  return destination;
}

char* StrFindChar(const char* s, char c) {
  for (;; s++) {
    // c is tested before the terminator, so searching for 0 returns the terminator's address.
    if (*s == c) return const_cast<char*>(s);
    if (*s == 0) return nullptr;
  }
}

char* StrFindLastChar(const char* s, char c) {
  const char* found = nullptr;
  for (;; s++) {
    // Keeps the last match seen. Searching for 0 returns the terminator, and no match returns
    // null.
    if (*s == c) found = s;
    if (*s == 0) return const_cast<char*>(found);
  }
}

char* StrFindAnyOf(const char* s, const char* set) {
  // Returns the first byte of s found anywhere in set. An empty set never matches, and the
  // terminator is never tested.
  for (; *s != 0; s++)
    for (const char* t = set; *t != 0; t++)
      if (*s == *t) return const_cast<char*>(s);
  return nullptr;
}

int StrEqual(const char* a, const char* b) {
  for (;; a++, b++) {
    // Equality only, no ordering. A shorter string differs at its zero byte, e.g. "ab" against
    // "abc" gives -1.
    if (*a != *b) return -1;
    if (*a == 0) return 0;
  }
}

int StrEqualN(const char* a, const char* b, size_t n) {
  // n = 0 returns 0, and "abcX" against "abcY" with n = 3 returns 0.
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return -1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

// -1 lengths let the system measure each terminated string itself.
int StrEqualNoCase(const char* a, const char* b) { return OsCompareNoCase(a, -1, b, -1); }

// The counts never reach past a terminator: the system compares counted
// strings without stopping at a zero byte.
int StrEqualNoCaseN(const char* a, const char* b, int n) {
  // Each count is the string's length capped at n: "abc" with n = 5 gives 3.
  int la = 0, lb = 0;
  while (la < n && a[la] != 0) la++;
  while (lb < n && b[lb] != 0) lb++;
  return OsCompareNoCase(a, la, b, lb);
}

uint32_t ParseDecimal(const char* s) {
  uint32_t value = 0;
  // Stops at the first non-digit: "12ab" gives 12, and "" or "-5" gives 0.
  for (; IsAsciiDigit(*s); s++) value = value * 10 + uint32_t(*s - '0');
  return value;
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The C library's routines: a byte loop is slower wherever the compiler
// does not turn it into one of them (instrumented builds, -Os).  A count of
// 0 may come with null pointers, which the routines do not accept.
void MemFill(void* pointer, int value, size_t n) {
  if (n > 0) memset(pointer, value, n);
}

void MemCopy(void* destination, const void* source, size_t n) {
  // memmove: the byte loop this replaces copied overlapping ranges forward.
  if (n > 0) memmove(destination, source, n);
}

void MemMove(void* destination, const void* source, size_t n) {
  if (n > 0) memmove(destination, source, n);
}

// Equality only. n = 0 compares nothing and returns 0.
int MemEqual(const void* a, const void* b, size_t n) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; i++)
    if (x[i] != y[i]) return -1;
  return 0;
}

bool IsPlainAscii(const char* s) {
  for (; *s != 0; s++)
    if (uint8_t(*s) < 0x20 || uint8_t(*s) > 0x7F) return false;
  return true;
}

size_t WStrLength(const WChar* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

WChar* WStrCopy(WChar* destination, const WChar* source) {
  WChar* d = destination;
  while ((*d++ = *source++) != 0) {
  }
  return destination;
}

// Same rule as StrCopyN, with n counted in units.
WChar* WStrCopyN(WChar* destination, const WChar* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
  return destination;
}

WChar* WStrCopyBounded(WChar* destination, const WChar* source, size_t size) {
  size_t i = 0;
  // size counts WChar units, so the terminator takes one unit of it.
  for (; i + 1 < size && source[i] != 0; i++) destination[i] = source[i];
  destination[i] = 0;
  return destination;
}

WChar* WStrAppend(WChar* destination, const WChar* source) {
  WStrCopy(destination + WStrLength(destination), source);
  return destination;
}

WChar* WStrAppendBounded(WChar* destination, const WChar* source, size_t size) {
  size_t length = WStrLength(destination);
  // Like StrAppendBounded, with size and length in units.
  if (length + 1 < size) WStrCopyBounded(destination + length, source, size - length);
  return destination;
}

WChar* WStrFindChar(const WChar* s, WChar c) {
  for (;; s++) {
    if (*s == c) return const_cast<WChar*>(s);
    if (*s == 0) return nullptr;
  }
}

WChar* WStrFindLastChar(const WChar* s, WChar c) {
  const WChar* found = nullptr;
  for (;; s++) {
    if (*s == c) found = s;
    if (*s == 0) return const_cast<WChar*>(found);
  }
}

WChar* WStrFindAnyOf(const WChar* s, const WChar* set) {
  for (; *s != 0; s++)
    for (const WChar* t = set; *t != 0; t++)
      if (*s == *t) return const_cast<WChar*>(s);
  return nullptr;
}

int WStrEqual(const WChar* a, const WChar* b) {
  for (;; a++, b++) {
    if (*a != *b) return -1;
    if (*a == 0) return 0;
  }
}

uint32_t ParseDecimalW(const WChar* s) {
  uint32_t value = 0;
  // Digits are tested against the character literals directly, with the same stopping rule as
  // ParseDecimal.
  for (; *s >= '0' && *s <= '9'; s++) value = value * 10 + uint32_t(*s - '0');
  return value;
}

bool IsPlainAsciiW(const WChar* s) {
  for (; *s != 0; s++)
    if (*s < 0x20 || *s > 0x7F) return false;
  return true;
}

const WChar* EmptyIfNull(const WChar* s) {
  static const WChar empty[1] = {0};
  // Static storage, so the returned pointer stays valid after the call.
  return s != nullptr ? s : empty;
}

// ---- Formatting ----

namespace {

// Collects formatted bytes. Put drops a byte once length + 1 reaches size, so one byte always
// stays free for the terminator and length counts only the bytes kept. With size 4, writes after
// the third byte are ignored.
struct Output {
  char* buffer;
  size_t size;  // room including the terminator
  size_t length;
  void Put(char c) {
    if (length + 1 < size) buffer[length++] = c;
  }
  // A count of 0 or less writes nothing.
  void Repeat(char c, int n) {
    for (int i = 0; i < n; i++) Put(c);
  }
};

// Digits of value in base 10 or 16, most significant first, into digits;
// returns the count.
int ToDigits(uint64_t value, int base, bool upper, char* digits) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // 24 bytes hold the longest value: 20 decimal digits for 18446744073709551615, or 16 hex digits.
  char reversed[24];
  int n = 0;
  // do-while makes a value of 0 produce the single digit "0".
  do {
    reversed[n++] = set[value % unsigned(base)];
    value /= unsigned(base);
  } while (value != 0);
  for (int i = 0; i < n; i++) digits[i] = reversed[n - 1 - i];
  return n;
}

}  // namespace

// Walks the format once, copying plain bytes and expanding each % in turn: flags, width,
// precision, size prefix, then the conversion. All output goes through Output, which truncates
// silently, so the result is the count stored, not the length the full text would need.
int FormatStringNV(char* buffer, size_t size, const char* format, va_list args) {
  Output out{buffer, size, 0};
  // Returning before any write keeps size 0 from reaching the terminator store at the end.
  if (size == 0) return 0;
  const char* f = format;
  while (*f != 0) {
    if (*f != '%') {
      out.Put(*f++);
      continue;
    }
    f++;
    bool left = false, zero = false, hash = false;
    // Flags may come in any order and repeat.
    for (;; f++) {
      if (*f == '-')
        left = true;
      else if (*f == '0')
        zero = true;
      else if (*f == '#')
        hash = true;
      else
        break;
    }
    int width = 0;
    if (*f == '*') {
      // The width argument is read before any precision or value argument. A negative width acts
      // like 0, since padding applies only when width exceeds the text.
      width = va_arg(args, int);
      f++;
    } else {
      while (IsAsciiDigit(*f)) width = width * 10 + (*f++ - '0');
    }
    // -1 means no precision. A bare "." gives 0, which makes %s empty but still leaves the single
    // digit of an integer 0.
    int precision = -1;
    if (*f == '.') {
      f++;
      precision = 0;
      if (*f == '*') {
        precision = va_arg(args, int);
        f++;
      } else {
        while (IsAsciiDigit(*f)) precision = precision * 10 + (*f++ - '0');
      }
    }
    bool wide64 = false, wideChars = false;
    // I64 and ll both select 64-bit integers, l and w mark wide characters and strings, and h is
    // skipped.
    if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
      wide64 = true;
      f += 3;
    } else if (f[0] == 'l' && f[1] == 'l') {
      wide64 = true;
      f += 2;
    } else if (*f == 'l' || *f == 'w') {
      wideChars = true;
      f++;
    } else if (*f == 'h') {
      f++;
    }
    char conversion = *f;
    // A format ending after % or its modifiers stops output there.
    if (conversion == 0) break;
    f++;
    // Integers put their digits at index 2, leaving indexes 0 and 1 for a "0x" prefix. %p builds
    // its digits at index 20 and moves them to the front.
    char digits[40];
    int count = 0;
    const char* text = digits;
    bool negative = false;
    switch (conversion) {
      case '%':
        digits[0] = '%';
        count = 1;
        break;
      case 'c':
      case 'C': {
        int c = va_arg(args, int);
        // A wide character code of 0x100 or more is written as '?'.
        if (conversion == 'C' || wideChars) c = c < 0x100 ? c : '?';
        digits[0] = char(c);
        count = 1;
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        uint64_t value;
        bool isSigned = conversion == 'd' || conversion == 'i';
        if (wide64) {
          value = va_arg(args, uint64_t);
          if (isSigned && int64_t(value) < 0) {
            negative = true;
            // Negating as unsigned yields the magnitude: -5 gives 5, and the most negative value
            // gives 2^63 without overflow.
            value = uint64_t(0) - value;
          }
        } else if (isSigned) {
          int v = va_arg(args, int);
          negative = v < 0;
          // Widening to int64_t before negating lets the most negative int give 2147483648.
          value = negative ? uint64_t(0) - uint64_t(int64_t(v)) : uint64_t(v);
        } else {
          value = va_arg(args, unsigned int);
        }
        int base = (conversion == 'x' || conversion == 'X') ? 16 : 10;
        count = ToDigits(value, base, conversion == 'X', digits + 2);
        text = digits + 2;
        // %.5d of 42: count 2, pad 3, and the digits move right to give "00042". MemMove handles
        // the overlap.
        if (precision > count) {
          // Precision gives the least number of digits.
          int pad = precision - count;
          char* d = digits + 2;
          MemMove(d + pad, d, size_t(count));
          for (int i = 0; i < pad; i++) d[i] = '0';
          count += pad;
        }
        // The prefix uses the conversion letter, so %#X gives "0X". A value of 0 gets no prefix.
        if (hash && base == 16 && value != 0) {
          digits[0] = '0';
          digits[1] = conversion;
          text = digits;
          count += 2;
        }
        break;
      }
      case 'p': {
        uintptr_t value = uintptr_t(va_arg(args, void*));
        int n = ToDigits(value, 16, true, digits + 20);
        // Always sizeof(void*) * 2 uppercase digits, e.g. 16 with 8-byte pointers. Precision is
        // not applied.
        count = int(sizeof(void*) * 2);
        for (int i = 0; i < count - n; i++) digits[i] = '0';
        MemCopy(digits + (count - n), digits + 20, size_t(n));
        break;
      }
      case 's':
      case 'S': {
        bool fromWide = conversion == 'S' || wideChars;
        // Wide text is converted one unit at a time to the ANSI code page. c starts as '?', so it
        // stays '?' if the call writes nothing. This branch pads by itself, and continue skips the
        // shared padding below.
        if (fromWide) {
          const WChar* w = va_arg(args, const WChar*);
          // A null wide pointer falls through to the shared path as "(null)", cut to the
          // precision.
          if (w == nullptr) {
            text = "(null)";
            count = 6;
            if (precision >= 0 && precision < count) count = precision;
            break;
          }
          int n = int(WStrLength(w));
          if (precision >= 0 && precision < n) n = precision;
          int pad = width > n ? width - n : 0;
          if (!left) out.Repeat(zero ? '0' : ' ', pad);
          for (int i = 0; i < n; i++) {
            char c = '?';
            OsWideToMultiByte(OsCodePageAnsi, w + i, 1, &c, 1);
            out.Put(c);
          }
          if (left) out.Repeat(' ', pad);
          continue;
        }
        text = va_arg(args, const char*);
        if (text == nullptr) text = "(null)";
        size_t n = 0;
        while (text[n] != 0 && (precision < 0 || n < size_t(precision))) n++;
        count = int(n);
        break;
      }
      default:
        // Unknown conversions are written as they stand.
        digits[0] = conversion;
        count = 1;
        break;
    }
    // The sign counts toward the width. Spaces come before it and zeros after it: %06d of -42
    // gives "-00042".
    int total = count + (negative ? 1 : 0);
    int pad = width > total ? width - total : 0;
    if (!left && !zero) out.Repeat(' ', pad);
    if (negative) out.Put('-');
    if (!left && zero) out.Repeat('0', pad);
    for (int i = 0; i < count; i++) out.Put(text[i]);
    if (left) out.Repeat(' ', pad);
  }
  // length is always below size, so the terminator lands inside the buffer.
  out.buffer[out.length] = 0;
  return int(out.length);
}

int FormatStringN(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatStringNV(buffer, size, format, args);
  va_end(args);
  return n;
}

int FormatStringV(char* buffer, const char* format, va_list args) {
  // The caller's buffer must hold FormatBufferSize bytes.
  return FormatStringNV(buffer, FormatBufferSize, format, args);
}

int FormatString(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Same assumption: the buffer must hold FormatBufferSize bytes.
  int n = FormatStringNV(buffer, FormatBufferSize, format, args);
  va_end(args);
  return n;
}
