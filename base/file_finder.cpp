/*
 * Searches one folder for a wildcard mask through the platform's find-first and find-next calls,
 * and looks up a single exact name. SetMask stores the narrow and wide masks and rearms the
 * search, so the next Next call opens a fresh find handle; later calls go on with that handle
 * until it reports no more entries, and Close or the destructor releases it. Both Next and FindOne
 * turn each result into a FoundFile through FillFound, which puts the mask's folder part before
 * the found name.
 */
#include "base/file_finder.h"

#include "base/code_page.h"
#include "base/strings.h"

FileFinder::FileFinder() : firstCall_(true), handle_(OsInvalidFind) {
  mask_[0] = 0;
  wideMask_[0] = 0;
}

FileFinder::~FileFinder() { Close(); }

void FileFinder::SetMask(const char* mask, const WChar* wideMask) {
  StrCopyBounded(mask_, mask, sizeof(mask_));
  wideMask_[0] = 0;
  if (wideMask != nullptr) WStrCopyBounded(wideMask_, wideMask, MaxNameSize);
  // The wide mask is built from the ANSI one only when the caller gave none or an empty one; a
  // failed conversion leaves it empty.
  if (wideMask_[0] == 0 && !AnsiToWide(mask_, wideMask_, MaxNameSize)) wideMask_[0] = 0;
  firstCall_ = true;
}

void FileFinder::Close() {
  if (handle_ != OsInvalidFind) OsFindClose(handle_);
  handle_ = OsInvalidFind;
}

// Fills found from one search result; the folder part of the mask is put
// before the name.
static void FillFound(const char* mask, const WChar* wideMask, const OsFindData& data, FoundFile* found) {
  char folder[MaxNameSize];
  CopyFolderPart(mask, folder);
  JoinPath(folder, data.name, found->name);
  // With no folder part the found name is used as it stands rather than the JoinPath result.
  if (folder[0] == 0) StrCopyBounded(found->name, data.name, MaxNameSize);
  found->wideName[0] = 0;
  // A wide name is kept only for names with characters outside printable ASCII; otherwise it stays
  // empty and the ANSI name is enough.
  if (data.wideName[0] != 0 && !IsPlainAsciiW(data.wideName)) {
    WChar wideFolder[MaxNameSize];
    WStrCopyBounded(wideFolder, wideMask, MaxNameSize);
    *FindNamePartW(wideFolder) = 0;
    WStrCopyBounded(found->wideName, wideFolder, MaxNameSize);
    WStrAppendBounded(found->wideName, data.wideName, MaxNameSize);
  }
  found->size = data.size;
  found->attributes = data.attributes;
  found->isDirectory = (data.attributes & OsAttrDirectory) != 0;
  found->rawCreated = data.created;
  found->rawAccessed = data.accessed;
  found->rawModified = data.modified;
}

static bool IsDots(const char* name) {
  // Only exactly "." or ".." match, so names such as ".hidden" or "..x" are still returned.
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool FileFinder::Next(FoundFile* found) {
  found->searchError = false;
  if (mask_[0] == 0) return false;
  OsFindData data;
  // Repeats until an entry other than "." or ".." turns up, or the search ends.
  for (;;) {
    if (firstCall_) {
      firstCall_ = false;
      handle_ = OsFindFirst(mask_, wideMask_, &data);
      if (handle_ == OsInvalidFind) {
        uint32_t error = OsGetLastError();
        // Not found, path not found and 18 on the first call all mean an empty result, not a
        // search error.
        found->searchError = error != OsErrorFileNotFound && error != OsErrorPathNotFound && error != 18;
        return false;
      }
    } else {
      // After a failed first call or Close, no further search is made.
      if (handle_ == OsInvalidFind) return false;
      if (!OsFindNext(handle_, &data)) {
        found->searchError = OsGetLastError() != 18;  // ERROR_NO_MORE_FILES
        return false;
      }
    }
    if (!IsDots(data.name)) break;
  }
  FillFound(mask_, wideMask_, data, found);
  return true;
}

// searchError is never set here, so a missing name is only a false return; just the first match is
// used and its handle is closed at once.
bool FindOne(const char* name, const WChar* wideName, FoundFile* found) {
  found->searchError = false;
  if (ContainsWildcards(name, wideName)) return false;
  WChar wide[MaxNameSize];
  wide[0] = 0;
  if (wideName != nullptr) WStrCopyBounded(wide, wideName, MaxNameSize);
  else if (!AnsiToWide(name, wide, MaxNameSize)) wide[0] = 0;
  OsFindData data;
  OsFindHandle handle = OsFindFirst(name, wide, &data);
  if (handle == OsInvalidFind) return false;
  OsFindClose(handle);
  FillFound(name, wide, data, found);
  return true;
}
