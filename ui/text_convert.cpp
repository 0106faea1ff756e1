#include "ui/text_convert.h"

#include <cstring>

#include "base/memory.h"

static bool StartsNoCase(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
    if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
    if (a != b) return false;
  }
  return true;
}

bool HasClosingTag(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (int i = 2; i <= 19 && p[i - 1] != 0; ++i)
      if (p[i] == '>') return true;
  }
  return false;
}

void TextToHtml(char* buffer) {
  static const char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
  size_t length = std::strlen(buffer);
  size_t size = 6 * length + 256;
  char* out = static_cast<char*>(MemAlloc(size));
  if (out == nullptr) return;
  // Every input byte yields at most 6 output bytes, so the result fits.
  size_t n = sizeof(kStyle) - 1;
  std::memcpy(out, kStyle, n);
  for (size_t i = 0; i < length;) {
    if (std::strncmp(buffer + i, "\r\n\r\n", 4) == 0) {
      size_t breaks = 0;
      while (buffer[i] == '\r' && buffer[i + 1] == '\n') {
        ++breaks;
        i += 2;
      }
      for (size_t k = 1; k < breaks; ++k) {
        std::memcpy(out + n, "<br>", 4);
        n += 4;
      }
      continue;
    }
    if (buffer[i] == ' ' && i > 0 && buffer[i - 1] == ' ') {
      std::memcpy(out + n, "&nbsp;", 6);
      n += 6;
    } else {
      out[n++] = buffer[i];
    }
    ++i;
  }
  out[n] = 0;
  std::memcpy(buffer, out, n + 1);
  MemFree(out);
}

char* HtmlToText(const char* text) {
  size_t length = std::strlen(text);
  char* out = static_cast<char*>(MemAlloc(length + 1));
  if (out == nullptr) return nullptr;
  bool isHtml = HasClosingTag(text);
  // The output never grows past the input: every rule writes at most as
  // many bytes as it consumes.
  size_t n = 0;
  const char* p = text;
  while (*p != 0) {
    char c = *p;
    if (c == '<') {
      if (StartsNoCase(p, "</p>")) {
        std::memcpy(out + n, "\r\n\r\n", 4);
        n += 4;
        p += 4;
      } else if (StartsNoCase(p, "<br>")) {
        std::memcpy(out + n, "\r\n", 2);
        n += 2;
        p += 4;
      } else if (StartsNoCase(p, "<style>")) {
        p += 7;
        while (*p != 0 && !StartsNoCase(p, "</style>")) ++p;
        if (*p != 0) p += 8;
      } else {
        while (*p != 0 && *p != '>') ++p;
        if (*p != 0) ++p;
      }
      continue;
    }
    if (isHtml && (c == '\r' || c == '\n')) {
      if (n == 0 || out[n - 1] != ' ') out[n++] = ' ';
    } else if (isHtml && c == '&') {
      const char* end = nullptr;
      for (int i = 1; i <= 20 && p[i] != 0; ++i) {
        if (p[i] == ';') {
          end = p + i;
          break;
        }
      }
      if (end != nullptr) {
        p = end + 1;
        continue;
      }
      out[n++] = c;
    } else if (c == ' ') {
      if (n == 0 || out[n - 1] != ' ') out[n++] = c;
    } else {
      out[n++] = c;
    }
    ++p;
  }
  out[n] = 0;
  return out;
}
