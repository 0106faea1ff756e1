// Path dissection and cleaning.
#include "base/paths.h"
#include "base/code_page.h"
#include "base/strings.h"

namespace {

// Stepping by characters only when the ANSI code page has double-byte ones.
inline const char* Step(const char* p) { return leadBytes.dbcsActive ? NextCharPos(p) : p + 1; }

template <typename C>
inline bool IsSep(C c) {
  return c == '\\' || c == '/';
}

// A ".." component: two dots, then only spaces (the system trims trailing
// spaces of a final component, so ".. " would still name the parent), up to
// a separator or the end.  Returns the length of the component or 0.
template <typename C>
size_t DotDotComponent(const C* p) {
  // Example: "..  \\x" gives 4 (two dots and two spaces), while "..x" gives 0 because a letter
  // follows the dots.
  if (p[0] != '.' || p[1] != '.') return 0;
  size_t n = 2;
  while (p[n] == ' ') n++;
  return (p[n] == 0 || IsSep(p[n])) ? n : 0;
}

// The offset where the safe part of a stored path begins.
template <typename C>
size_t SafeStart(const C* path) {
  size_t start = 0;
  for (;;) {
    size_t before = start;
    // Every ".." component, wherever it stands, drops everything up to and
    // including it; the last one wins.  Removing a drive below can bring a
    // new one to the front, hence the outer loop.
    for (size_t i = start; path[i] != 0; i++) {
      // A ".." counts only at the start of a component, meaning at the scan start or right after a
      // separator, so "a..b" is left alone.
      if (i != start && !IsSep(path[i - 1])) continue;
      size_t n = DotDotComponent(path + i);
      // The new start also skips the separator after the ".."; a ".." at the very end leaves start
      // on the terminator.
      if (n != 0) start = path[i + n] == 0 ? i + n : i + n + 1;
    }
    // Drive letters, "\\\\server\\share\\" prefixes, leading separators and
    // dots.
    if (path[start] != 0 && path[start + 1] == ':') start += 2;
    // The prefix is removed only when both server and share end in a backslash. "\\\\srv\\share"
    // keeps "srv\\share", because only the leading separators below take it apart.
    if (path[start] == '\\' && path[start + 1] == '\\') {
      size_t i = start + 2;
      while (path[i] != 0 && path[i] != '\\') i++;
      if (path[i] == '\\') {
        size_t j = i + 1;
        while (path[j] != 0 && path[j] != '\\') j++;
        if (path[j] == '\\') start = j + 1;
      }
    }
    size_t i = start;
    size_t afterSeparator = start;
    // Dots and separators are skipped together, but start moves only past the last separator. So
    // ".hidden" keeps its dot, while ".\\x" and "\\\\x" are cut to "x".
    while (path[i] != 0 && (IsSep(path[i]) || path[i] == '.')) {
      if (IsSep(path[i])) afterSeparator = i + 1;
      i++;
    }
    start = afterSeparator;
    // Every assignment moves start forward, so the loop ends once a pass changes nothing. Trace of
    // "a\\..\\C:\\x": the ".." moves start to "C:\\x", the drive moves it to "\\x", the separator
    // moves it to "x", and the next pass stops.
    if (start == before || path[start] == 0) break;
  }
  return start;
}

template <typename C>
void CopySafe(const C* from, C* output) {
  // All of from is read into local before anything is written, so output may be from itself or may
  // overlap it.
  C local[MaxNameSize];
  size_t n = 0;
  for (; n < size_t(MaxNameSize - 1) && from[n] != 0; n++) local[n] = from[n];
  local[n] = 0;
  for (size_t i = 0; i <= n; i++) output[i] = local[i];
}

}  // namespace

bool IsSeparator(char c) { return IsSep(c); }
bool IsSeparatorW(WChar c) { return IsSep(c); }

// Step keeps a double-byte trail byte that equals '\\' from being taken as a separator. The drive
// test is skipped when the first byte is a lead byte, since path[1] is then its trail byte.
char* FindNamePart(const char* path) {
  const char* name = nullptr;
  for (const char* p = path; *p != 0; p = Step(p))
    if (IsSep(*p)) name = p + 1;
  if (name != nullptr) return const_cast<char*>(name);
  if (path[0] != 0 && !IsLeadByte(uint8_t(path[0])) && path[1] == ':') return const_cast<char*>(path + 2);
  return const_cast<char*>(path);
}

// The scan runs backward by units without stepping by characters. UTF-16 surrogate units never
// equal '\\', '/' or ':'.
WChar* FindNamePartW(const WChar* path) {
  size_t length = WStrLength(path);
  for (size_t i = length; i > 0; i--)
    if (IsSep(path[i - 1])) return const_cast<WChar*>(path + i);
  if (path[0] != 0 && path[1] == ':') return const_cast<WChar*>(path + 2);
  return const_cast<WChar*>(path);
}

// For a two-byte final character this returns the lead byte.
char* FindLastChar(const char* s) {
  const char* last = s;
  for (const char* p = s; *p != 0; p = Step(p)) last = p;
  return const_cast<char*>(last);
}

// Only the name part is searched, so in "dir.v2\\readme" the ".v2" of the folder is not taken as
// an extension.
char* FindExtension(const char* path) { return FindLastCharMb(FindNamePart(path), '.'); }

bool HasExtension(const char* path, const char* extension) {
  const char* dot = FindExtension(path);
  return dot != nullptr && StrEqualNoCase(dot + 1, extension) == 0;
}

// A non-empty UTF-16 form decides the answer on its own; the ANSI name is then ignored.
bool ContainsWildcards(const char* name, const WChar* wideName) {
  if (wideName != nullptr && wideName[0] != 0) return WStrFindAnyOf(wideName, u"*?") != nullptr;
  return name != nullptr && StrFindAnyOf(name, "*?") != nullptr;
}

// MemMove lets destination be path itself, which truncates it in place.
void CopyFolderPart(const char* path, char* destination) {
  size_t n = size_t(FindNamePart(path) - path);
  if (n > size_t(MaxNameSize - 1)) n = MaxNameSize - 1;
  MemMove(destination, path, n);
  destination[n] = 0;
}

// When the name begins in the first two bytes, or in the first four after "X:", the separator
// before it belongs to the root, so the cut is made at the name itself. Otherwise the separator is
// overwritten with the terminator.
void CutNamePart(char* path) {
  char* n = FindNamePart(path);
  if (n - path < 2)
    *n = 0;
  else if (path[1] == ':' && n - path < 4)
    *n = 0;
  else
    n[-1] = 0;
}

const char* StripUnsafePrefix(const char* path, char* output) {
  const char* safe = path + SafeStart(path);
  if (output != nullptr) CopySafe(safe, output);
  return safe;
}

const WChar* StripUnsafePrefixW(const WChar* path, WChar* output) {
  const WChar* safe = path + SafeStart(path);
  if (output != nullptr) CopySafe(safe, output);
  return safe;
}

// Testing name[1] first stops a one-byte name from being read past its terminator at name + 2. The
// ':' check starts at the third byte so that a drive "C:" passes.
bool IsCreatableName(const char* name) {
  if (name[0] == 0) return false;
  if (name[1] != 0 && StrFindChar(name + 2, ':') != nullptr) return false;
  for (const char* p = name; *p != 0; p = Step(p))
    if (uint8_t(*p) < 32) return false;
  return StrFindAnyOf(name, "?*<>|\"") == nullptr;
}

// A ':' in the first two bytes is kept in both modes, and any later one becomes '_'.
void SanitizeName(char* name, bool strict) {
  const char* bad = strict ? "?*<>|\"" : "?*";
  for (char* p = name; *p != 0; p = const_cast<char*>(Step(p))) {
    if (StrFindChar(bad, *p) != nullptr || (strict && uint8_t(*p) < 32)) *p = '_';
    if (p - name >= 2 && *p == ':') *p = '_';
  }
}

// With destination null or equal to source, the work is done in place. The scan steps by
// characters through source but writes to target at the same offset, which holds the same bytes
// after the copy. The >= test leaves room for the terminator.
char* ForwardToBackslashes(char* source, char* destination, size_t destinationSize) {
  char* target = source;
  if (destination != nullptr && destination != source) {
    if (StrLength(source) >= destinationSize) {
      if (destinationSize > 0) destination[0] = 0;
      return destination;
    }
    StrCopy(destination, source);
    target = destination;
  }
  for (const char* p = source; *p != 0; p = Step(p))
    if (*p == '/') target[p - source] = '\\';
  return target;
}

bool StartsWithDriveLetter(const char* path) {
  if (path[0] == 0) return false;
  uint8_t c = OemUpperChar(uint8_t(path[0]));
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

// Examples: "d:\\x" gives "d:\\", keeping the letter's case; "\\\\srv\\share\\dir" gives
// "\\\\srv\\share\\"; "\\\\srv\\share" gives the whole path with no separator added; "\\\\srv"
// gives "".
void ExtractRoot(const char* path, char* root) {
  root[0] = 0;
  if (StartsWithDriveLetter(path)) {
    FormatStringN(root, MaxNameSize, "%c:\\", path[0]);
    return;
  }
  if (path[0] != '\\' || path[1] != '\\') return;
  const char* server = StrFindChar(path + 2, '\\');
  if (server == nullptr) return;
  const char* share = StrFindChar(server + 1, '\\');
  size_t n = share != nullptr ? size_t(share - path) + 1 : StrLength(path);
  if (n > size_t(MaxNameSize - 1)) n = MaxNameSize - 1;
  MemCopy(root, path, n);
  root[n] = 0;
}

// The ANSI suffix wins, and the UTF-16 one is read only when the ANSI one gave 0. With cut, both
// forms are cut whichever value was used.
uint32_t SplitVersionSuffix(char* name, WChar* wideName, bool cut) {
  uint32_t version = 0;
  char* semicolon = FindLastCharMb(name, ';');
  if (semicolon != nullptr) {
    version = ParseDecimal(semicolon + 1);
    if (cut) *semicolon = 0;
  }
  if (wideName != nullptr) {
    WChar* wide = WStrFindLastChar(wideName, ';');
    if (wide != nullptr) {
      if (version == 0) version = ParseDecimalW(wide + 1);
      if (cut) *wide = 0;
    }
  }
  return version;
}

namespace {

// The result is built in local, so out may be folder or name itself. Every unit is checked against
// MaxNameSize - 1 before it is written. A folder such as "C:\\" gets no extra separator, and an
// empty folder gives the name alone.
template <typename C>
bool Join(const C* folder, const C* name, C* out) {
  C local[MaxNameSize];
  size_t n = 0;
  for (; folder[n] != 0; n++) {
    if (n >= size_t(MaxNameSize - 1)) {
      out[0] = 0;
      return false;
    }
    local[n] = folder[n];
  }
  if (n > 0 && !IsSep(local[n - 1])) {
    if (n >= size_t(MaxNameSize - 1)) {
      out[0] = 0;
      return false;
    }
    local[n++] = '\\';
  }
  for (size_t i = 0; name[i] != 0; i++) {
    if (n >= size_t(MaxNameSize - 1)) {
      out[0] = 0;
      return false;
    }
    local[n++] = name[i];
  }
  local[n] = 0;
  for (size_t i = 0; i <= n; i++) out[i] = local[i];
  return true;
}

}  // namespace

bool JoinPath(const char* folder, const char* name, char* out) { return Join(folder, name, out); }
bool JoinPathW(const WChar* folder, const WChar* name, WChar* out) { return Join(folder, name, out); }

namespace {

// base is the length up to the first '.', with trailing spaces dropped, so "nul.txt" and "CON
// .log" are devices and "CONx" is not.
template <typename C>
bool IsDeviceComponent(const C* p, size_t n) {
  size_t base = 0;
  while (base < n && p[base] != '.') base++;
  while (base > 0 && p[base - 1] == ' ') base--;
  auto upper = [](C c) -> uint32_t {
    // The mask turns a signed char into its byte value, so the superscript digits compare as 0xB9,
    // 0xB2 and 0xB3. Only ASCII a-z are folded.
    uint32_t u = static_cast<uint32_t>(c) & (sizeof(C) == 1 ? 0xFFu : 0xFFFFu);
    return u >= 'a' && u <= 'z' ? u - 32 : u;
  };
  auto is = [&](const char* word) {
    size_t k = 0;
    for (; word[k] != 0; k++)
      if (k >= base || upper(p[k]) != static_cast<uint32_t>(word[k])) return false;
    return k == base;
  };
  if (is("CON") || is("PRN") || is("AUX") || is("NUL") || is("CONIN$") || is("CONOUT$")) return true;
  if (base != 4) return false;
  bool com = upper(p[0]) == 'C' && upper(p[1]) == 'O' && upper(p[2]) == 'M';
  bool lpt = upper(p[0]) == 'L' && upper(p[1]) == 'P' && upper(p[2]) == 'T';
  uint32_t digit = upper(p[3]);
  // The superscripts one, two and three count as digits too (the same
  // values in UTF-16 and in the Western ANSI code page).
  return (com || lpt) && ((digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

// Each component between separators is checked in turn. An insertion shifts the rest of the name,
// terminator included, one unit right, and end++ resumes the scan after the shifted component.
// When the name already holds 1023 units, nothing is inserted. Example: "a\\con.txt" becomes
// "a\\_con.txt".
template <typename C>
int MakeWindowsNameT(C* name, size_t length) {
  int changed = 0;
  for (size_t i = 0; i < length; i++) {
    if (name[i] == ':') {
      name[i] = '_';
      changed |= RenamedColon;
    }
  }
  size_t start = 0;
  while (start <= length) {
    size_t end = start;
    while (end < length && !IsSep(name[end])) end++;
    if (end > start && IsDeviceComponent(name + start, end - start) &&
        length + 1 < static_cast<size_t>(MaxNameSize)) {
      for (size_t k = length + 1; k > start; k--) name[k] = name[k - 1];
      name[start] = '_';
      length++;
      end++;
      changed |= RenamedDevice;
    }
    start = end + 1;
  }
  return changed;
}

}  // namespace

int MakeWindowsName(char* name) { return MakeWindowsNameT(name, StrLength(name)); }
int MakeWindowsNameW(WChar* name) { return MakeWindowsNameT(name, WStrLength(name)); }

// At each separator, out falls back to componentEnd, which drops the trailing dots and spaces of
// the component just finished; the final terminator does the same for the last one. Example: "ab.
// \\c.." gives "AB\\C".
void WindowsNameKey(const WChar* name, WChar* key) {
  size_t out = 0, componentEnd = 0;
  for (size_t i = 0; name[i] != 0 && out + 1 < static_cast<size_t>(MaxNameSize); i++) {
    WChar c = name[i] == '/' ? u'\\' : name[i];
    if (c == '\\') out = componentEnd;
    key[out++] = OsWideUpper(c);
    if (c != '.' && c != ' ') componentEnd = out;
  }
  key[componentEnd] = 0;
}
