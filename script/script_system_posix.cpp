/*
 * Provides the script reader's system services through the C library: ExpandEnvironment looks up
 * each %NAME% pair with getenv, ReadProgramFilesDir reads the ProgramFilesDir environment
 * variable, and SetEnvironmentValue calls setenv, replacing any existing value.
 */
#include <cstdlib>
#include <cstring>

#include "script/script_system.h"

// Appends n bytes when they fit; false otherwise.
static bool Append(char* out, size_t outSize, size_t* used, const char* text, size_t n) {
  // The ">=" keeps one byte free for the NUL that ExpandEnvironment writes at out[used] once the
  // loop ends.
  if (*used + n >= outSize) return false;
  std::memcpy(out + *used, text, n);
  *used += n;
  return true;
}

bool ExpandEnvironment(const char* text, char* out, size_t outSize) {
  size_t used = 0;
  const char* p = text;
  bool fits = true;
  while (*p != 0 && fits) {
    const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
    // A close right after p means "%%", an empty name; the first percent is then copied as a
    // single character, so "a%%b" comes out unchanged.
    if (close != nullptr && close > p + 1) {
      char name[256];
      size_t len = static_cast<size_t>(close - p - 1);
      const char* value = nullptr;
      // A name of 256 bytes or more is never looked up and is copied as written, like an unset
      // one.
      if (len < sizeof(name)) {
        std::memcpy(name, p + 1, len);
        name[len] = 0;
        value = std::getenv(name);
      }
      if (value != nullptr) {
        fits = Append(out, outSize, &used, value, std::strlen(value));
        p = close + 1;
        continue;
      }
      // An unset name stays as written; its closing percent may open the next one.
      fits = Append(out, outSize, &used, p, static_cast<size_t>(close - p));
      p = close;
      continue;
    }
    fits = Append(out, outSize, &used, p, 1);
    ++p;
  }
  if (!fits) {
    size_t n = std::strlen(text);
    if (n >= outSize) n = outSize - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
    return false;
  }
  out[used] = 0;
  return true;
}

bool ReadProgramFilesDir(char* out, size_t outSize) {
  out[0] = 0;
  const char* value = std::getenv("ProgramFilesDir");
  if (value == nullptr || std::strlen(value) >= outSize) return false;
  std::strcpy(out, value);
  return true;
}

void SetEnvironmentValue(const char* name, const char* value) { setenv(name, value, 1); }
