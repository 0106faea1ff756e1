// zetpack l, t and x: the reader's Archive for listing, its Extractor for
// testing and extracting, entry by entry, so that the names given on the
// command line select the entries and every way a run can end short (a
// later volume given first, a volume missing or foreign, the archive cut
// at a block boundary) is told apart from a complete one.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/extract_options.h"
#include "base/code_page.h"
#include "base/crc32.h"
#include "base/disk_file.h"
#include "base/error_state.h"
#include "base/paths.h"
#include "base/strings.h"
#include "extract/extractor.h"
#include "tools/zetpack/commands.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"
#include "tools/zetpack/name_selection.h"

namespace {

const int kLine = 4600;

// A record's name in UTF-16: the Unicode name when there is one, else the
// stored (OEM) name.
void WideNameOf(const FileHeader& rec, WChar* out) {
  if (rec.wideName[0] != 0)
    WStrCopyBounded(out, rec.wideName, MaxNameSize);
  else if (!OemToWide(rec.name, out, MaxNameSize))
    out[0] = 0;
}

// Selection looks at the name as stored and as extraction makes it safe.
bool EntrySelected(NameSelection* selection, const FileHeader& rec) {
  if (selection->Everything()) return true;
  WChar wide[MaxNameSize], safe[MaxNameSize];
  WideNameOf(rec, wide);
  StripUnsafePrefixW(wide, safe);
  bool selected = selection->Selects(safe);
  return selection->Selects(wide) || selected;
}

// A command-line argument as messages show it.
void ShowArgument(const char* arg, char* out, int size) { ArgumentToConsole(arg, out, size); }

// The main header's own CRC (the reader reports a mismatch and reads on).
bool MainHeaderIntact(Archive* arc) {
  int size = (arc->mainHeader.flags & kMainComment) != 0 ? kMainHeaderSize : arc->mainHeader.headerSize;
  uint8_t bytes[64];
  if (size < kBlockHeaderSize || size > static_cast<int>(sizeof bytes)) return true;
  SavedPosition saved(arc);
  if (!arc->Seek(arc->archiveStart + kMarkerSize, DiskFile::SeekBegin) || arc->Read(bytes, size) != size) return false;
  uint32_t crc = ~Crc32Update(0xFFFFFFFFu, bytes + 2, static_cast<size_t>(size - 2));
  return (crc & 0xFFFF) == arc->mainHeader.headerCrc;
}

// Opens and locates the archive named on the command line; prints the
// failure and returns its exit code, or 0 when the archive is ready.
int OpenArchive(Archive* arc, const char* arg, ConsoleHost* host) {
  char narrow[MaxNameSize];
  WChar wide[MaxNameSize];
  char shown[4096], line[kLine];
  ShowArgument(arg, shown, sizeof shown);
  if (!ArgumentToNames(arg, narrow, wide)) {
    ZetError(line, sizeof line, 0, "%s: the name is too long", shown);
    host->PrintError(line);
    return ExitOpen;
  }
  if (!arc->Open(narrow, wide[0] ? wide : nullptr)) {
    ZetError(line, sizeof line, OsGetLastError(), "cannot open %s", shown);
    host->PrintError(line);
    return ExitOpen;
  }
  host->archive = arc;
  if (!arc->LocateArchive(true)) {
    if (arc->mainHeader.encryptVersion > kUnpackVersion36)
      ZetError(line, sizeof line, 0, "%s: the archive is encrypted by a newer method (version %d) than zetpack reads",
               shown, arc->mainHeader.encryptVersion);
    else if (IsArchiveMarker(arc->marker))
      ZetError(line, sizeof line, 0, "%s: the archive header is cut short or damaged", shown);
    else
      ZetError(line, sizeof line, 0, "%s: not an archive (no archive marker)", shown);
    host->PrintError(line);
    SetErrorCode(ExitFatal);
    return GetErrorCode();
  }
  // A wrong password for encrypted headers has closed it (and said so).
  if (!arc->IsOpen()) return GetErrorCode() != 0 ? GetErrorCode() : ExitFatal;
  if (!MainHeaderIntact(arc)) SetErrorCode(ExitCrc);
  return 0;
}

// What the blocks of the volume tell of its place in a set: whether its
// first entry continues one from an earlier volume, and the number its end
// block records (-1 for none).  The blocks are read again later: their
// messages wait till then.
int ProbeVolume(Archive* arc, ConsoleHost* host, bool* firstContinues) {
  int32_t code = errorState.exitCode;
  bool damaged = arc->headerDamaged;
  int64_t cur = arc->curBlockPos, next = arc->nextBlockPos;
  int type = arc->currentType;
  bool firstEntry = true;
  int number = -1;
  *firstContinues = false;
  {
    SavedPosition saved(arc);
    host->muted = true;
    while (!breakRequested && arc->ReadBlock() != 0) {
      if (arc->currentType == kFileHeaderType && firstEntry) {
        firstEntry = false;
        *firstContinues = (arc->fileRecord.flags & kFileSplitBefore) != 0;
      }
      if (arc->currentType == kEndArchiveType) {
        if ((arc->endHeader.flags & kEndVolumeNumber) != 0) number = arc->endHeader.volumeNumber;
        break;
      }
      arc->SkipToNextBlock();
    }
    host->muted = false;
  }
  arc->curBlockPos = cur;
  arc->nextBlockPos = next;
  arc->currentType = type;
  arc->headerDamaged = damaged;
  errorState.exitCode = code;
  return number;
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// The name the first volume of the set has, by the naming the set uses:
// the one that exists among those it may have (an installer's first
// volume ends in .exe), else the plain one.
std::string FirstVolumeName(const char* arg, bool numbered) {
  std::string name(arg);
  size_t namePart = name.find_last_of("/\\");
  namePart = namePart == std::string::npos ? 0 : namePart + 1;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < namePart) dot = name.size();
  std::string base = name.substr(0, dot);
  if (numbered) {
    // The part number: the last group of digits before the extension.
    size_t end = base.size();
    while (end > namePart && !IsDigitChar(base[end - 1])) end--;
    size_t start = end;
    while (start > namePart && IsDigitChar(base[start - 1])) start--;
    if (end > start) {
      std::string one = base[start] == '0' ? std::string(end - start - 1, '0') + "1" : "1";
      base = base.substr(0, start) + one + base.substr(end);
    }
  }
  std::vector<std::string> candidates = {base + ".zet", base + ".exe", base + ".sfx"};
  if (!numbered) candidates.push_back(base);
  for (const std::string& c : candidates) {
    char narrow[MaxNameSize];
    WChar wide[MaxNameSize];
    if (ArgumentToNames(c.c_str(), narrow, wide) && FileExists(narrow, wide[0] ? wide : nullptr)) return c;
  }
  return candidates[0];
}

// Reading must start at the first volume: from a later one the entries
// that began earlier would be lost without a word.
int RefuseLaterVolume(Archive* arc, const char* arg, ConsoleHost* host) {
  if (!arc->isVolume || (arc->mainHeader.flags & kMainFirstVolume) != 0) return 0;
  // The end block's number, found from the end of the file when the
  // headers are plain; else (and to see a continued first entry) from the
  // volume's blocks.
  int number = VolumeNumberAtEnd(arc);
  if (number == 0) return 0;
  bool firstContinues = false;
  if (number < 0) number = ProbeVolume(arc, host, &firstContinues);
  if (number <= 0 && !firstContinues) return 0;
  char shown[4096], first[4096], line[kLine];
  ShowArgument(arg, shown, sizeof shown);
  std::string firstName = FirstVolumeName(arg, (arc->mainHeader.flags & kMainNumbering) != 0);
  ShowArgument(firstName.c_str(), first, sizeof first);
  ZetError(line, sizeof line, 0, "%s is not the first volume of its set; start with %s", shown, first);
  host->PrintError(line);
  SetErrorCode(ExitFatal);
  return ExitFatal;
}

// The CRC of the volume's archive bytes in front of its end block, when
// the end block records one.  Only the listing needs it: it reads no data.
void CheckVolumeData(Archive* arc, ConsoleHost* host) {
  if ((arc->endHeader.flags & kEndDataCrc) == 0) return;
  uint32_t crc = 0xFFFFFFFFu;
  {
    SavedPosition saved(arc);
    static uint8_t buffer[65536];
    arc->Seek(arc->archiveStart, DiskFile::SeekBegin);
    for (int64_t left = arc->curBlockPos - arc->archiveStart; left > 0;) {
      int32_t want = left < static_cast<int64_t>(sizeof buffer) ? static_cast<int32_t>(left) : sizeof buffer;
      int32_t got = arc->Read(buffer, want);
      if (got <= 0) break;
      crc = Crc32Update(crc, buffer, static_cast<size_t>(got));
      left -= got;
    }
  }
  if (~crc == arc->endHeader.archiveDataCrc) return;
  char shown[4096], line[kLine];
  host->ShowArchiveName(shown, sizeof shown);
  ZetError(line, sizeof line, 0, "%s: the archive data do not match their CRC: the archive is damaged", shown);
  host->PrintError(line);
  SetErrorCode(ExitCrc);
}

// Reading stopped where a block should have been, without a message: the
// file ends at a block boundary, where the writer always puts an end block.
void ReportMissingEnd(ConsoleHost* host) {
  char shown[4096], line[kLine];
  host->ShowArchiveName(shown, sizeof shown);
  ZetError(line, sizeof line, 0, "%s: the archive has no end block: it is cut short, entries may be missing", shown);
  host->PrintError(line);
  SetErrorCode(ExitWarning);
}

// Each name or mask that selected nothing is a warning.
void ReportUnused(const NameSelection& selection, ConsoleHost* host) {
  for (const char* a : selection.Unused()) {
    char shown[4096], line[kLine];
    ShowArgument(a, shown, sizeof shown);
    ZetError(line, sizeof line, 0, "%s: not found in the archive", shown);
    host->PrintError(line);
    SetErrorCode(ExitWarning);
  }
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
  std::vector<std::string> records;  // the entry's NTFS records, as listed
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

// value in decimal, right-aligned in width characters filled with pad
// (as "%*lld" and "%0*u" print it; '0' only for values that are not
// negative); returns the end.
char* PutDecimal(char* out, int64_t value, int width, char pad) {
  char digits[24];
  int n = 0;
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) digits[n++] = '-';
  for (int i = n; i < width; i++) *out++ = pad;
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* PutText(char* out, const char* text) {
  while (*text != 0) *out++ = *text++;
  return out;
}

void PrintListing(const std::vector<Listed>& entries, ConsoleHost* host) {
  char line[kLine];
  if (host->quiet) {
    for (const Listed& e : entries) host->Print(e.name.c_str());
    return;
  }
  host->Print("        Size       Packed  Modified             Attr   Method  Flags  Name");
  host->Print("------------ ------------  -------------------  -----  ------  -----  ----");
  int64_t totalSize = 0, totalPacked = 0;
  int files = 0, folders = 0;
  for (const Listed& e : entries) {
    // The line is put together by hand: with a hundred thousand entries a
    // formatted print per line was half of the listing's time.  It reads
    // "%12lld %12lld  %04u-%02u-%02u %02u:%02u:%02u  %s  %-6s  %s  %s".
    char attributes[6];
    AttributeLetters(e, attributes);
    char method[16];
    char* m = method;
    if (e.folder) {
      *m++ = '-';
    } else if (e.method == kMethodStored) {
      m = PutText(m, "store");
    } else {
      *m++ = 'm';
      m = PutDecimal(m, e.method - kMethodStored, 0, ' ');
      *m++ = '/';
      m = PutDecimal(m, e.version, 0, ' ');
    }
    *m = 0;
    char flags[6] = {'-', '-', '-', '-', '-', 0};
    if (e.flags & kFileEncrypted) flags[0] = 'E';
    if (e.flags & kFileSolid) flags[1] = 'S';
    if (e.flags & kFileUnicode) flags[2] = 'U';
    if (e.flags & kFileSplitBefore) flags[3] = '<';
    if (e.flags & kFileSplitAfter) flags[4] = '>';
    const ArchiveTime& t = e.time;
    char* p = line;
    p = PutDecimal(p, e.size, 12, ' ');
    *p++ = ' ';
    p = PutDecimal(p, e.packed, 12, ' ');
    p = PutText(p, "  ");
    p = PutDecimal(p, t.year, 4, '0');
    *p++ = '-';
    p = PutDecimal(p, t.month, 2, '0');
    *p++ = '-';
    p = PutDecimal(p, t.day, 2, '0');
    *p++ = ' ';
    p = PutDecimal(p, t.hour, 2, '0');
    *p++ = ':';
    p = PutDecimal(p, t.minute, 2, '0');
    *p++ = ':';
    p = PutDecimal(p, t.second, 2, '0');
    p = PutText(p, "  ");
    p = PutText(p, attributes);
    p = PutText(p, "  ");
    p = PutText(p, method);
    for (ptrdiff_t n = m - method; n < 6; n++) *p++ = ' ';
    p = PutText(p, "  ");
    p = PutText(p, flags);
    p = PutText(p, "  ");
    // The rest of the line holds the name (a shown name is shorter than
    // 4096 bytes); a longer one would be cut, as a formatted print cuts it.
    size_t room = sizeof line - 1 - static_cast<size_t>(p - line);
    size_t length = e.name.size() < room ? e.name.size() : room;
    std::memcpy(p, e.name.data(), length);
    p[length] = 0;
    host->Print(line);
    for (const std::string& record : e.records) host->Print(record.c_str());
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
}

void PrintComment(Archive* arc, ConsoleHost* host) {
  GrowableArray<uint8_t> comment;
  int codeBefore = GetErrorCode();
  if (!GetArchiveComment(arc, &comment)) {
    if (GetErrorCode() == ExitCrc && codeBefore != ExitCrc) {
      char shown[4096], line[kLine];
      host->ShowArchiveName(shown, sizeof shown);
      ZetError(line, sizeof line, 0, "%s: The archive comment is damaged", shown);
      host->PrintError(line);
    }
    return;
  }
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
    CommentLineToConsole(piece.c_str(), shown, sizeof shown);
    host->Print(shown);
    start = end + 1;
  }
}

Extractor* runningExtractor = nullptr;

const WChar* RunningWideName() {
  if (runningExtractor == nullptr || runningExtractor->arc == nullptr) return nullptr;
  if (runningExtractor->notifiedWideName != nullptr) return runningExtractor->notifiedWideName;
  const FileHeader& rec = runningExtractor->arc->fileRecord;
  return (rec.flags & kFileUnicode) ? rec.wideName : nullptr;
}

bool RunningEntryProgress(int64_t* done, int64_t* size) {
  if (runningExtractor == nullptr || runningExtractor->arc == nullptr) return false;
  if (runningExtractor->entryIsLink) return false;
  *done = static_cast<int64_t>(runningExtractor->totalUnpackedWritten);
  *size = runningExtractor->arc->fileRecord.unpackedSize64;
  return true;
}

// The output folder of x, made here (entries make their own subfolders);
// 0 or the exit code after the message.
int PrepareOutputFolder(const char* arg, ExtractOptions* options, ConsoleHost* host) {
  char folder[MaxNameSize];
  WChar wideFolder[MaxNameSize];
  char shown[4096], line[kLine];
  ShowArgument(arg, shown, sizeof shown);
  if (!ArgumentToNames(arg, folder, wideFolder) || std::strlen(folder) + 2 >= MaxNameSize) {
    ZetError(line, sizeof line, 0, "%s: the folder name is too long", shown);
    host->PrintError(line);
    return ExitCreate;
  }
  // A file in the way, by its name as given.
  uint32_t given = GetAttributesByName(folder, wideFolder[0] ? wideFolder : nullptr);
  if (given != OsInvalidAttributes && !IsFolderAttribute(given)) {
    ZetError(line, sizeof line, 0, "cannot create the folder %s: a file of that name is in the way", shown);
    host->PrintError(line);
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
  char probeName[MaxNameSize];
  WChar probeWide[MaxNameSize];
  StrCopyBounded(probeName, folder, MaxNameSize - 2);
  StrAppendBounded(probeName, "x", MaxNameSize);
  size_t pw = 0;
  for (; wideFolder[pw] != 0 && pw < static_cast<size_t>(MaxNameSize) - 2; pw++) probeWide[pw] = wideFolder[pw];
  probeWide[pw++] = 'x';
  probeWide[pw] = 0;
  OsSetLastError(0);
  CreateParentFolders(probeName, wideFolder[0] ? probeWide : nullptr, true);
  uint32_t createError = OsGetLastError();
  uint32_t attributes = GetAttributesByName(folder, wideFolder[0] ? wideFolder : nullptr);
  if (attributes == OsInvalidAttributes || !IsFolderAttribute(attributes)) {
    ZetError(line, sizeof line, createError, "cannot create the folder %s", shown);
    host->PrintError(line);
    return ExitCreate;
  }
  StrCopyBounded(options->destination, folder, MaxNameSize);
  std::memcpy(options->wideDestination, wideFolder, sizeof options->wideDestination);
  return 0;
}

}  // namespace

int RunList(const ZetpackOptions& o, ConsoleHost* host) {
  ExtractOptions options;
  std::memcpy(options.password, o.password, sizeof options.password);
  Archive arc(&options);
  host->volumeLines = false;
  int code = OpenArchive(&arc, o.archive, host);
  if (code == 0) code = RefuseLaterVolume(&arc, o.archive, host);
  if (code != 0) return code;
  // The headers lie close together when the entries are small: reading
  // them through a buffer saves two system calls or more per entry.
  arc.SetReadAhead(64 << 10);
  NameSelection selection(o.paths);
  char line[kLine], shown[4096];
  if (!host->quiet) {
    ShowArgument(o.archive, shown, sizeof shown);
    std::snprintf(line, sizeof line, "Archive: %s%s%s%s", shown, arc.isVolume ? " (volume)" : "",
                  arc.isSolid ? " (solid)" : "", arc.encryptedHeaders ? " (encrypted headers)" : "");
    host->Print(line);
    PrintComment(&arc, host);
  }
  std::vector<Listed> entries;
  // Whether the last part listed was selected: the parts continuing it
  // in the next volume go with it.
  bool lastSelected = false;
  int authenticity = 0;
  for (;;) {
    if (breakRequested) return ExitUserBreak;
    int errorsBefore = host->errorLines;
    int size = arc.ReadBlock();
    if (size <= 0) {
      if (arc.IsOpen() && host->errorLines == errorsBefore) ReportMissingEnd(host);
      break;
    }
    if (arc.currentType == kFileHeaderType) {
      const FileHeader& rec = arc.fileRecord;
      WChar wide[MaxNameSize];
      WideNameOf(rec, wide);
      char name[4096];
      EntryNameToConsole(wide, name, sizeof name);
      if ((rec.flags & kFileSplitBefore) && !entries.empty() && entries.back().name == name && lastSelected) {
        entries.back().packed += rec.packedSize64;
        entries.back().flags = static_cast<uint16_t>(entries.back().flags | (rec.flags & kFileSplitAfter));
        if (!(rec.flags & kFileSplitAfter)) entries.back().flags &= static_cast<uint16_t>(~kFileSplitAfter);
      } else if ((lastSelected = EntrySelected(&selection, rec))) {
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
      CheckVolumeData(&arc, host);
      if (!(arc.endHeader.flags & kEndNextVolume)) break;
      if (!SwitchToNextVolume(&arc, nullptr, 'X')) break;
      arc.Seek(arc.curBlockPos, DiskFile::SeekBegin);
    } else if (arc.currentType == kServiceHeaderType && lastSelected && !entries.empty() &&
               (StrEqual(arc.serviceRecord.name, "ACL") == 0 || StrEqual(arc.serviceRecord.name, "STM") == 0)) {
      // NTFS security data and streams, under the entry they belong to.
      const FileHeader& rec = arc.serviceRecord;
      char record[4400];
      if (rec.name[0] == 'A') {
        std::snprintf(record, sizeof record, "%40s NTFS security data, %u bytes%s", "+", rec.unpackedSize,
                      rec.flags & kFileEncrypted ? ", encrypted" : "");
      } else {
        WChar streamName[MaxNameSize];
        size_t units = rec.serviceData.count / 2 < MaxNameSize - 1 ? rec.serviceData.count / 2 : MaxNameSize - 1;
        LeBytesToWide(rec.serviceData.items, streamName, units);
        streamName[units] = 0;
        char shownName[4096];
        EntryNameToConsole(streamName, shownName, sizeof shownName);
        std::snprintf(record, sizeof record, "%40s NTFS stream %s, %u bytes%s", "+", shownName, rec.unpackedSize,
                      rec.flags & kFileEncrypted ? ", encrypted" : "");
      }
      entries.back().records.push_back(record);
      arc.SkipToNextBlock();
    } else {
      if (arc.currentType == kAuthenticityType || arc.currentType == kOldAuthenticityType) authenticity++;
      arc.SkipToNextBlock();
    }
  }
  PrintListing(entries, host);
  if (authenticity > 0 && !host->quiet) host->Print("The archive holds authenticity information.");
  ReportUnused(selection, host);
  if (host->volumeMissing) SetErrorCode(ExitFatal);
  return GetErrorCode();
}

int RunExtract(const ZetpackOptions& o, ConsoleHost* host) {
  ExtractOptions options;
  options.command = o.command == 't' ? 'T' : 'X';
  std::memcpy(options.password, o.password, sizeof options.password);
  host->verb = o.command == 't' ? "Testing" : "Extracting";
  Archive arc(&options);
  int code = OpenArchive(&arc, o.archive, host);
  if (code == 0) code = RefuseLaterVolume(&arc, o.archive, host);
  if (code != 0) return code;
  if (o.command == 'x' && o.outputFolder != nullptr && o.outputFolder[0] != 0) {
    code = PrepareOutputFolder(o.outputFolder, &options, host);
    if (code != 0) return code;
  }
  NameSelection selection(o.paths);
  arc.SetReadAhead(64 << 10);  // as Extractor::ExtractArchive reads

  // What Extractor::ExtractArchive does, with a look at every block.
  Extractor extractor;
  extractor.options = &options;
  extractor.arc = &arc;
  StrCopyBounded(extractor.archiveName, arc.name, MaxNameSize);
  WStrCopyBounded(extractor.archiveWideName, arc.wideName, MaxNameSize);
  extractor.progressTotal = arc.Length();
  if (options.password[0] != 0) StrCopyBounded(extractor.password, options.password, kPasswordSize);
  runningExtractor = &extractor;
  host->currentWideName = RunningWideName;
  host->entryProgress = RunningEntryProgress;
  bool endMissing = false;
  bool stoppedAtAuthenticity = false;
  for (;;) {
    int errorsBefore = host->errorLines;
    int size = arc.ReadBlock();
    if (size > 0 && arc.currentType == kFileHeaderType) {
      // The extractor selects by its masks: "*" takes the entry, none skip it.
      options.fileMasks.Clear();
      if (EntrySelected(&selection, arc.fileRecord)) options.fileMasks.Add("*", nullptr);
    }
    bool switchDue = size <= 0 && extractor.allowVolumeSwitch;
    if (extractor.ExtractEntry(size)) continue;
    if (size <= 0 && !switchDue && arc.IsOpen() && host->errorLines == errorsBefore) endMissing = true;
    stoppedAtAuthenticity = size > 0 && arc.currentType == kFileHeaderType && extractor.authenticityFound;
    break;
  }
  extractor.FinishFolders();
  host->FlushEntry();
  host->EndProgress();
  runningExtractor = nullptr;
  host->currentWideName = nullptr;
  host->entryProgress = nullptr;

  if (breakRequested || dialogState != 0) return ExitUserBreak;
  char line[kLine], shown[4096];
  ShowArgument(o.archive, shown, sizeof shown);
  if (endMissing) ReportMissingEnd(host);
  if (stoppedAtAuthenticity) {
    ZetError(line, sizeof line, 0, "%s: entries after its authenticity information are not read", shown);
    host->PrintError(line);
    SetErrorCode(ExitWarning);
  }
  ReportUnused(selection, host);
  if (o.command == 'x' && SkippedNtfsRecords() > 0 && !host->quiet) {
    std::snprintf(line, sizeof line, "Note: %d NTFS security or stream record%s not restored: files here have neither",
                  SkippedNtfsRecords(), SkippedNtfsRecords() == 1 ? "" : "s");
    host->Note(line);
  }
  if (host->declinedReplaces > 0) SetErrorCode(ExitWarning);
  if (host->passwordMissing || host->volumeMissing || extractor.volumeSwitchFailed) SetErrorCode(ExitFatal);
  code = GetErrorCode();
  if (code == 0) {
    host->Note(o.command == 't' ? "All OK" : "Done");
  } else {
    ZetError(line, sizeof line, 0, "%s: %s (exit code %d)", shown,
             code == ExitWarning ? "finished with warnings" : "finished with errors", code);
    host->PrintError(line);
  }
  return code;
}
