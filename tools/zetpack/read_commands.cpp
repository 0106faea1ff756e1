// zetpack l, t and x: the reader's Archive for listing, its Extractor for
// testing and extracting.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/extract_options.h"
#include "base/code_page.h"
#include "base/disk_file.h"
#include "base/error_state.h"
#include "base/paths.h"
#include "base/strings.h"
#include "extract/extractor.h"
#include "tools/zetpack/commands.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"

namespace {

// A record's name for the console: the Unicode name when there is one,
// else the stored OEM name.
void ShownName(const FileHeader& rec, char* out, int size) {
  if (rec.wideName[0] != 0) {
    WideToConsole(rec.wideName, out, size);
    return;
  }
#if ZET_WINDOWS
  ConvertOemToAnsi(rec.name, out);
#else
  WChar wide[MaxNameSize];
  if (!OemToWide(rec.name, wide, MaxNameSize)) wide[0] = 0;
  WideToConsole(wide, out, size);
#endif
}

struct Listed {
  std::string name;
  bool folder;
  int64_t size;
  int64_t packed;
  ArchiveTime time;
  uint32_t attributes;
  uint8_t method;
  uint8_t version;
  uint16_t flags;
  uint8_t host;
};

// The attribute column: DOS-style letters.  A Unix mode shows as what the
// Windows side makes of it (D for a folder, A otherwise), with L for a
// link and R when nobody may write.
void AttributeLetters(const Listed& e, char* out) {
  for (int i = 0; i < 5; i++) out[i] = '.';
  out[5] = 0;
  if (e.host == kUnixHost) {
    uint32_t type = e.attributes & kUnixTypeMask;
    if (e.folder || type == kUnixTypeFolder) out[0] = 'D';
    if (type == kUnixTypeLink) out[0] = 'L';
    if ((e.attributes & 0222) == 0) out[1] = 'R';
    if (!e.folder) out[4] = 'A';
    return;
  }
  if (e.folder || (e.attributes & 0x10)) out[0] = 'D';
  if (e.attributes & 0x01) out[1] = 'R';
  if (e.attributes & 0x02) out[2] = 'H';
  if (e.attributes & 0x04) out[3] = 'S';
  if (e.attributes & 0x20) out[4] = 'A';
}

// Opens and locates the archive; prints the failure and returns its exit
// code, or 0 when the archive is ready.
int OpenArchive(Archive* arc, const char* arg, ConsoleHost* host) {
  char narrow[MaxNameSize];
  WChar wide[MaxNameSize];
  char line[2200];
  if (!ArgumentToNames(arg, narrow, wide) || !arc->Open(narrow, wide[0] ? wide : nullptr)) {
    std::snprintf(line, sizeof line, "Cannot open %s", arg);
    host->PrintError(line);
    return ExitOpen;
  }
  if (!arc->LocateArchive(true)) {
    std::snprintf(line, sizeof line, "%s: the archive is either in unknown format or damaged", arg);
    host->PrintError(line);
    int code = GetErrorCode();
    return code > ExitFatal ? code : ExitFatal;
  }
  return 0;
}

Extractor* runningExtractor = nullptr;

const WChar* RunningWideName() {
  if (runningExtractor == nullptr || runningExtractor->arc == nullptr) return nullptr;
  const FileHeader& rec = runningExtractor->arc->fileRecord;
  return (rec.flags & kFileUnicode) ? rec.wideName : nullptr;
}

}  // namespace

int RunList(const ZetpackOptions& o, ConsoleHost* host) {
  ExtractOptions options;
  std::memcpy(options.password, o.password, sizeof options.password);
  Archive arc(&options);
  int code = OpenArchive(&arc, o.archive, host);
  if (code != 0) return code;
  char line[4600];
  std::snprintf(line, sizeof line, "Archive: %s%s%s%s", o.archive, arc.isVolume ? " (volume)" : "",
                arc.isSolid ? " (solid)" : "", arc.encryptedHeaders ? " (encrypted headers)" : "");
  host->Print(line);
  GrowableArray<uint8_t> comment;
  int codeBefore = GetErrorCode();
  if (GetArchiveComment(&arc, &comment)) {
    host->Print("Comment:");
    // Line by line straight from the buffer: a large comment is not copied.
    const char* text = reinterpret_cast<const char*>(comment.items);
    uint32_t start = 0;
    while (start < comment.count) {
      uint32_t end = start;
      while (end < comment.count && text[end] != '\n') end++;
      std::string piece(text + start, end - start);
      if (!piece.empty() && piece.back() == '\r') piece.pop_back();
      char shown[4200];
      AnsiToConsole(piece.c_str(), shown, sizeof shown);
      host->Print(shown);
      start = end + 1;
    }
  } else if (GetErrorCode() == ExitCrc && codeBefore != ExitCrc) {
    host->PrintError("The archive comment is damaged");
  }
  std::vector<Listed> entries;
  int authenticity = 0;
  for (;;) {
    if (breakRequested) return ExitUserBreak;
    int size = arc.ReadBlock();
    if (size <= 0) break;
    if (arc.currentType == kFileHeaderType) {
      const FileHeader& rec = arc.fileRecord;
      char name[4096];
      ShownName(rec, name, sizeof name);
      if ((rec.flags & kFileSplitBefore) && !entries.empty() && entries.back().name == name) {
        entries.back().packed += rec.packedSize64;
        entries.back().flags = static_cast<uint16_t>(entries.back().flags | (rec.flags & kFileSplitAfter));
        if (!(rec.flags & kFileSplitAfter)) entries.back().flags &= static_cast<uint16_t>(~kFileSplitAfter);
      } else {
        Listed e;
        e.name = name;
        e.folder = rec.IsFolder();
        e.size = rec.unpackedSize64;
        e.packed = rec.packedSize64;
        e.time = rec.modifiedTime;
        e.attributes = rec.attributes;
        e.method = rec.method;
        e.version = rec.unpackVersion;
        e.flags = rec.flags;
        e.host = rec.hostCode;
        entries.push_back(e);
      }
      arc.SkipToNextBlock();
    } else if (arc.currentType == kEndArchiveType) {
      if (!(arc.endHeader.flags & kEndNextVolume)) break;
      if (!SwitchToNextVolume(&arc, nullptr, 'X')) {
        SetErrorCode(ExitWarning);
        break;
      }
      arc.Seek(arc.curBlockPos, DiskFile::SeekBegin);
    } else {
      if (arc.currentType == kAuthenticityType || arc.currentType == kOldAuthenticityType) authenticity++;
      arc.SkipToNextBlock();
    }
  }
  host->Print("        Size       Packed  Modified             Attr   Method  Flags  Name");
  host->Print("------------ ------------  -------------------  -----  ------  -----  ----");
  int64_t totalSize = 0, totalPacked = 0;
  int files = 0, folders = 0;
  for (const Listed& e : entries) {
    char attributes[6];
    AttributeLetters(e, attributes);
    char method[16];
    if (e.folder)
      std::snprintf(method, sizeof method, "-");
    else if (e.method == kMethodStored)
      std::snprintf(method, sizeof method, "store");
    else
      std::snprintf(method, sizeof method, "m%d/%d", e.method - kMethodStored, e.version);
    char flags[6] = {'-', '-', '-', '-', '-', 0};
    if (e.flags & kFileEncrypted) flags[0] = 'E';
    if (e.flags & kFileSolid) flags[1] = 'S';
    if (e.flags & kFileUnicode) flags[2] = 'U';
    if (e.flags & kFileSplitBefore) flags[3] = '<';
    if (e.flags & kFileSplitAfter) flags[4] = '>';
    const ArchiveTime& t = e.time;
    std::snprintf(line, sizeof line, "%12lld %12lld  %04u-%02u-%02u %02u:%02u:%02u  %s  %-6s  %s  %s",
                  static_cast<long long>(e.size), static_cast<long long>(e.packed), t.year, t.month, t.day, t.hour,
                  t.minute, t.second, attributes, method, flags, e.name.c_str());
    host->Print(line);
    if (e.folder) {
      folders++;
    } else {
      files++;
      totalSize += e.size;
    }
    totalPacked += e.packed;
  }
  host->Print("------------ ------------");
  std::snprintf(line, sizeof line, "%12lld %12lld  %d file%s, %d folder%s", static_cast<long long>(totalSize),
                static_cast<long long>(totalPacked), files, files == 1 ? "" : "s", folders, folders == 1 ? "" : "s");
  host->Print(line);
  if (authenticity > 0) host->Print("The archive holds authenticity information.");
  return GetErrorCode();
}

int RunExtract(const ZetpackOptions& o, ConsoleHost* host) {
  ExtractOptions options;
  options.command = o.command == 't' ? 'T' : 'X';
  std::memcpy(options.password, o.password, sizeof options.password);
  host->verb = o.command == 't' ? "Testing" : "Extracting";
  {
    // Check first, for a plain message when the file is not an archive.
    Archive probe(&options);
    int code = OpenArchive(&probe, o.archive, host);
    if (code != 0) return code;
  }
  char narrow[MaxNameSize];
  WChar wide[MaxNameSize];
  ArgumentToNames(o.archive, narrow, wide);
  options.archiveNames.Add(narrow, wide[0] ? wide : nullptr);
  options.fileMasks.Add("*", nullptr);
  if (o.command == 'x' && o.outputFolder != nullptr && o.outputFolder[0] != 0) {
    char folder[MaxNameSize];
    WChar wideFolder[MaxNameSize];
    if (!ArgumentToNames(o.outputFolder, folder, wideFolder) || std::strlen(folder) + 2 >= MaxNameSize) {
      host->PrintError("The output folder name is too long");
      return ExitCreate;
    }
    size_t n = std::strlen(folder);
    if (!IsSeparator(folder[n - 1])) std::strcat(folder, "\\");
    size_t w = 0;
    while (wideFolder[w] != 0) w++;
    if (w > 0 && wideFolder[w - 1] != '\\' && wideFolder[w - 1] != '/' && w + 2 < static_cast<size_t>(MaxNameSize)) {
      wideFolder[w] = '\\';
      wideFolder[w + 1] = 0;
    }
    // The folder itself is made here; entries make their own subfolders.
    char probeName[MaxNameSize];
    WChar probeWide[MaxNameSize];
    StrCopyBounded(probeName, folder, MaxNameSize - 2);
    StrAppendBounded(probeName, "x", MaxNameSize);
    size_t pw = 0;
    for (; wideFolder[pw] != 0 && pw < static_cast<size_t>(MaxNameSize) - 2; pw++) probeWide[pw] = wideFolder[pw];
    probeWide[pw++] = 'x';
    probeWide[pw] = 0;
    CreateParentFolders(probeName, wideFolder[0] ? probeWide : nullptr, true);
    uint32_t attributes = GetAttributesByName(folder, wideFolder[0] ? wideFolder : nullptr);
    if (attributes == OsInvalidAttributes || !IsFolderAttribute(attributes)) {
      char line[2200];
      std::snprintf(line, sizeof line, "Cannot create folder %s", o.outputFolder);
      host->PrintError(line);
      return ExitCreate;
    }
    StrCopyBounded(options.destination, folder, MaxNameSize);
    std::memcpy(options.wideDestination, wideFolder, sizeof options.wideDestination);
  }
  Extractor extractor;
  runningExtractor = &extractor;
  host->currentWideName = RunningWideName;
  extractor.ExtractAll(&options);
  runningExtractor = nullptr;
  host->currentWideName = nullptr;
  host->EndProgress();
  int code = GetErrorCode();
  if (code == 0 && host->declinedReplaces > 0) {
    SetErrorCode(ExitWarning);
    code = ExitWarning;
  }
  char line[200];
  if (o.command == 't')
    std::snprintf(line, sizeof line, code == 0 ? "All OK" : "Errors found (exit code %d)", code);
  else
    std::snprintf(line, sizeof line, code == 0 ? "Done" : "Done with errors (exit code %d)", code);
  if (code == 0)
    host->Print(line);
  else
    host->PrintError(line);
  return code;
}
