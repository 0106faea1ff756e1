// The short-name fix: a requested name that equals the 8.3 alias of an
// existing file with another long name would overwrite that file.  The
// existing file is renamed away and back so that it gets another alias.
// File systems without aliases (posix) never need it.
#include "base/code_page.h"
#include "base/disk_file.h"
#include "base/paths.h"
#include "base/strings.h"
#include "extract/extractor.h"
#include "platform/platform.h"

namespace {

// path with its name part replaced by name; false when it does not fit.
bool ReplaceNamePart(const char* path, const char* name, char* out) {
  StrCopyBounded(out, path, MaxNameSize);
  char* part = FindNamePart(out);
  size_t folder = static_cast<size_t>(part - out);
  if (folder + StrLength(name) >= static_cast<size_t>(MaxNameSize)) return false;
  StrCopy(part, name);
  return true;
}

}  // namespace

bool ShortNameReachesOther(const char* name, const WChar* wideName, char* longName) {
  if (ContainsWildcards(name, wideName)) return false;
  char shortName[OsShortNameRoom];
  if (!OsFindShortAlias(name, wideName, longName, shortName) || longName[0] == 0 || shortName[0] == 0) return false;
  const char* part = FindNamePart(name);
  return StrEqualNoCase(part, shortName) == 0 && StrEqualNoCase(FindNamePart(longName), part) != 0;
}

bool FreeShortNameAlias(const char* name, const WChar* wideName) {
  if (ContainsWildcards(name, wideName)) return false;
  char longName[OsLongNameRoom];
  char shortName[OsShortNameRoom];
  if (!OsFindShortAlias(name, wideName, longName, shortName)) return false;
  if (longName[0] == 0 || shortName[0] == 0) return false;
  if (StrEqualNoCase(FindNamePart(longName), shortName) == 0 ||
      StrEqualNoCase(FindNamePart(name), shortName) != 0)
    return false;

  char temporary[MaxNameSize];
  bool free = false;
  for (int n = 0; n < 10000; n += 123) {
    char part[16];
    FormatString(part, "rtmp%d", n);
    if (!ReplaceNamePart(name, part, temporary)) return false;
    if (!FileExists(temporary, nullptr)) {
      free = true;
      break;
    }
  }
  if (!free) return false;

  char old[MaxNameSize];
  if (!ReplaceNamePart(name, longName, old)) return false;
  if (!OsMoveFile(old, nullptr, temporary, nullptr)) return false;
  DiskFile placeholder;
  bool created = false;
  if (!FileExists(name, nullptr)) created = placeholder.Create(name, nullptr);
  OsMoveFile(temporary, nullptr, old, nullptr);
  if (created) placeholder.CloseAndDelete();
  return true;
}
