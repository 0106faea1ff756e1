// Wildcard matching and mask selection of stored paths.
#include "base/masks.h"
#include "base/code_page.h"
#include "base/paths.h"
#include "base/strings.h"

bool MatchMask(const char* mask, const char* name, bool caseSensitive) {
  for (;;) {
    char m = *mask;
    char n = *name;
    if (!caseSensitive) {
      m = char(AnsiUpperChar(uint8_t(m)));
      n = char(AnsiUpperChar(uint8_t(n)));
    }
    mask++;
    switch (m) {
      case 0:
        return n == 0;
      case '?':
        if (n == 0) return false;
        name++;
        continue;
      case '*': {
        if (*mask == 0) return true;
        if (*mask == '.') {
          if (mask[1] == '*' && mask[2] == 0) return true;
          const char* dot = StrFindChar(name, '.');
          // "*." takes names without an extension (or with an empty one).
          if (mask[1] == 0) return dot == nullptr || dot[1] == 0;
          if (dot != nullptr) {
            name = dot;
            // A plain extension against the name's only remaining one.
            if (StrFindAnyOf(mask, "*?") == nullptr && StrFindChar(dot + 1, '.') == nullptr)
              return caseSensitive ? StrEqual(mask + 1, dot + 1) == 0 : StrEqualNoCase(mask + 1, dot + 1) == 0;
          }
        }
        for (; *name != 0; name++)
          if (MatchMask(mask, name, caseSensitive)) return true;
        return false;
      }
      default:
        if (m == n) {
          name++;
          continue;
        }
        // A name without an extension matches a mask ending in "." or ".*".
        if (m == '.' && n == 0) return MatchMask(mask, name, caseSensitive);
        return false;
    }
  }
}

bool MatchNameToMask(const char* mask, const char* path) {
  size_t maskLength = StrLength(mask);
  // The mask names the entry itself or a folder above it.
  if (StrLength(path) >= maskLength && StrEqualNoCaseN(path, mask, int(maskLength)) == 0) {
    char next = path[maskLength];
    if (next == 0 || next == '\\' || next == '/') return true;
  }
  char maskFolder[MaxNameSize], pathFolder[MaxNameSize];
  CopyFolderPart(mask, maskFolder);
  CopyFolderPart(path, pathFolder);
  if (StrEqualNoCase(mask, pathFolder) == 0) return true;
  if (ContainsWildcards(maskFolder, nullptr)) return MatchMask(mask, path, false);
  if (ContainsWildcards(mask, nullptr)) {
    // Entries in subfolders of the mask's folder stay candidates.
    size_t folderLength = StrLength(maskFolder);
    if (folderLength != 0 &&
        (StrLength(pathFolder) < folderLength || StrEqualNoCaseN(pathFolder, maskFolder, int(folderLength)) != 0))
      return false;
  } else if (StrEqualNoCase(maskFolder, pathFolder) != 0) {
    return false;
  }
  const char* maskName = FindNamePart(mask);
  const char* pathName = FindNamePart(path);
  if (StrLength(pathName) >= 6 && StrEqualNoCaseN(pathName, "__zet_", 6) == 0) return false;
  return MatchMask(maskName, pathName, false);
}
