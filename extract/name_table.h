// The names of the files one extraction produced, by the form Windows finds
// them under (WindowsNameKey): two entries that differ only in case or in
// trailing dots and spaces are one file there.
#pragma once
#include <cstdint>
#include "base/memory.h"
#include "platform/platform.h"

class FoldedNames {
 public:
  // Adds name (relative, UTF-16).  When an earlier, different name has the
  // same key, that name is returned (valid until the next Add); else null.
  const WChar* Add(const WChar* name);

 private:
  bool Find(const WChar* key, uint32_t hash, uint32_t* slot) const;
  void Rehash();
  // Each record: the key, a zero, the name, a zero.
  GrowableArray<WChar> text;
  // Offsets into text plus 1 (0 empty); the count is a power of two.
  GrowableArray<uint32_t> slots;
  uint32_t used = 0;
};
