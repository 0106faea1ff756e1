// NameList: names back to back, UTF-16 forms only for the names that have one.
#include "base/name_list.h"
#include "base/strings.h"

// Offsets only grow, so widePositions stays ascending. Next depends on that order to pair each
// name with its UTF-16 form. An empty UTF-16 form is dropped as if it were null.
uint32_t NameList::Add(const char* name, const WChar* wideName) {
  uint32_t offset = names.count;
  size_t length = StrLength(name) + 1;
  names.Grow(uint32_t(length));
  MemCopy(names.items + offset, name, length);
  if (wideName != nullptr && wideName[0] != 0) {
    widePositions.Push(offset);
    uint32_t wideOffset = wideNames.count;
    size_t wideLength = WStrLength(wideName) + 1;
    wideNames.Grow(uint32_t(wideLength));
    MemCopy(wideNames.items + wideOffset, wideName, wideLength * sizeof(WChar));
  }
  stringCount++;
  return offset;
}

void NameList::Rewind() { readPos = wideReadPos = positionIndex = 0; }

// readPos walks the names. widePositions marks which names own the next UTF-16 string, so
// positionIndex and wideReadPos move only on a match. Example: Add("a", null) then Add("b", u"B")
// gives names "a\0b\0" and widePositions {2}. The second Next returns "b" with u"B".
bool NameList::Next(const char** name, const WChar** wideName) {
  if (readPos >= names.count) {
    *name = nullptr;
    if (wideName) *wideName = nullptr;
    return false;
  }
  *name = names.items + readPos;
  const WChar* wide = nullptr;
  if (positionIndex < widePositions.count && widePositions.items[positionIndex] == readPos) {
    positionIndex++;
    wide = wideNames.items + wideReadPos;
    wideReadPos += uint32_t(WStrLength(wide) + 1);
  }
  if (wideName) *wideName = wide;
  readPos += uint32_t(StrLength(*name) + 1);
  return true;
}

// A name without a UTF-16 form still clears wideBuffer, through EmptyIfNull, so the buffer never
// keeps the previous name's form.
bool NameList::NextCopy(char* nameBuffer, WChar* wideBuffer, uint32_t size) {
  const char* name;
  const WChar* wide;
  if (nameBuffer == nullptr || size == 0 || !Next(&name, &wide)) return false;
  StrCopyBounded(nameBuffer, name, size);
  if (wideBuffer != nullptr) WStrCopyBounded(wideBuffer, EmptyIfNull(wide), size);
  return true;
}

// The cursor is reset along with the storage, so no read position is left pointing past the
// released arrays.
void NameList::Clear() {
  Rewind();
  names.Release();
  wideNames.Release();
  widePositions.Release();
  stringCount = 0;
}
