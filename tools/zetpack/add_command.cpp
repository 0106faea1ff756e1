// zetpack a: collects the named files and folders (folders recursively, names
// stored relative to the folder given), then writes them with ArchiveWriter.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/code_page.h"
#include "base/disk_file.h"
#include "base/error_state.h"
#include "base/memory.h"
#include "base/paths.h"
#include "pack/archive_writer.h"
#include "pack/pack_format.h"
#include "tools/zetpack/commands.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"

namespace {

struct SourceEntry {
  std::string path;          // narrow (ANSI) path on disk
  std::u16string widePath;   // wide path on disk (may be empty)
  std::u16string name;       // name inside the archive
  bool folder = false;
  uint64_t size = 0;
  uint32_t attributes = 0;
  uint64_t modified = 0;     // FILETIME, UTC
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
  explicit Collector(ConsoleHost* host) : host(host) {}
  std::vector<SourceEntry> entries;
  int skipped = 0;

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
      if (c.folder) {
        Walk(c.path, c.widePath, c.name, depth + 1);
        entries.push_back(c);
      } else {
        entries.push_back(c);
      }
    }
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

// The volumes of the archive being written, removed when a fatal error
// (a write failure the console does not retry) ends the process.
ArchiveWriter* runningWriter = nullptr;
void DiscardRunningArchive() {
  if (runningWriter != nullptr) runningWriter->Discard();
}

}  // namespace

int RunAdd(const ZetpackOptions& o, ConsoleHost* host) {
  Collector collector(host);
  for (const char* arg : o.paths) {
    char narrow[MaxNameSize];
    WChar wide[MaxNameSize];
    // The argument as typed is already console text.
    const char* shown = arg;
    char line[4200];
    if (!ArgumentToNames(arg, narrow, wide)) {
      std::snprintf(line, sizeof line, "Cannot open %s", shown);
      host->PrintError(line);
      return ExitOpen;
    }
    // A trailing separator names the same folder.
    // (A root such as "/" or "C:\\" keeps its separator.)
    size_t n = std::strlen(narrow);
    while (n > 1 && IsSeparator(narrow[n - 1]) && narrow[n - 2] != ':') narrow[--n] = 0;
    std::u16string widePath = WideOf(wide);
    while (widePath.size() > 1 && (widePath.back() == u'/' || widePath.back() == u'\\') &&
           widePath[widePath.size() - 2] != u':')
      widePath.pop_back();
    uint32_t attributes = OsGetFileAttributes(narrow, widePath.empty() ? nullptr : W(widePath));
    if (attributes == OsInvalidAttributes) {
      std::snprintf(line, sizeof line, "Cannot open %s", shown);
      host->PrintError(line);
      return ExitOpen;
    }
    if (attributes & OsAttrDirectory) {
      collector.Walk(narrow, widePath, u"", 0);
      continue;
    }
    OsFindData data;
    OsFindHandle find = OsFindFirst(narrow, widePath.empty() ? nullptr : W(widePath), &data);
    if (find == OsInvalidFind) {
      std::snprintf(line, sizeof line, "Cannot open %s", shown);
      host->PrintError(line);
      return ExitOpen;
    }
    OsFindClose(find);
    SourceEntry e;
    e.path = narrow;
    e.widePath = widePath;
    e.name = WideOf(data.wideName[0] ? data.wideName : FindNamePartW(wide));
    e.size = data.size;
    e.attributes = data.attributes;
    e.modified = data.modified;
    collector.entries.push_back(e);
  }

  PackOptions po;
  po.method = o.level == 0 ? kPackMethodKindStore : o.method;
  po.level = o.level;
  po.ppmOrder = o.ppmOrder;
  po.ppmMegabytes = o.ppmMegabytes;
  po.threads = o.threads > 0 ? o.threads : std::min(OsProcessorCount(), kPackMaxThreads);
  po.solid = o.solid;
  po.filters = o.filters;
  po.unpackVersion = o.unpackVersion;
  std::memcpy(po.password, o.password, sizeof po.password);
  po.encryptHeaders = o.encryptHeaders;
  po.volumeSize = o.volumeSize;
  po.numberedVolumes = o.numbered;
  po.nameEncoding = o.nameEncoding;
  for (const SourceEntry& e : collector.entries)
    if (!e.folder) po.progressTotal += static_cast<int64_t>(e.size);

  GrowableArray<uint8_t> module;
  if (o.sfxModule != nullptr) {
    char line[2200];
    if (!ReadWholeFile(o.sfxModule, &module)) {
      std::snprintf(line, sizeof line, "Cannot open %s", o.sfxModule);
      host->PrintError(line);
      return ExitOpen;
    }
    if (module.count > kPackMaxModuleSize) {
      std::snprintf(line, sizeof line, "The module %s is larger than %d bytes", o.sfxModule,
                    static_cast<int>(kPackMaxModuleSize));
      host->PrintError(line);
      return ExitFatal;
    }
    // The module's own bytes must not hold an archive marker, or the
    // installer would find that instead of its archive.
    if (ContainsMarker(module.items, module.count)) {
      std::snprintf(line, sizeof line, "The module %s contains an archive marker", o.sfxModule);
      host->PrintError(line);
      return ExitFatal;
    }
    // The messages block follows the module: it starts with its marker line
    // and ends with a 0 byte, so the archive's bytes are never read as text.
    if (o.messagesFile != nullptr) {
      GrowableArray<uint8_t> messages;
      if (!ReadWholeFile(o.messagesFile, &messages)) {
        std::snprintf(line, sizeof line, "Cannot open %s", o.messagesFile);
        host->PrintError(line);
        return ExitOpen;
      }
      static const char kBlockStart[] = "***messages***\r\n";
      uint32_t start = module.count;
      bool hasStart = messages.count >= 13 && std::memcmp(messages.items, kBlockStart, 13) == 0;
      uint32_t extra = (hasStart ? 0 : sizeof(kBlockStart) - 1) + messages.count + 1;
      module.SetCount(start + extra);
      uint8_t* out = module.items + start;
      if (!hasStart) {
        std::memcpy(out, kBlockStart, sizeof(kBlockStart) - 1);
        out += sizeof(kBlockStart) - 1;
      }
      if (messages.count > 0) std::memcpy(out, messages.items, messages.count);
      out[messages.count] = 0;
      if (module.count > kPackMaxModuleSize || ContainsMarker(module.items + start, extra)) {
        std::snprintf(line, sizeof line, "The messages of %s do not fit before the archive", o.messagesFile);
        host->PrintError(line);
        return ExitFatal;
      }
    }
    po.module = module.items;
    po.moduleSize = module.count;
  }
  GrowableArray<uint8_t> commentRaw, comment;
  bool commentUtf16 = false;
  if (o.commentFile != nullptr) {
    if (!ReadWholeFile(o.commentFile, &commentRaw)) {
      char line[2200];
      std::snprintf(line, sizeof line, "Cannot open %s", o.commentFile);
      host->PrintError(line);
      return ExitOpen;
    }
    PrepareComment(&commentRaw, &commentUtf16, &comment);
  }

  char archiveNarrow[MaxNameSize];
  WChar archiveWide[MaxNameSize];
  if (!ArgumentToNames(o.archive, archiveNarrow, archiveWide)) {
    host->PrintError("The archive name is too long");
    return ExitCreate;
  }
  PackFileStore store;
  ArchiveWriter writer(po, &store);
  runningWriter = &writer;
  host->fatalCleanup = DiscardRunningArchive;
  struct Unhook {
    ConsoleHost* host;
    ~Unhook() {
      host->fatalCleanup = nullptr;
      runningWriter = nullptr;
    }
  } unhook{host};
  char line[4200];
  if (!writer.Create(archiveNarrow, archiveWide[0] ? archiveWide : nullptr)) {
    std::snprintf(line, sizeof line, "Cannot create %s: %s", o.archive, writer.Error());
    host->PrintError(line);
    writer.Discard();
    return ExitCreate;
  }
  // The archive's own volumes are never added to it.
  char archiveFull[MaxNameSize];
  GetFullPath(archiveNarrow, archiveFull);
  bool ok = true;
  if (comment.count > 0 || o.commentFile != nullptr) ok = writer.AddComment(comment.items, comment.count, commentUtf16);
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
    pe.attributes = StoredAttributes(e.attributes, e.folder);
    pe.times.modified = ToPackTime(e.modified);
    if (e.folder) {
      ok = writer.AddFolder(pe);
      folders++;
      continue;
    }
    char full[MaxNameSize];
    GetFullPath(e.path.c_str(), full);
    if (std::strcmp(full, archiveFull) == 0) continue;
    BreakableInput input;
    if (!input.Open(e.path.c_str(), e.widePath.empty() ? nullptr : W(e.widePath))) {
      collector.Warn("Cannot open", e.path, e.widePath);
      continue;
    }
    std::snprintf(line, sizeof line, "Adding %s", shown);
    host->Print(line);
    int warningsBefore = writer.Warnings();
    ok = writer.AddFile(pe, &input);
    if (ok && writer.Warnings() != warningsBefore) {
      std::snprintf(line, sizeof line, "%s: %s", shown, writer.WarningText());
      host->PrintError(line);
      SetErrorCode(ExitWarning);
    }
    if (!ok && !breakRequested && writer.ReadFailed()) {
      std::snprintf(line, sizeof line, "Read error in the file %s", shown);
      host->PrintError(line);
      writer.Discard();
      host->EndProgress();
      return ExitFatal;
    }
    files++;
  }
  if (ok) ok = writer.Finish();
  host->EndProgress();
  if (!ok) {
    if (breakRequested) {
      writer.Discard();
      host->PrintError("User break");
      return ExitUserBreak;
    }
    std::snprintf(line, sizeof line, "Cannot create %s: %s", o.archive, writer.Error());
    host->PrintError(line);
    writer.Discard();
    return ExitCreate;
  }
  std::snprintf(line, sizeof line, "Done: %d file%s, %d folder%s, %d volume%s", files, files == 1 ? "" : "s",
                folders, folders == 1 ? "" : "s", writer.VolumeCount(), writer.VolumeCount() == 1 ? "" : "s");
  host->Print(line);
  return GetErrorCode();
}
