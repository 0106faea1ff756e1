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

void ApplySecurity(Archive* archive, const char* targetName, const WChar* targetWideName) {
  if (!OsHasSecurityAndStreams()) return;
  GrowableArray<uint8_t> descriptor;
  if (!ReadServiceData(archive, &descriptor, nullptr) || descriptor.count == 0) return;
  if (!OsSetFileSecurity(targetName, targetWideName, descriptor.items)) SetErrorCode(ExitWarning);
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

void ApplyServiceBlock(const ExtractOptions* options, Archive* archive, const char* targetName,
                       const WChar* targetWideName) {
  const char* name = archive->serviceRecord.name;
  if (options->restoreSecurity && StrEqual(name, "ACL") == 0)
    ApplySecurity(archive, targetName, targetWideName);
  else if (StrEqual(name, "STM") == 0)
    ExtractStream(archive, targetName, targetWideName);
}
