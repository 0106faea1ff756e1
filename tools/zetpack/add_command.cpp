// zetpack a: collects the named files and folders (folders recursively),
// stored under their paths as given, and writes them with ArchiveWriter:
// into a new archive, or into an updated copy of an existing one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "base/code_page.h"
#include "base/disk_file.h"
#include "base/error_state.h"
#include "base/memory.h"
#include "base/paths.h"
#include "pack/archive_writer.h"
#include "pack/installer_identity.h"
#include "pack/pack_format.h"
#include "pack/pe_resources.h"
#include "platform/platform.h"
#include "tools/zetpack/archive_update.h"
#include "tools/zetpack/commands.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"
#include "tools/zetpack/module_path.h"

namespace {

struct SourceEntry {
  std::string path;          // narrow (ANSI) path on disk
  std::u16string widePath;   // wide path on disk (may be empty)
  std::u16string name;       // name inside the archive
  bool folder = false;
  uint64_t size = 0;
  uint32_t attributes = 0;
  uint64_t modified = 0;     // FILETIME, UTC
  int kind = OsObjectFile;   // as found, a link not followed
  uint32_t mode = 0;         // Unix mode (type and permission bits); 0 on Windows
  bool link = false;         // stored as a link: linkTarget is its data
  std::string linkTarget;    // bytes as the system holds them
};

// Folders nest at most this deep (a guard against link loops).
const int kMaxDepth = 200;

std::u16string WideOf(const WChar* w) { return std::u16string(reinterpret_cast<const char16_t*>(w)); }
const WChar* W(const std::u16string& s) { return reinterpret_cast<const WChar*>(s.c_str()); }

PackTime ToPackTime(uint64_t utc) {
  PackTime t;
  uint64_t local = 0;
  OsSystemTime st;
  if (utc == 0 || !OsFileTimeToLocalFileTime(utc, &local) || !OsFileTimeToSystemTime(local, &st)) return t;
  t.year = st.year;
  t.month = st.month;
  t.day = st.day;
  t.hour = st.hour;
  t.minute = st.minute;
  t.second = st.second;
  t.fraction = static_cast<uint32_t>(local % 10000000u);
  return t;
}

uint32_t StoredAttributes(uint32_t attributes, bool folder) {
  uint32_t kept = attributes & (kPackAttrReadOnly | kPackAttrHidden | 0x04 | kPackAttrArchive);
  return folder ? kept | kPackAttrFolder : kept;
}

class Collector {
 public:
  Collector(ConsoleHost* host, bool installer) : installer(installer), host(host) {}
  std::vector<SourceEntry> entries;
  int skipped = 0;
  // An installer's module knows no links: a link is stored as the file it
  // leads to when that lies inside the tree, else skipped.
  bool installer;
  // The folder being walked (or the one holding a link named on the
  // command line): links of an installer must lead inside it.
  std::string root;
  std::u16string rootWide;

  // What becomes of a link found while walking or named on the command
  // line (e.kind is OsObjectLink, e.path names it).  False when it is
  // skipped; it is never followed into a folder.
  bool TakeLink(SourceEntry* e) {
    const WChar* wide = e->widePath.empty() ? nullptr : W(e->widePath);
    // Links and junctions on Windows are neither stored nor followed.
    if (!OsHasUnixModes()) {
      Warn("Link skipped", e->path, e->widePath);
      return false;
    }
    if (installer) {
      OsObjectInfo target;
      if (!OsQueryObject(e->path.c_str(), wide, true, &target)) {
        Warn("Link leads nowhere, skipped", e->path, e->widePath);
        return false;
      }
      if (!OsLinkLeadsInside(e->path.c_str(), wide, root.c_str(), rootWide.empty() ? nullptr : W(rootWide))) {
        Warn("Link leads outside the tree, skipped", e->path, e->widePath);
        return false;
      }
      if (target.kind != OsObjectFile) {
        Warn(target.kind == OsObjectFolder ? "Link to a folder, skipped" : "Not a regular file, skipped", e->path,
             e->widePath);
        return false;
      }
      // Stored as the file: size, attributes and time are already the target's.
      e->folder = false;
      return true;
    }
    OsObjectInfo own;
    char target[4096];
    int length = OsReadLink(e->path.c_str(), wide, target, sizeof target);
    if (length < 0 || !OsQueryObject(e->path.c_str(), wide, false, &own)) {
      Warn("Cannot read the link, skipped", e->path, e->widePath);
      return false;
    }
    e->folder = false;
    e->link = true;
    e->linkTarget.assign(target, static_cast<size_t>(length));
    e->size = static_cast<uint64_t>(length);
    e->mode = own.mode;
    e->modified = own.modified;
    return true;
  }

  // Sorts out a folder's child by what it is; false when it is skipped.
  // FIFOs, sockets and devices are never opened: a read could wait forever.
  bool Take(SourceEntry* e) {
    if (e->kind == OsObjectSpecial) {
      Warn("Not a regular file, skipped", e->path, e->widePath);
      return false;
    }
    if (e->kind == OsObjectLink) return TakeLink(e);
    e->folder = e->kind == OsObjectFolder;
    return true;
  }

  // Walks a folder; its contents are named below `prefix`.  Folder entries
  // follow their contents, so that extraction sets a folder's time after
  // the files inside it have been written.
  void Walk(const std::string& path, const std::u16string& widePath, const std::u16string& prefix, int depth) {
    if (depth > kMaxDepth) {
      Warn("Too deep, skipped", path, widePath);
      return;
    }
    std::string pattern = path + "\\*";
    std::u16string widePattern = widePath.empty() ? std::u16string() : widePath + u"\\*";
    OsFindData data;
    OsFindHandle find = OsFindFirst(pattern.c_str(), widePattern.empty() ? nullptr : W(widePattern), &data);
    std::vector<SourceEntry> children;
    if (find != OsInvalidFind) {
      do {
        std::u16string name = WideOf(data.wideName);
        if (name.empty()) {
          WChar w[MaxNameSize];
          if (!AnsiToWide(data.name, w, MaxNameSize)) continue;
          name = WideOf(w);
        }
        if (name == u"." || name == u"..") continue;
        SourceEntry e;
        e.path = path + "\\" + data.name;
        if (!widePath.empty()) e.widePath = widePath + u"\\" + name;
        e.name = prefix.empty() ? name : prefix + u"\\" + name;
        e.folder = (data.attributes & OsAttrDirectory) != 0;
        e.size = data.size;
        e.attributes = data.attributes;
        e.modified = data.modified;
        e.kind = data.kind;
        e.mode = data.mode;
        children.push_back(e);
      } while (OsFindNext(find, &data));
      OsFindClose(find);
    }
    std::sort(children.begin(), children.end(),
              [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
    for (SourceEntry& c : children) {
      if (c.name.size() > static_cast<size_t>(kPackMaxNameUnits) || c.path.size() >= MaxNameSize ||
          c.widePath.size() >= static_cast<size_t>(MaxNameSize)) {
        Warn("Name too long, skipped", c.path, c.widePath);
        continue;
      }
      if (!Take(&c)) continue;
      if (c.folder) {
        Walk(c.path, c.widePath, c.name, depth + 1);
        entries.push_back(c);
      } else {
        entries.push_back(c);
      }
    }
  }

  // A path named on the command line (trailing separators removed), stored
  // as `stored` (its own name when that is empty).  A link there is stored
  // as a link unless follow is set; a folder is walked, its own entry after
  // its contents (a folder stored as "" - the current one, a root - has
  // none).  False when the path cannot be read (the caller says so).
  bool AddNamed(const char* narrow, const std::u16string& widePath, bool follow, const std::u16string& stored) {
    const WChar* wide = widePath.empty() ? nullptr : W(widePath);
    OsObjectInfo own, target;
    OsQueryObject(narrow, wide, false, &own);
    bool targetFound = OsQueryObject(narrow, wide, true, &target);
    if (own.kind == OsObjectLink && !follow) {
      SourceEntry e;
      e.path = narrow;
      e.widePath = widePath;
      e.name = stored.empty() ? NamePart(narrow, widePath) : stored;
      e.kind = OsObjectLink;
      e.size = 0;
      e.modified = own.modified;
      // An installer's link must lead inside the folder that holds it.
      char folder[MaxNameSize];
      CopyFolderPart(narrow, folder);
      root = folder[0] != 0 ? folder : ".";
      rootWide.clear();
      if (!widePath.empty()) {
        const WChar* namePart = FindNamePartW(wide);
        size_t folderLength = static_cast<size_t>(namePart - wide);
        rootWide = folderLength > 0 ? widePath.substr(0, folderLength) : std::u16string(u".");
      }
      // A link that leads to a file comes with that file's size and time.
      if (installer && targetFound) {
        OsFindData data;
        OsFindHandle find = OsFindFirst(narrow, wide, &data);
        if (find != OsInvalidFind) {
          OsFindClose(find);
          e.size = data.size;
          e.attributes = data.attributes;
          e.modified = data.modified;
        }
      }
      if (TakeLink(&e)) entries.push_back(e);
      return true;
    }
    if (targetFound && target.kind == OsObjectSpecial) {
      Warn("Not a regular file, skipped", narrow, widePath);
      return true;
    }
    uint32_t attributes = OsGetFileAttributes(narrow, wide);
    if (attributes == OsInvalidAttributes) return false;
    OsFindData data;
    OsFindHandle find = OsFindFirst(narrow, wide, &data);
    bool found = find != OsInvalidFind;
    if (found) OsFindClose(find);
    if (attributes & OsAttrDirectory) {
      root = narrow;
      rootWide = widePath;
      Walk(narrow, widePath, stored, 0);
      if (stored.empty()) return true;
      SourceEntry e;
      e.path = narrow;
      e.widePath = widePath;
      e.name = stored;
      e.folder = true;
      e.kind = OsObjectFolder;
      e.attributes = found ? data.attributes : attributes;
      e.modified = found ? data.modified : 0;
      e.mode = target.mode;
      entries.push_back(e);
      return true;
    }
    if (!found) return false;
    SourceEntry e;
    e.path = narrow;
    e.widePath = widePath;
    e.name = stored.empty() ? WideOf(data.wideName[0] ? data.wideName : FindNamePartW(wide)) : stored;
    e.size = data.size;
    e.attributes = data.attributes;
    e.modified = data.modified;
    // What a followed link leads to gives the mode.
    e.mode = target.mode;
    entries.push_back(e);
    return true;
  }

  void Warn(const char* what, const std::string& path, const std::u16string& widePath) {
    char shown[4096];
    if (!widePath.empty())
      WideToConsole(W(widePath), shown, sizeof shown);
    else
      AnsiToConsole(path.c_str(), shown, sizeof shown);
    char line[4200];
    std::snprintf(line, sizeof line, "%s: %s", what, shown);
    host->PrintError(line);
    SetErrorCode(ExitWarning);
    skipped++;
  }

 private:
  static std::u16string NamePart(const char* narrow, const std::u16string& widePath) {
    if (!widePath.empty()) return WideOf(FindNamePartW(W(widePath)));
    WChar w[MaxNameSize];
    if (!AnsiToWide(FindNamePart(narrow), w, MaxNameSize)) w[0] = 0;
    return WideOf(w);
  }

  ConsoleHost* host;
};

// Entry data from a file, stopping when the break key was pressed.
class BreakableInput : public PackFileInput {
 public:
  int64_t Read(void* buffer, int64_t size) override {
    if (breakRequested) return -1;
    return PackFileInput::Read(buffer, size);
  }
};

}  // namespace

// Reads a whole file (module, comment) into memory.
bool ReadWholeFile(const char* arg, GrowableArray<uint8_t>* bytes) {
  char narrow[MaxNameSize];
  WChar wide[MaxNameSize];
  if (!ArgumentToNames(arg, narrow, wide)) return false;
  DiskFile f;
  if (!f.Open(narrow, wide[0] ? wide : nullptr)) return false;
  f.reportErrors = false;
  int64_t length = f.Length();
  if (length < 0 || length > 256 * 1024 * 1024) return false;
  bytes->SetCount(static_cast<uint32_t>(length));
  int64_t done = 0;
  while (done < length) {
    int32_t got = f.Read(bytes->items + done, static_cast<int32_t>(length - done));
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

namespace {

bool ContainsMarker(const uint8_t* data, int64_t size) {
  for (int64_t i = 0; i + kPackMarkerSize <= size; i++)
    if (data[i] == kPackMarker[0] && std::memcmp(data + i, kPackMarker, kPackMarkerSize) == 0) return true;
  return false;
}

// The comment file: UTF-16 with its byte-order mark, UTF-8 (stored as
// UTF-16 when it holds more than ASCII), or else ANSI bytes as they are.
void PrepareComment(GrowableArray<uint8_t>* text, bool* utf16, GrowableArray<uint8_t>* converted) {
  *utf16 = false;
  uint8_t* p = text->items;
  uint32_t n = text->count;
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    *utf16 = true;
    converted->SetCount(n - 2);
    std::memcpy(converted->items, p + 2, n - 2);
    return;
  }
  uint32_t skip = n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
  bool ascii = true;
  for (uint32_t i = skip; i < n; i++)
    if (p[i] >= 0x80) ascii = false;
  std::string s(reinterpret_cast<char*>(p) + skip, n - skip);
  if (!ascii) {
    std::vector<WChar> wide(s.size() + 2);
    if (PackUtf8ToWide(s.c_str(), wide.data(), static_cast<int>(wide.size())) >= 0) {
      int units = 0;
      while (wide[units] != 0) units++;
      *utf16 = true;
      converted->SetCount(static_cast<uint32_t>(units * 2));
      for (int i = 0; i < units; i++) {
        converted->items[2 * i] = static_cast<uint8_t>(wide[i]);
        converted->items[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
      }
      return;
    }
  }
  converted->SetCount(n - skip);
  if (n - skip > 0) std::memcpy(converted->items, p + skip, n - skip);
}


// ---- Stored names --------------------------------------------------------

bool IsSeparatorUnit(char16_t c) { return c == u'/' || c == u'\\'; }

// The stored form of a path as typed, the way tar and zip store it:
// relative and '\' separated, without "." parts; ".." takes back the part
// before it, and a root, a drive or a ".." that would climb above the start
// is dropped (*dropped tells).
std::u16string StoredFormOf(const std::u16string& typed, bool* dropped) {
  *dropped = false;
  size_t i = 0;
#if ZET_WINDOWS
  bool letter = typed.size() >= 2 && ((typed[0] >= u'A' && typed[0] <= u'Z') || (typed[0] >= u'a' && typed[0] <= u'z'));
  if (letter && typed[1] == u':') {
    i = 2;
    *dropped = true;
  } else if (typed.size() >= 2 && IsSeparatorUnit(typed[0]) && IsSeparatorUnit(typed[1])) {
    // \\server\share: both parts go.
    i = 2;
    while (i < typed.size() && !IsSeparatorUnit(typed[i])) i++;
    if (i < typed.size()) i++;
    while (i < typed.size() && !IsSeparatorUnit(typed[i])) i++;
    *dropped = true;
  }
#endif
  if (i < typed.size() && IsSeparatorUnit(typed[i])) *dropped = true;
  std::vector<std::u16string> parts;
  while (i < typed.size()) {
    size_t end = i;
    while (end < typed.size() && !IsSeparatorUnit(typed[end])) end++;
    std::u16string part = typed.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      if (parts.empty())
        *dropped = true;
      else
        parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::u16string stored;
  for (const std::u16string& part : parts) stored += (stored.empty() ? u"" : u"\\") + part;
  return stored;
}

bool IsAbsolutePath(const char* path) {
  if (path[0] == '/' || path[0] == '\\') return true;
#if ZET_WINDOWS
  if (path[0] != 0 && path[1] == ':') return true;
#endif
  return false;
}

// What to read for PATH after -C FOLDER (both console text).
std::string DiskPathOf(const char* folder, const char* path) {
  if (folder == nullptr || IsAbsolutePath(path)) return path;
  std::string joined = folder;
  if (joined.back() != '/' && joined.back() != '\\') joined += '/';
  return joined + path;
}

// Collects what one PATH names, stored under the path as typed: a file,
// or a folder with everything in it (its own entry after its contents; a
// folder stored as "" - the current one, a root - has none).  Returns 0 or
// the exit code after the message.  *dropped receives the first path whose
// root, drive or leading ".." was dropped.
int CollectArgument(Collector* collector, const char* folder, const char* arg, bool follow, ConsoleHost* host,
                    std::string* dropped) {
  std::string diskPath = DiskPathOf(folder, arg);
  char narrow[MaxNameSize];
  WChar wide[MaxNameSize];
  char line[4200];
  if (!ArgumentToNames(diskPath.c_str(), narrow, wide)) {
    std::snprintf(line, sizeof line, "zetpack: the name %s is too long", diskPath.c_str());
    host->PrintError(line);
    return ExitOpen;
  }
  // A trailing separator names the same folder (and, as with other tools,
  // the folder a link by that name leads to).
  // (A root such as "/" or "C:\\" keeps its separator.)
  size_t n = std::strlen(narrow);
  bool typedSeparator = n > 1 && IsSeparator(narrow[n - 1]);
  while (n > 1 && IsSeparator(narrow[n - 1]) && narrow[n - 2] != ':') narrow[--n] = 0;
  std::u16string widePath = WideOf(wide);
  while (widePath.size() > 1 && (widePath.back() == u'/' || widePath.back() == u'\\') &&
         widePath[widePath.size() - 2] != u':')
    widePath.pop_back();
  // "dir/." reads as "dir" (and shows so in messages).
  while (n > 2 && narrow[n - 1] == '.' && IsSeparator(narrow[n - 2])) {
    n -= 2;
    narrow[n] = 0;
    if (widePath.size() > 2) widePath.resize(widePath.size() - 2);
  }
  // The stored name comes from the path as typed, not from the -C folder.
  char typedNarrow[MaxNameSize];
  WChar typedWide[MaxNameSize];
  if (!ArgumentToNames(arg, typedNarrow, typedWide)) typedWide[0] = 0;
  if (typedWide[0] == 0 && !AnsiToWide(typedNarrow, typedWide, MaxNameSize)) typedWide[0] = 0;
  bool droppedHere = false;
  std::u16string stored = StoredFormOf(WideOf(typedWide), &droppedHere);
  if (droppedHere && dropped->empty()) *dropped = arg;
  if (!collector->AddNamed(narrow, widePath, follow || typedSeparator, stored)) {
    ReportSystemError(host, "open", diskPath.c_str());
    return ExitOpen;
  }
  return 0;
}

void ShowPath(const SourceEntry& e, char* out, int size) {
  if (!e.widePath.empty())
    WideToConsole(W(e.widePath), out, size);
  else
    AnsiToConsole(e.path.c_str(), out, size);
}

// The archive is never added to itself, nor are left-over temporaries of
// it; each is named once.
void SkipOwnOutput(std::vector<SourceEntry>* entries, const char* archiveNarrow, const WChar* archiveWide,
                   ConsoleHost* host) {
  char archiveFull[MaxNameSize];
  GetFullPath(archiveNarrow, archiveFull);
  OsFindData archiveData;
  OsFindHandle find = OsFindFirst(archiveNarrow, archiveWide, &archiveData);
  bool exists = find != OsInvalidFind;
  if (exists) OsFindClose(find);
  std::vector<SourceEntry> kept;
  kept.reserve(entries->size());
  for (SourceEntry& e : *entries) {
    bool own = false, temporary = false;
    if (!e.folder) {
      const WChar* w = e.widePath.empty() ? nullptr : W(e.widePath);
      // Only a file of the archive's size can be the archive: the identity
      // test (links and other spellings included) runs for those alone.
      char full[MaxNameSize];
      GetFullPath(e.path.c_str(), full);
      temporary = SafeOutputStore::IsTemporaryOf(full, archiveFull);
      own = temporary || std::strcmp(full, archiveFull) == 0 ||
            (exists && e.size == archiveData.size && OsSameFile(e.path.c_str(), w, archiveNarrow, archiveWide));
    }
    if (!own) {
      kept.push_back(std::move(e));
      continue;
    }
    char shown[4096], line[4300];
    ShowPath(e, shown, sizeof shown);
    std::snprintf(line, sizeof line,
                  temporary ? "zetpack: %s is a temporary file of an interrupted run; not added"
                            : "zetpack: %s is the archive itself; not added",
                  shown);
    host->PrintError(line);
  }
  entries->swap(kept);
}

// Two sources stored under one name are refused, naming both; the same
// file reached twice (a folder and a file in it, say) is added once.
bool RefuseDuplicateNames(std::vector<SourceEntry>* entries, ConsoleHost* host) {
  std::map<std::u16string, size_t> seen;
  std::vector<SourceEntry> kept;
  kept.reserve(entries->size());
  for (SourceEntry& e : *entries) {
    auto at = seen.find(e.name);
    if (at == seen.end()) {
      seen[e.name] = kept.size();
      kept.push_back(std::move(e));
      continue;
    }
    const SourceEntry& first = kept[at->second];
    const WChar* w1 = first.widePath.empty() ? nullptr : W(first.widePath);
    const WChar* w2 = e.widePath.empty() ? nullptr : W(e.widePath);
    if (first.folder == e.folder && OsSameFile(first.path.c_str(), w1, e.path.c_str(), w2)) continue;
    char name[4096], one[4096], two[4096], line[12400];
    WideToConsole(W(e.name), name, sizeof name);
    ShowPath(first, one, sizeof one);
    ShowPath(e, two, sizeof two);
    std::snprintf(line, sizeof line, "zetpack: %s and %s would both be stored as %s; nothing was written", one, two,
                  name);
    host->PrintError(line);
    return false;
  }
  entries->swap(kept);
  return true;
}

// The name a Windows file system ends up with (WindowsNameKey: every part
// without its trailing dots and blanks, case folded).  Sets *trimmed when a
// part lost something.
std::u16string WindowsFoldedName(const std::u16string& name, bool* trimmed) {
  for (size_t i = 0; i < name.size(); i++) {
    bool partEnds = i + 1 == name.size() || name[i + 1] == u'\\' || name[i + 1] == u'/';
    if (partEnds && (name[i] == u'.' || name[i] == u' ')) *trimmed = true;
  }
  WChar key[MaxNameSize];
  WindowsNameKey(W(name), key);
  return WideOf(key);
}

// Names that are one file on Windows, though the archive holds them apart
// (Index.html and index.html; "notes." and "notes"), would overwrite each
// other when the installer runs: the builder names them.  A name that
// Windows shortens is named as well.  Both are warnings: the archive is
// still written as asked.
void WarnWindowsNameClashes(const std::vector<SourceEntry>& entries, const std::vector<StoredEntry>& kept,
                            ConsoleHost* host) {
  struct Named {
    const std::u16string* name;
    bool folder;
  };
  std::vector<Named> all;
  for (const SourceEntry& e : entries) all.push_back({&e.name, e.folder});
  for (const StoredEntry& e : kept) all.push_back({&e.name, e.folder});
  std::map<std::u16string, size_t> seen;
  char one[4096], two[4096], line[8400];
  for (size_t i = 0; i < all.size(); i++) {
    bool trimmed = false;
    std::u16string key = WindowsFoldedName(*all[i].name, &trimmed);
    WideToConsole(W(*all[i].name), one, sizeof one);
    if (trimmed) {
      std::snprintf(line, sizeof line,
                    "zetpack: warning: %s ends a name with a dot or blank, which Windows drops when it extracts it",
                    one);
      host->PrintError(line);
    }
    auto at = seen.find(key);
    if (at == seen.end()) {
      seen[key] = i;
      continue;
    }
    const Named& first = all[at->second];
    if (first.folder && all[i].folder) continue;  // two folders simply merge
    WideToConsole(W(*first.name), two, sizeof two);
    std::snprintf(line, sizeof line,
                  "zetpack: warning: %s and %s are the same name on Windows (case, trailing dots or blanks): one "
                  "overwrites the other when extracted there",
                  two, one);
    host->PrintError(line);
  }
}

// Reads the files and texts of the installer's identity options.
int ReadIdentity(const ZetpackOptions& o, InstallerIdentity* identity, ConsoleHost* host) {
  char line[2400];
  GrowableArray<uint8_t> bytes;
  const struct {
    const char* file;
    std::vector<uint8_t>* into;
  } files[] = {{o.iconFile, &identity->icon},
               {o.pictureFile, &identity->picture},
               {o.pictureLargeFile, &identity->pictureLarge}};
  for (const auto& f : files) {
    if (f.file == nullptr) continue;
    if (!ReadWholeFile(f.file, &bytes)) {
      ReportSystemError(host, "open", f.file);
      return ExitOpen;
    }
    f.into->assign(bytes.items, bytes.items + bytes.count);
    if (f.into->empty()) {
      std::snprintf(line, sizeof line, "zetpack: %s is empty", f.file);
      host->PrintError(line);
      return ExitFatal;
    }
  }
  for (const char* item : o.versionInfo) {
    const char* equals = std::strchr(item, '=');
    std::string key(item, static_cast<size_t>(equals - item));
    const char* canonical = CanonicalVersionKey(key.c_str());
    if (canonical == nullptr) {
      std::snprintf(line, sizeof line, "zetpack: --version-info: unknown key %s (see zetpack --help)", key.c_str());
      host->PrintError(line);
      return ExitFatal;
    }
    WChar wide[1024];
    ConsoleToWide(equals + 1, wide, 1024);
    std::u16string value(wide);
    uint32_t high, low;
    if (std::strcmp(canonical, "FileVersion") == 0 && !ParseVersionNumber(value, &high, &low)) {
      std::snprintf(line, sizeof line,
                    "zetpack: --version-info: FileVersion takes 1 to 4 numbers of 0 to 65535 (like 1.2.3.4), not %s",
                    equals + 1);
      host->PrintError(line);
      return ExitFatal;
    }
    for (auto& v : identity->version)
      if (v.first == canonical) {
        std::snprintf(line, sizeof line, "zetpack: --version-info: %s is given twice", canonical);
        host->PrintError(line);
        return ExitFatal;
      }
    identity->version.push_back({canonical, value});
  }
  identity->admin = o.admin;
  if (o.iconFile != nullptr) identity->iconName = o.iconFile;
  if (o.pictureFile != nullptr) identity->pictureName = o.pictureFile;
  if (o.pictureLargeFile != nullptr) identity->pictureLargeName = o.pictureLargeFile;
  return 0;
}

// A module of ours, made ready to lead an installer: a signature it carries
// is dropped (it covers other bytes than the installer's), the identity is
// written into its resources and its checksum set.  where names it in
// messages.
int ShapeModule(const InstallerIdentity& identity, const char* where, GrowableArray<uint8_t>* module,
                ConsoleHost* host) {
  char line[2600];
  PeModule pe;
  std::vector<PeResource> resources;
  if (!pe.Parse(std::vector<uint8_t>(module->items, module->items + module->count)) ||
      !pe.ReadResources(&resources)) {
    std::snprintf(line, sizeof line, "zetpack: %s is not an installer module: %s", where, pe.Error());
    host->PrintError(line);
    return ExitFatal;
  }
  if (!IsInstallerModule(resources)) {
    std::snprintf(line, sizeof line, "zetpack: %s is not an installer module (a program, but not ours)", where);
    host->PrintError(line);
    return ExitFatal;
  }
  pe.DropSignature();
  if (!identity.Empty()) {
    std::string error;
    if (!ApplyInstallerIdentity(identity, &resources, &error)) {
      std::snprintf(line, sizeof line, "zetpack: %s", error.c_str());
      host->PrintError(line);
      return ExitFatal;
    }
    if (!pe.WriteResources(resources)) {
      std::snprintf(line, sizeof line, "zetpack: cannot rewrite the resources of %s: %s", where, pe.Error());
      host->PrintError(line);
      return ExitFatal;
    }
  }
  pe.UpdateChecksum();
  const std::vector<uint8_t>& out = pe.Bytes();
  module->SetCount(static_cast<uint32_t>(out.size()));
  if (!out.empty()) std::memcpy(module->items, out.data(), out.size());
  return 0;
}

// The module in front of the archive: the one --sfx names (with the
// translations of --messages), else the one of the installer being updated.
int PrepareModule(const ZetpackOptions& o, ExistingArchive* old, TargetKind kind, GrowableArray<uint8_t>* module,
                  ConsoleHost* host) {
  char line[2400];
  InstallerIdentity identity;
  int code = ReadIdentity(o, &identity, host);
  if (code != 0) return code;
  if (o.sfxModule == nullptr) {
    if (kind == kTargetArchive && !old->ReadModule(module)) {
      std::snprintf(line, sizeof line, "zetpack: cannot read the module in front of %s", o.archive);
      host->PrintError(line);
      return ExitFatal;
    }
    if (module->count == 0) {
      if (!identity.Empty()) {
        host->PrintError("zetpack: --icon, --picture, --version-info and --admin need --sfx (or an installer to update)");
        return ExitFatal;
      }
      return 0;
    }
    return ShapeModule(identity, "the module in front of the archive", module, host);
  }
  std::string modulePath;  // a bare name may come from the installation
  if (!FindModule(o.sfxModule, &modulePath, host)) return ExitOpen;
  if (!ReadWholeFile(modulePath.c_str(), module)) {
    ReportSystemError(host, "open", modulePath.c_str());
    return ExitOpen;
  }
  if (module->count > kPackMaxModuleSize) {
    std::snprintf(line, sizeof line, "zetpack: the module %s is larger than %d bytes", o.sfxModule,
                  static_cast<int>(kPackMaxModuleSize));
    host->PrintError(line);
    return ExitFatal;
  }
  code = ShapeModule(identity, o.sfxModule, module, host);
  if (code != 0) return code;
  if (module->count > kPackMaxModuleSize) {
    std::snprintf(line, sizeof line, "zetpack: the module with its new resources is larger than %d bytes",
                  static_cast<int>(kPackMaxModuleSize));
    host->PrintError(line);
    return ExitFatal;
  }
  // The module's own bytes must not hold an archive marker, or the
  // installer would find that instead of its archive.
  if (ContainsMarker(module->items, module->count)) {
    std::snprintf(line, sizeof line, "zetpack: the module %s contains an archive marker", o.sfxModule);
    host->PrintError(line);
    return ExitFatal;
  }
  // The messages block follows the module: it starts with its marker line
  // and ends with a 0 byte, so the archive's bytes are never read as text.
  if (o.messagesFile != nullptr) {
    uint32_t start = module->count;
    int code = AppendMessages(o.messagesFile, o.messagesCodePage, o.strictScript, module, host);
    if (code != 0) return code;
    uint32_t extra = module->count - start;
    if (module->count > kPackMaxModuleSize || ContainsMarker(module->items + start, extra)) {
      std::snprintf(line, sizeof line, "zetpack: the messages of %s do not fit before the archive", o.messagesFile);
      host->PrintError(line);
      return ExitFatal;
    }
  }
  // The checksum covers the module with its messages block.
  size_t checksumAt = PeChecksumOffset(module->items, module->count);
  if (checksumAt != 0) {
    uint32_t sum = PeChecksum(module->items, module->count, checksumAt);
    for (int i = 0; i < 4; i++) module->items[checksumAt + i] = static_cast<uint8_t>(sum >> (8 * i));
  }
  return 0;
}

// The NTFS records of an entry just added (-ow, -os): its security
// descriptor ("ACL") and, for a file, one "STM" record per alternate
// stream, named as it is appended to the file name (":name").  What cannot
// be read is a warning; the entry itself stays.
struct StreamList {
  std::vector<std::u16string> names;
};

bool CollectStream(void* context, const WChar* streamName, int64_t) {
  static_cast<StreamList*>(context)->names.push_back(WideOf(streamName));
  return true;
}

void NtfsWarning(ConsoleHost* host, const char* what, const char* shown) {
  char line[4400];
  std::snprintf(line, sizeof line, "zetpack: %s: cannot read its %s", shown, what);
  host->PrintError(line);
  SetErrorCode(ExitWarning);
}

bool AddNtfsRecords(const ZetpackOptions& o, const SourceEntry& e, const char* shown, ArchiveWriter* writer,
                    ConsoleHost* host) {
  const WChar* wide = e.widePath.empty() ? nullptr : W(e.widePath);
  if (o.storeSecurity) {
    std::vector<uint8_t> descriptor(512);
    int length = OsGetFileSecurity(e.path.c_str(), wide, descriptor.data(), static_cast<int>(descriptor.size()));
    if (length > static_cast<int>(descriptor.size())) {
      descriptor.resize(static_cast<size_t>(length));
      length = OsGetFileSecurity(e.path.c_str(), wide, descriptor.data(), length);
    }
    if (length <= 0 || length > static_cast<int>(descriptor.size())) {
      NtfsWarning(host, "security data", shown);
    } else {
      PackService acl;
      acl.name = "ACL";
      acl.data = descriptor.data();
      acl.size = length;
      if (!writer->AddService(acl)) return false;
    }
  }
  if (!o.storeStreams || e.folder || e.link) return true;
  StreamList streams;
  if (!OsListStreams(e.path.c_str(), wide, CollectStream, &streams)) {
    NtfsWarning(host, "streams", shown);
    return true;
  }
  for (const std::u16string& streamName : streams.names) {
    char narrow[MaxNameSize];
    std::u16string fileWide = e.widePath;
    if (fileWide.empty()) {
      WChar converted[MaxNameSize];
      if (!AnsiToWide(e.path.c_str(), converted, MaxNameSize)) converted[0] = 0;
      fileWide = WideOf(converted);
    }
    std::u16string widePath = fileWide + streamName;
    if (!WideToAnsi(W(widePath), narrow, sizeof narrow)) narrow[0] = 0;
    DiskFile stream;
    std::vector<uint8_t> content;
    bool read = stream.Open(narrow, W(widePath));
    for (uint8_t chunk[65536]; read;) {
      int32_t got = stream.Read(chunk, sizeof chunk);
      if (got < 0 || content.size() + static_cast<size_t>(got > 0 ? got : 0) > kServiceDataMemoryLimit) read = false;
      else if (got == 0) break;
      else content.insert(content.end(), chunk, chunk + got);
    }
    if (!read) {
      NtfsWarning(host, "stream", shown);
      continue;
    }
    std::vector<uint8_t> nameBytes;
    for (char16_t unit : streamName) {
      nameBytes.push_back(static_cast<uint8_t>(unit & 0xFF));
      nameBytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    PackService stm;
    stm.name = "STM";
    stm.serviceData = nameBytes.data();
    stm.serviceDataSize = static_cast<int>(nameBytes.size());
    stm.data = content.data();
    stm.size = static_cast<int64_t>(content.size());
    if (!writer->AddService(stm)) return false;
  }
  return true;
}

}  // namespace

int RunAdd(const ZetpackOptions& o, ConsoleHost* host) {
  char line[4200];
  // What is there now decides everything else: nothing is read or written
  // before a file that is not an archive has been refused.  Volumes are
  // always new: the output store refuses every volume name that exists.
  ExistingArchive old;
  TargetKind kind = kTargetAbsent;
  int code = o.volumeSize > 0 ? 0 : old.Open(o.archive, o.password, host, &kind);
  if (code != 0) return code;

  Collector collector(host, o.sfxModule != nullptr);
  std::string dropped;
  for (size_t i = 0; i < o.paths.size(); i++) {
    const char* folder = i < o.pathFolders.size() ? o.pathFolders[i] : nullptr;
    code = CollectArgument(&collector, folder, o.paths[i], o.dereference, host, &dropped);
    if (code != 0) return code;
  }
  if (!dropped.empty()) {
    std::snprintf(line, sizeof line,
                  "zetpack: stored names are relative: leading '/', drive and '..' parts are dropped (as in %s)",
                  dropped.c_str());
    host->PrintError(line);
  }
  char archiveNarrow[MaxNameSize];
  WChar archiveWide[MaxNameSize];
  if (!ArgumentToNames(o.archive, archiveNarrow, archiveWide)) {
    std::snprintf(line, sizeof line, "zetpack: the archive name %s is too long", o.archive);
    host->PrintError(line);
    return ExitCreate;
  }
  SkipOwnOutput(&collector.entries, archiveNarrow, archiveWide[0] ? archiveWide : nullptr, host);
  if (!RefuseDuplicateNames(&collector.entries, host)) return ExitFatal;
  if (o.encryptHeaders && o.sfxModule != nullptr)
    host->PrintError(
        "zetpack: warning: -hp with --sfx encrypts the installer script with the headers: the installer asks for "
        "the password before anything else, and its title, texts, license and destination stay hidden until the "
        "password is typed");

  // A file that cannot be read (held open by another program without
  // sharing, say) leaves the entry it would replace as it is: it is tried
  // before anything is dropped.
  {
    std::set<std::u16string> stored;
    for (const StoredEntry& s : old.entries) stored.insert(s.name);
    std::vector<SourceEntry> readable;
    for (SourceEntry& e : collector.entries) {
      if (!e.folder && !e.link && stored.count(e.name) > 0) {
        BreakableInput probe;
        if (!probe.Open(e.path.c_str(), e.widePath.empty() ? nullptr : W(e.widePath))) {
          uint32_t error = OsGetLastError();
          char path[4096];
          ShowPath(e, path, sizeof path);
          std::snprintf(line, sizeof line, "zetpack: cannot open %s: %s; its stored entry is kept", path,
                        SystemReason(error));
          host->PrintError(line);
          SetErrorCode(ExitWarning);
          continue;
        }
      }
      readable.push_back(std::move(e));
    }
    collector.entries.swap(readable);
  }

  // Entries of the same name are replaced: the old ones are left out and
  // the new ones written after the entries that stay.
  std::vector<bool> drop(old.entries.size(), false);
  std::set<std::u16string> adding, replacing;
  for (const SourceEntry& e : collector.entries) adding.insert(e.name);
  for (size_t i = 0; i < old.entries.size(); i++) {
    drop[i] = adding.count(old.entries[i].name) > 0;
    if (drop[i]) replacing.insert(old.entries[i].name);
  }
  if (!old.KeepsSolidChains(drop, host)) return ExitFatal;
  {
    std::vector<StoredEntry> kept;
    for (size_t i = 0; i < old.entries.size(); i++)
      if (!drop[i]) {
        StoredEntry entry;
        entry.name = old.entries[i].name;
        entry.folder = old.entries[i].folder;
        kept.push_back(entry);
      }
    WarnWindowsNameClashes(collector.entries, kept, host);
  }

  PackOptions po;
  po.method = o.level == 0 ? kPackMethodKindStore : o.method;
  po.level = o.level;
  po.ppmOrder = o.ppmOrder;
  po.ppmMegabytes = o.ppmMegabytes;
  po.threads = o.threads > 0 ? o.threads : std::min(OsProcessorCount(), kPackMaxThreads);
  po.solid = o.solid || old.solid;
  po.filters = o.filters;
  po.unpackVersion = o.unpackVersion;
  // A password typed at the prompt for the old headers serves the new ones.
  std::memcpy(po.password, o.password[0] != 0 ? o.password : old.options.password, sizeof po.password);
  po.encryptHeaders = o.encryptHeaders || old.encryptedHeaders;
  po.volumeSize = o.volumeSize;
  po.numberedVolumes = o.numbered;
  po.nameEncoding = o.nameEncoding;
  for (const SourceEntry& e : collector.entries)
    if (!e.folder) po.progressTotal += static_cast<int64_t>(e.size);
  po.progressTotal += old.KeptBytes(drop);

  GrowableArray<uint8_t> module;
  code = PrepareModule(o, &old, kind, &module, host);
  if (code != 0) return code;
  po.module = module.items;
  po.moduleSize = module.count;
  GrowableArray<uint8_t> commentRaw, comment;
  bool commentUtf16 = false;
  if (o.commentFile != nullptr) {
    if (!ReadWholeFile(o.commentFile, &commentRaw)) {
      ReportSystemError(host, "open", o.commentFile);
      return ExitOpen;
    }
    // An installer's script is checked against what the archive will hold
    // before anything is written.
    if (module.count > 0) {
      std::vector<std::u16string> names;
      for (const SourceEntry& e : collector.entries) names.push_back(e.name);
      for (size_t i = 0; i < old.entries.size(); i++)
        if (!drop[i]) names.push_back(old.entries[i].name);
      if (CheckShippedScript(o.commentFile, commentRaw.items, commentRaw.count, &names, o.strictScript, host) > 0 &&
          o.strictScript) {
        host->PrintError("zetpack: the installer script has problems (--strict); nothing was written");
        return ExitFatal;
      }
    }
    PrepareComment(&commentRaw, &commentUtf16, &comment);
    // Readers hold the comment in memory and refuse a larger one.
    if (comment.count > kServiceDataMemoryLimit) {
      char line[2200];
      std::snprintf(line, sizeof line, "The comment in %s is too large (at most %u MiB once stored)", o.commentFile,
                    kServiceDataMemoryLimit >> 20);
      host->PrintError(line);
      return ExitFatal;
    }
  }

  NewArchive out(po, kind != kTargetAbsent);
  ArchiveWriter& writer = out.writer;
  code = out.Create(o.archive, host);
  if (code != 0) return code;
  bool ok = true;
  if (o.commentFile != nullptr) ok = writer.AddComment(comment.items, comment.count, commentUtf16);
  if (ok && !old.CopyKept(&writer, drop, o.commentFile == nullptr)) return out.Failed(o.archive, old.problem, host);
  int files = 0, folders = 0;
  for (const SourceEntry& e : collector.entries) {
    if (!ok) break;
    if (breakRequested) {
      ok = false;
      break;
    }
    char shown[4096];
    WideToConsole(W(e.name), shown, sizeof shown);
    PackEntry pe;
    pe.name = W(e.name);
    pe.folder = e.folder;
    pe.size = static_cast<int64_t>(e.size);
    // Where the system has modes, they are stored with the Unix host code
    // (an installer's module knows only plain attributes).
    bool unixEntry = o.sfxModule == nullptr && e.mode != 0;
    pe.hostCode = unixEntry ? kPackHostUnix : -1;
    pe.attributes = unixEntry ? e.mode : StoredAttributes(e.attributes, e.folder);
    pe.times.modified = ToPackTime(e.modified);
    if (e.folder) {
      ok = writer.AddFolder(pe);
      if (ok && (o.storeSecurity || o.storeStreams)) ok = AddNtfsRecords(o, e, shown, &writer, host);
      folders++;
      continue;
    }
    BreakableInput input;
    PackMemoryInput linkInput(e.linkTarget.data(), static_cast<int64_t>(e.linkTarget.size()));
    if (!e.link && !input.Open(e.path.c_str(), e.widePath.empty() ? nullptr : W(e.widePath))) {
      char path[4096];
      ShowPath(e, path, sizeof path);
      ReportSystemError(host, "open", path);
      SetErrorCode(ExitWarning);
      continue;
    }
    std::snprintf(line, sizeof line, "%s %s", replacing.count(e.name) > 0 ? "Replacing" : "Adding", shown);
    host->Note(line);
    int warningsBefore = writer.Warnings();
    ok = writer.AddFile(pe, e.link ? static_cast<PackInput*>(&linkInput) : &input);
    if (ok && (o.storeSecurity || o.storeStreams)) ok = AddNtfsRecords(o, e, shown, &writer, host);
    if (ok && writer.Warnings() != warningsBefore) {
      char warning[5200];
      std::snprintf(warning, sizeof warning, "zetpack: %s: %s", shown, writer.WarningText());
      host->PrintError(warning);
      SetErrorCode(ExitWarning);
    }
    if (!ok && !breakRequested && writer.ReadFailed()) {
      char path[4096], reason[4300];
      ShowPath(e, path, sizeof path);
      std::snprintf(reason, sizeof reason, "read error in %s", path);
      return out.Failed(o.archive, reason, host);
    }
    files++;
  }
  if (!ok) return out.Failed(o.archive, nullptr, host);
  code = out.Finish(o.archive, &old, host);
  if (code != 0) return code;
  int kept = 0;
  for (bool d : drop)
    if (!d) kept++;
  std::snprintf(line, sizeof line, "Done: %d file%s, %d folder%s, %d volume%s", files, files == 1 ? "" : "s",
                folders, folders == 1 ? "" : "s", writer.VolumeCount(), writer.VolumeCount() == 1 ? "" : "s");
  if (kind == kTargetArchive) {
    size_t n = std::strlen(line);
    std::snprintf(line + n, sizeof line - n, "; %d entr%s kept", kept, kept == 1 ? "y" : "ies");
  }
  host->Note(line);
  return GetErrorCode();
}
