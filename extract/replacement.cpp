// Replacing an existing file: the new data is written beside it under a
// temporary name and renamed over it only when complete, so that damaged
// data, a failed write or a break leave the old file exactly as it was.
// The temporary file is an ordinary created DiskFile: destroying it while
// open (a CRC failure) and the fatal exit (CloseAll) delete it.
#include "base/disk_file.h"
#include "base/error_state.h"
#include "base/paths.h"
#include "base/strings.h"
#include "extract/extractor.h"
#include "platform/platform.h"

namespace {

// Temporary names tried in the target's folder before giving up.
const int TemporaryNameTries = 100;

}  // namespace

bool CreateBeside(DiskFile* file, const char* target, const WChar* targetWide) {
  const WChar* wide = targetWide != nullptr && targetWide[0] != 0 ? targetWide : nullptr;
  size_t folder = static_cast<size_t>(FindNamePart(target) - target);
  size_t wideFolder = wide != nullptr ? static_cast<size_t>(FindNamePartW(wide) - wide) : 0;
  for (int n = 0; n < TemporaryNameTries; n++) {
    char suffix[24];
    FormatStringN(suffix, sizeof(suffix), "~zet%d.tmp", n);
    size_t length = StrLength(suffix);
    if (folder + length >= static_cast<size_t>(MaxNameSize) ||
        wideFolder + length >= static_cast<size_t>(MaxNameSize))
      return false;
    char name[MaxNameSize];
    MemCopy(name, target, folder);
    StrCopy(name + folder, suffix);
    WChar wideName[MaxNameSize];
    if (wide != nullptr) {
      MemCopy(wideName, wide, wideFolder * sizeof(WChar));
      for (size_t i = 0; i <= length; i++) wideName[wideFolder + i] = static_cast<WChar>(suffix[i]);
    }
    // Only a name nobody uses is taken: an existing file, folder or link
    // of that name is never opened.
    if (file->CreateNew(name, wide != nullptr ? wideName : nullptr)) {
      // Errors while it is written name the file being replaced.
      file->shownName = target;
      return true;
    }
    uint32_t error = OsGetLastError();
    if (error != OsErrorFileExists && error != OsErrorAlreadyExists) return false;
  }
  return false;
}

bool FinishReplacement(DiskFile* file, const char* target, const WChar* targetWide) {
  const WChar* wide = targetWide != nullptr && targetWide[0] != 0 ? targetWide : nullptr;
  const WChar* temporaryWide = file->wideName[0] != 0 ? file->wideName : nullptr;
  // A failed close would end the process before the temporary file could
  // go: it is deleted first, then the close error takes its usual course.
  bool report = file->reportErrors;
  file->reportErrors = false;
  bool closed = file->Close();
  file->reportErrors = report;
  if (!closed) {
    DeleteByName(file->name, temporaryWide);
    if (report) CloseError(target);
    return false;
  }
  bool replaced = ReplaceByName(file->name, temporaryWide, target, wide);
  if (!replaced) {
    // Windows refuses to replace a read-only (or hidden, system) file; its
    // attributes are cleared for the rename and restored if it still fails.
    uint32_t attributes = GetAttributesByName(target, wide);
    const uint32_t blocking = OsAttrReadOnly | OsAttrHidden | OsAttrSystem;
    if (attributes != OsInvalidAttributes && !IsFolderAttribute(attributes) && (attributes & blocking) != 0 &&
        ClearAttributes(target, wide)) {
      replaced = ReplaceByName(file->name, temporaryWide, target, wide);
      if (!replaced) SetAttributesByName(target, wide, attributes);
    }
  }
  if (!replaced) {
    DeleteByName(file->name, temporaryWide);
    return false;
  }
  // From here on the object names the file it became.
  file->shownName = nullptr;
  StrCopyBounded(file->name, target, MaxNameSize);
  WStrCopyBounded(file->wideName, wide != nullptr ? wide : u"", MaxNameSize);
  return true;
}
