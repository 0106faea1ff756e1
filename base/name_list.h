// NameList: an append-only list of names with optional UTF-16 forms, read
// back in order through one cursor.  Holds the extraction masks and the
// archive names.
#pragma once
#include <cstdint>
#include "base/memory.h"
#include "platform/platform.h"

class NameList {
 public:
  // Appends name (and its UTF-16 form when not null and not empty); returns
  // the name's byte offset.
  uint32_t Add(const char* name, const WChar* wideName);
  void Rewind();
  // The next name (and its UTF-16 form, null when it has none); false at
  // the end (name becomes null).  wideName may be null (no request).
  bool Next(const char** name, const WChar** wideName);
  // Copies the next name into buffers of size units (wide empty when the
  // name has none); false at the end or when nameBuffer is null.
  bool NextCopy(char* nameBuffer, WChar* wideBuffer, uint32_t size);
  void Clear();
  uint32_t Count() const { return stringCount; }

  GrowableArray<char> names;
  GrowableArray<WChar> wideNames;
  GrowableArray<uint32_t> widePositions;
  uint32_t readPos = 0;
  uint32_t wideReadPos = 0;
  uint32_t positionIndex = 0;
  uint32_t stringCount = 0;
};
