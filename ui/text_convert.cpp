#include "ui/text_convert.h"

#include <cstring>

#include "base/memory.h"
#include "platform/platform.h"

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

namespace {

bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// True when the tag at p is the tag name (after "<" or "</"), whole: "<p>"
// and "<p class=x>" are "p", "<pre>" is not.
bool TagIs(const char* p, const char* name) {
  return StartsNoCase(p, name) && !IsNameChar(p[std::strlen(name)]);
}

// A heading tag, "h1" to "h6", at p.
bool IsHeading(const char* p) { return (p[0] == 'h' || p[0] == 'H') && p[1] >= '1' && p[1] <= '6' && !IsNameChar(p[2]); }

// The character an entity stands for, in the ANSI code page, written at out
// (one or two bytes); 0 for an entity this view does not know.
int DecodeEntity(const char* name, size_t length, char* out) {
  static const struct {
    const char* name;
    uint16_t code;
  } kNamed[] = {{"lt", '<'},      {"gt", '>'},     {"amp", '&'},    {"quot", '"'},   {"apos", '\''},
                {"nbsp", ' '},    {"copy", 0xA9},  {"reg", 0xAE},   {"trade", 0x2122}, {"euro", 0x20AC},
                {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026}, {"laquo", 0xAB}, {"raquo", 0xBB}};
  uint32_t code = 0;
  if (length >= 2 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    size_t i = hex ? 2 : 1;
    if (i == length) return 0;
    for (; i < length; ++i) {
      char c = name[i];
      int digit = c >= '0' && c <= '9' ? c - '0'
                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                : -1;
      if (digit < 0) return 0;
      code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      if (code > 0x10FFFF) return 0;
    }
  } else {
    for (const auto& e : kNamed)
      if (std::strlen(e.name) == length && std::strncmp(e.name, name, length) == 0) code = e.code;
  }
  if (code == 0) return 0;
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  // Characters beyond the ANSI code page come out as "?".
  WChar wide[2] = {static_cast<WChar>(code > 0xFFFF ? '?' : code), 0};
  char bytes[4];
  int n = OsWideToMultiByte(OsCodePageAnsi, wide, 1, bytes, sizeof(bytes));
  if (n <= 0) {
    out[0] = '?';
    return 1;
  }
  if (n > 2) n = 2;
  std::memcpy(out, bytes, static_cast<size_t>(n));
  return n;
}

}  // namespace

char* EscapePlainText(const char* text) {
  char* out = static_cast<char*>(MemAlloc(4 * std::strlen(text) + 1));
  if (out == nullptr) return nullptr;
  size_t n = 0;
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '<' && !StartsNoCase(p, "<br>") && !StartsNoCase(p, "<p>")) {
      std::memcpy(out + n, "&lt;", 4);
      n += 4;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = 0;
  return out;
}

char* HtmlToText(const char* text) {
  size_t length = std::strlen(text);
  // Block tags may put a line break where the tag was shorter than it.
  char* out = static_cast<char*>(MemAlloc(2 * length + 3));
  if (out == nullptr) return nullptr;
  bool isHtml = HasClosingTag(text);
  size_t n = 0;
  // Ends the output with at least `breaks` line breaks (none at its start),
  // dropping the blanks that would end the line.
  auto breakLines = [&](int breaks) {
    while (n > 0 && out[n - 1] == ' ') --n;
    if (n == 0) return;
    int have = 0;
    for (size_t i = n; i >= 2 && have < breaks && out[i - 1] == '\n' && out[i - 2] == '\r'; i -= 2) ++have;
    for (; have < breaks; ++have) {
      out[n++] = '\r';
      out[n++] = '\n';
    }
  };
  const char* p = text;
  while (*p != 0) {
    char c = *p;
    // In a plain text only line breaks count as tags: "<https://...>",
    // "<name@host>" and "<year>" are part of the text.
    if (c == '<' && (isHtml || StartsNoCase(p, "<br>") || StartsNoCase(p, "<p>"))) {
      const char* name = p[1] == '/' ? p + 2 : p + 1;
      if (StartsNoCase(p, "</p>")) {
        std::memcpy(out + n, "\r\n\r\n", 4);
        n += 4;
      } else if (StartsNoCase(p, "<br>")) {
        std::memcpy(out + n, "\r\n", 2);
        n += 2;
      } else if (StartsNoCase(p, "<style>")) {
        p += 7;
        while (*p != 0 && !StartsNoCase(p, "</style>")) ++p;
        if (*p != 0) p += 8;
        continue;
      } else if (name == p + 1 && (TagIs(name, "p") || IsHeading(name))) {
        breakLines(2);  // paragraphs and headings start on a line of their own
      } else if (name == p + 1 && (TagIs(name, "li") || TagIs(name, "div") || TagIs(name, "tr"))) {
        breakLines(1);
      } else if (name == p + 2 && IsHeading(name)) {
        breakLines(2);
      } else if (name == p + 2 && (TagIs(name, "div") || TagIs(name, "ul") || TagIs(name, "ol") ||
                                   TagIs(name, "table"))) {
        breakLines(1);
      }
      while (*p != 0 && *p != '>') ++p;
      if (*p != 0) ++p;
      continue;
    }
    if (isHtml && (c == '\r' || c == '\n')) {
      // A source line break is a blank, but not at the start of a line.
      if (n == 0 || (out[n - 1] != ' ' && out[n - 1] != '\n')) out[n++] = ' ';
    } else if (isHtml && c == '&') {
      const char* end = nullptr;
      for (int i = 1; i <= 20 && p[i] != 0; ++i) {
        if (p[i] == ';') {
          end = p + i;
          break;
        }
      }
      if (end != nullptr) {
        // Known entities become their characters; others are dropped.
        n += static_cast<size_t>(DecodeEntity(p + 1, static_cast<size_t>(end - p - 1), out + n));
        p = end + 1;
        continue;
      }
      out[n++] = c;
    } else if (c == ' ') {
      if (n == 0 || (out[n - 1] != ' ' && (!isHtml || out[n - 1] != '\n'))) out[n++] = c;
    } else {
      out[n++] = c;
    }
    ++p;
  }
  out[n] = 0;
  return out;
}
