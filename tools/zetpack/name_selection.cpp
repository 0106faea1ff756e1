#include "tools/zetpack/name_selection.h"

#include "base/paths.h"
#include "tools/zetpack/console_text.h"

namespace {

// Case folding for the comparison: ASCII, Latin-1, Greek and Cyrillic,
// which covers the names people type.
char16_t Fold(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F))
    return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

// The form both sides are compared in: folded, '/' between folders, no
// leading "./" or separators, no trailing separator.
std::u16string Normal(const WChar* text) {
  std::u16string s;
  for (; *text != 0; text++) s += *text == u'\\' ? u'/' : Fold(*text);
  for (;;) {
    if (!s.empty() && s[0] == u'/')
      s.erase(0, 1);
    else if (s.size() >= 2 && s[0] == u'.' && s[1] == u'/')
      s.erase(0, 2);
    else
      break;
  }
  while (!s.empty() && s.back() == u'/') s.pop_back();
  return s;
}

bool HasWildcards(const std::u16string& s) { return s.find_first_of(u"*?") != std::u16string::npos; }

bool Matches(const std::u16string& mask, const std::u16string& path) {
  // The entry itself, or one in the folder the mask names.
  if (path.compare(0, mask.size(), mask) == 0 && (path.size() == mask.size() || path[mask.size()] == u'/'))
    return true;
  if (!HasWildcards(mask)) return false;
  size_t maskSlash = mask.rfind(u'/'), pathSlash = path.rfind(u'/');
  std::u16string maskFolder = maskSlash == std::u16string::npos ? u"" : mask.substr(0, maskSlash);
  std::u16string maskName = maskSlash == std::u16string::npos ? mask : mask.substr(maskSlash + 1);
  std::u16string pathFolder = pathSlash == std::u16string::npos ? u"" : path.substr(0, pathSlash);
  std::u16string pathName = pathSlash == std::u16string::npos ? path : path.substr(pathSlash + 1);
  if (HasWildcards(maskFolder)) return WildcardMatch(mask.c_str(), path.c_str());
  if (!maskFolder.empty() && pathFolder != maskFolder &&
      !(pathFolder.compare(0, maskFolder.size(), maskFolder) == 0 && pathFolder.size() > maskFolder.size() &&
        pathFolder[maskFolder.size()] == u'/'))
    return false;
  if (maskName == u"*.*") return true;
  return WildcardMatch(maskName.c_str(), pathName.c_str());
}

}  // namespace

bool WildcardMatch(const char16_t* mask, const char16_t* name) {
  // Backtracking to the last '*' only: a later '*' can take whatever an
  // earlier one would have, so the work stays within mask times name length.
  const char16_t* star = nullptr;
  const char16_t* resume = nullptr;
  while (*name != 0) {
    if (*mask == u'*') {
      star = ++mask;
      resume = name;
    } else if (*mask != 0 && (*mask == u'?' || *mask == *name)) {
      mask++;
      name++;
    } else if (star != nullptr) {
      mask = star;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == u'*') mask++;
  return *mask == 0;
}

NameSelection::NameSelection(const std::vector<const char*>& arguments) {
  for (const char* a : arguments) {
    char narrow[MaxNameSize];
    WChar wide[MaxNameSize];
    Mask m;
    m.argument = a;
    if (ArgumentToNames(a, narrow, wide)) m.text = Normal(wide);
    masks.push_back(m);
  }
}

bool NameSelection::Selects(const WChar* name) {
  if (masks.empty()) return true;
  std::u16string path = Normal(name);
  bool selected = false;
  for (Mask& m : masks) {
    if (Matches(m.text, path)) {
      m.used = true;
      selected = true;
    }
  }
  return selected;
}

std::vector<const char*> NameSelection::Unused() const {
  std::vector<const char*> unused;
  for (const Mask& m : masks)
    if (!m.used) unused.push_back(m.argument);
  return unused;
}
