/*
 * Resolves the module file that --sfx names. A name with a folder part, or one that exists as
 * given, is used unchanged; otherwise it is looked for in the installation's module folder, which
 * is derived from the program's own path. Exists turns the argument into narrow and wide names and
 * asks the platform for the file's attributes, and FolderOf cuts a path at its last separator.
 */
#include "tools/zetpack/module_path.h"

#include <cstdio>
#include <cstring>

#include "base/paths.h"
#include "platform/platform.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"

namespace {

#if ZET_WINDOWS
// On Windows ':' also counts as a separator, so a drive-qualified name such as C:name has a folder
// part and is taken as given.
const char kSeparators[] = "/\\:";
const char kSeparator = '\\';
#else
const char kSeparators[] = "/";
const char kSeparator = '/';
#endif

bool Exists(const char* arg) {
  char narrow[MaxNameSize];
  WChar wide[MaxNameSize];
  if (!ArgumentToNames(arg, narrow, wide)) return false;
  return OsGetFileAttributes(narrow, wide[0] ? wide : nullptr) != OsInvalidAttributes;
}

// The folder part of a path, without its last separator; empty if none.
std::string FolderOf(const std::string& path) {
  size_t last = path.find_last_of(kSeparators);
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

}  // namespace

std::string InstalledModuleFolder() {
  char program[4096];
  if (OsGetProgramPath(program, sizeof program) == 0) return std::string();
  std::string folder = FolderOf(program);
#if ZET_WINDOWS
  return folder;
#else
  // PREFIX/bin/zetpack: PREFIX/share/orvex-sfx.
  std::string prefix = FolderOf(folder);
  return prefix + "/share/orvex-sfx";
#endif
}

bool FindModule(const char* name, std::string* path, ConsoleHost* host) {
  *path = name;
  if (std::strpbrk(name, kSeparators) != nullptr || Exists(name)) return true;
  std::string folder = InstalledModuleFolder();
  if (folder.empty()) return true;  // the open names the reason
  std::string installed = folder + kSeparator + name;
  if (Exists(installed.c_str())) {
    *path = installed;
    return true;
  }
  // The line has room for both shown texts plus the fixed words (1024 + 4200 + about 70 bytes,
  // under 5400), so snprintf does not cut them.
  char shownName[1024], shownFolder[4200], line[5400];
  ArgumentToConsole(name, shownName, sizeof shownName);
  ArgumentToConsole(folder.c_str(), shownFolder, sizeof shownFolder);
  std::snprintf(line, sizeof line, "zetpack: cannot open %s: not in the current folder, nor in %s", shownName,
                shownFolder);
  host->PrintError(line);
  return false;
}
