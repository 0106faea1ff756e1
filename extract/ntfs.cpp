// NTFS security descriptors ("ACL") and alternate data streams ("STM")
// stored after an entry, applied to the file or folder just produced.  Where
// files have neither (posix), the records are skipped silently.
#include "archive/archive.h"
#include "base/code_page.h"
#include "base/disk_file.h"
#include "base/error_state.h"
#include "base/file_finder.h"
#include "base/strings.h"
#include "extract/extractor.h"
#include "platform/platform.h"

namespace {

// Longest stream path in units, the terminator not counted.
const size_t MaxStreamPath = 1025;

int skippedRecords = 0;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The system takes a self-relative descriptor without its length and
// follows the offsets inside it: every part they point at must lie within
// the bytes the archive gave, or the system would read past them.
bool DescriptorFits(const uint8_t* d, size_t count) {
  if (count < 20 || d[0] != 1 || (d[3] & 0x80) == 0) return false;  // revision 1, self-relative
  for (int i = 0; i < 4; i++) {
    uint32_t offset = Le32(d + 4 + 4 * i);  // owner, group, SACL, DACL
    if (offset == 0) continue;
    if (offset < 20 || offset > count || count - offset < 8) return false;
    size_t size = i < 2 ? 8 + 4 * size_t{d[offset + 1]} : (size_t{d[offset + 2]} | size_t{d[offset + 3]} << 8);
    if (size > count - offset) return false;
  }
  return true;
}

void ApplySecurity(Archive* archive, const char* targetName, const WChar* targetWideName) {
  if (!OsHasSecurityAndStreams()) return;
  GrowableArray<uint8_t> descriptor;
  if (!ReadServiceData(archive, &descriptor, nullptr) || descriptor.count == 0) return;
  if (!DescriptorFits(descriptor.items, descriptor.count) ||
      !OsSetFileSecurity(targetName, targetWideName, descriptor.items))
    SetErrorCode(ExitWarning);
}

// A stream name is appended to the file's path, so it must name a stream
// of that file and nothing else: ':' first, no separator anywhere.
bool IsSafeStreamName(const WChar* name) {
  if (name[0] != u':' || name[1] == 0) return false;
  for (const WChar* p = name; *p != 0; p++)
    if (*p == u'\\' || *p == u'/') return false;
  return true;
}

void ExtractStream(Archive* archive, const char* targetName, const WChar* targetWideName) {
  if (!OsHasSecurityAndStreams()) return;
  WChar fileWide[MaxNameSize];
  if (targetWideName != nullptr && targetWideName[0] != 0)
    WStrCopyBounded(fileWide, targetWideName, MaxNameSize);
  else if (!AnsiToWide(targetName, fileWide, MaxNameSize))
    return;

  WChar streamPath[MaxStreamPath + 3];
  streamPath[0] = 0;
  if (WStrLength(fileWide) == 1) WStrCopy(streamPath, u".\\");
  WStrAppend(streamPath, fileWide);

  const GrowableArray<uint8_t>& data = archive->serviceRecord.serviceData;
  size_t units = data.count / 2;
  size_t length = WStrLength(streamPath);
  if (length + units >= MaxStreamPath + 1) {
    SetErrorCode(ExitCrc);
    return;
  }
  WChar* streamName = streamPath + length;
  LeBytesToWide(data.items, streamName, units);
  streamName[units] = 0;
  if (!IsSafeStreamName(streamName)) {
    SetErrorCode(ExitWarning);
    return;
  }

  FoundFile found;
  bool foundFile = FindOne(targetName, targetWideName, &found);
  bool readOnly = foundFile && (found.attributes & OsAttrReadOnly) != 0;
  if (readOnly) SetAttributesByName(targetName, targetWideName, found.attributes & ~OsAttrReadOnly);

  char streamNarrow[MaxNameSize];
  if (!WideToAnsi(streamPath, streamNarrow, MaxNameSize)) streamNarrow[0] = 0;
  streamNarrow[MaxNameSize - 1] = 0;
  {
    DiskFile stream;
    if (stream.CreateOrReport(streamNarrow, streamPath) && ReadServiceData(archive, nullptr, &stream))
      stream.Close();
  }

  if (foundFile) {
    // Writing a stream changes the file's times; put back the earlier ones.
    DiskFile file;
    if (file.Open(targetName, targetWideName, true, true)) {
      OsSetFileTime(file.handle, &found.rawCreated, &found.rawAccessed, &found.rawModified);
      file.Close();
    }
  }
  if (readOnly) SetAttributesByName(targetName, targetWideName, found.attributes);
}

}  // namespace

void ApplyServiceBlock(const ExtractOptions* options, Archive* archive, const char* password,
                       const char* targetName, const WChar* targetWideName) {
  const char* name = archive->serviceRecord.name;
  bool security = options->restoreSecurity && StrEqual(name, "ACL") == 0;
  bool stream = StrEqual(name, "STM") == 0;
  if ((security || stream) && !OsHasSecurityAndStreams()) skippedRecords++;
  // The service data is decrypted with the archive's password; a password
  // the user gave for the entries (the installer asks for it) is that
  // password too, or encrypted records would be dropped without a word.
  ExtractOptions* archiveOptions = archive->options;
  if ((security || stream) && archiveOptions != nullptr && archiveOptions->password[0] == 0 && password != nullptr)
    StrCopyBounded(archiveOptions->password, password, sizeof archiveOptions->password);
  if (security)
    ApplySecurity(archive, targetName, targetWideName);
  else if (stream)
    ExtractStream(archive, targetName, targetWideName);
}

int SkippedNtfsRecords() { return skippedRecords; }
