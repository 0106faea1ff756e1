// Entry selection against the extraction masks.
#include "archive/archive.h"

#include "base/masks.h"
#include "base/strings.h"

// Returns the 1-based position of the first mask that matches the entry's name, or 0 when no mask
// matches or a name is too long. exactMatch is written only on a match.
int SelectEntry(const ExtractOptions* options, const FileHeader* header, bool* exactMatch) {
  if (StrLength(header->name) >= static_cast<size_t>(MaxNameSize) ||
      WStrLength(header->wideName) >= static_cast<size_t>(MaxNameSize))
    return 0;
  NameList& masks = const_cast<ExtractOptions*>(options)->fileMasks;
  // The walk starts again from the first mask on every call.
  masks.Rewind();
  const char* mask = nullptr;
  for (int number = 1; masks.Next(&mask, nullptr); number++) {
    if (MatchNameToMask(mask, header->name)) {
      // True when the mask equals the name, ignoring case.
      if (exactMatch != nullptr) *exactMatch = StrEqualNoCase(mask, header->name) == 0;
      return number;
    }
  }
  return 0;
}
