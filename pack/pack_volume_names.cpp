#include "pack/pack_volume_names.h"

namespace {

const int kRoom = 1024;

template <typename C>
int Length(const C* s) {
  int n = 0;
  while (s[n] != 0) n++;
  return n;
}

template <typename C>
bool IsDigit(C c) {
  return c >= '0' && c <= '9';
}

template <typename C>
C Lower(C c) {
  return c >= 'A' && c <= 'Z' ? static_cast<C>(c + 32) : c;
}

// Start of the name part: after the last separator, or after "X:".
template <typename C>
int NamePart(const C* s) {
  int n = Length(s), start = 0;
  for (int i = 0; i < n; i++)
    if (s[i] == '\\' || s[i] == '/') start = i + 1;
  if (start == 0 && n >= 2 && s[1] == ':') start = 2;
  return start;
}

// Position of the dot of the extension, -1 when there is none.
template <typename C>
int ExtensionDot(const C* s) {
  int dot = -1;
  for (int i = NamePart(s); s[i] != 0; i++)
    if (s[i] == '.') dot = i;
  return dot;
}

template <typename C>
bool ExtensionIs(const C* s, int dot, const char* ext) {
  int i = 0;
  for (; ext[i] != 0; i++)
    if (Lower(s[dot + 1 + i]) != ext[i]) return false;
  return s[dot + 1 + i] == 0;
}

template <typename C>
bool Append(C* s, const char* text) {
  int n = Length(s);
  for (int i = 0; text[i] != 0; i++) {
    if (n + 1 >= kRoom) return false;
    s[n++] = static_cast<C>(text[i]);
  }
  s[n] = 0;
  return true;
}

// Inserts text at position at.
template <typename C>
bool Insert(C* s, int at, const char* text) {
  int n = Length(s), t = 0;
  while (text[t] != 0) t++;
  if (n + t + 1 > kRoom) return false;
  for (int i = n; i >= at; i--) s[i + t] = s[i];
  for (int i = 0; i < t; i++) s[at + i] = static_cast<C>(text[i]);
  return true;
}

uint32_t Code(char c) { return static_cast<uint8_t>(c); }
uint32_t Code(WChar c) { return c; }

// Characters a Windows file name cannot hold.
template <typename C>
bool Usable(const C* s) {
  for (int i = NamePart(s); s[i] != 0; i++) {
    uint32_t c = Code(s[i]);
    if (c < 32 || c == 0x7F || c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"' || c == ':')
      return false;
  }
  return true;
}

// True when the name part carries a group of digits after its first dot.
template <typename C>
bool HasPartNumber(const C* s) {
  int start = NamePart(s);
  bool afterDot = false;
  for (int i = start; s[i] != 0; i++) {
    if (s[i] == '.') afterDot = true;
    else if (afterDot && IsDigit(s[i])) return true;
  }
  return false;
}

template <typename C>
bool FirstName(const C* archive, bool numbered, C* out) {
  int n = Length(archive);
  if (n + 1 > kRoom) return false;
  for (int i = 0; i <= n; i++) out[i] = archive[i];
  if (!numbered || HasPartNumber(out)) return true;
  int dot = ExtensionDot(out);
  if (dot < 0) return Append(out, ".part1.zet");
  return Insert(out, dot, ".part1");
}

template <typename C>
bool NextName(C* s, bool numbered) {
  int dot = ExtensionDot(s);
  if (dot < 0) {
    if (!Append(s, ".zet")) return false;
    dot = ExtensionDot(s);
  } else if (s[dot + 1] == 0 || ExtensionIs(s, dot, "exe") || ExtensionIs(s, dot, "sfx")) {
    s[dot + 1] = 0;
    if (!Append(s, "zet")) return false;
  }
  if (!numbered) {
    if (s[dot + 1] == 0 || s[dot + 2] == 0 || !IsDigit(s[dot + 2]) || !IsDigit(s[dot + 3])) {
      // zet becomes z00.
      if (dot + 4 >= kRoom) return false;
      if (s[dot + 1] == 0) s[dot + 1] = 'z';
      s[dot + 2] = '0';
      s[dot + 3] = '0';
      s[dot + 4] = 0;
    } else {
      // Increment with carry; the first character after the dot takes the
      // carry out of the two digits by moving to the next character code.
      int p = dot + 3;
      for (;;) {
        if (s[p] != '9') {
          s[p] = static_cast<C>(s[p] + 1);
          break;
        }
        if (s[p - 1] == '.') {
          s[p] = 'A';
          break;
        }
        s[p] = '0';
        p--;
      }
    }
    return Usable(s);
  }
  // Numbered parts: the last group of digits, unless a digit closer to the
  // extension lies after the first dot of the name part.
  int n = Length(s);
  int p = n - 1;
  while (p > 0 && !IsDigit(s[p])) p--;
  int q = p;
  while (q > 0 && IsDigit(s[q])) q--;
  int firstDot = -1;
  for (int i = NamePart(s); s[i] != 0; i++)
    if (s[i] == '.') {
      firstDot = i;
      break;
    }
  while (q > 0 && s[q] != '.') {
    if (IsDigit(s[q])) {
      if (firstDot >= 0 && q > firstDot) p = q;
      break;
    }
    q--;
  }
  if (!IsDigit(s[p])) return false;
  for (int i = p;;) {
    if (s[i] != '9') {
      s[i] = static_cast<C>(s[i] + 1);
      break;
    }
    s[i] = '0';
    if (i == 0 || !IsDigit(s[i - 1])) {
      if (!Insert(s, i, "1")) return false;
      break;
    }
    i--;
  }
  return Usable(s);
}

}  // namespace

bool PackFirstVolumeName(const char* archive, bool numbered, char* out) {
  return FirstName(archive, numbered, out);
}
bool PackFirstVolumeName(const WChar* archive, bool numbered, WChar* out) {
  return FirstName(archive, numbered, out);
}
bool PackNextVolumeName(char* name, bool numbered) { return NextName(name, numbered); }
bool PackNextVolumeName(WChar* name, bool numbered) { return NextName(name, numbered); }
