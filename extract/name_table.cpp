/*
 * Keeps a set of UTF-16 names keyed by their Windows fold (WindowsNameKey), hashed with 32-bit
 * FNV-1a and linearly probed. Each record stores its key and name back to back in text, and slots
 * hold record offsets.
 */
#include "extract/name_table.h"

#include "base/paths.h"
#include "base/strings.h"

namespace {

uint32_t HashKey(const WChar* key) {
  uint32_t h = 2166136261u;
  for (; *key != 0; key++) h = (h ^ *key) * 16777619u;
  return h;
}

bool SameUnits(const WChar* a, const WChar* b) {
  while (*a != 0 && *a == *b) a++, b++;
  return *a == *b;
}

}  // namespace

bool FoldedNames::Find(const WChar* key, uint32_t hash, uint32_t* slot) const {
  // The mask wraps the probe because the slot count is a power of two. The loop always reaches an
  // empty slot because Add keeps the table at most half full.
  uint32_t mask = slots.count - 1;
  for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
    *slot = i;
    if (slots[i] == 0) return false;
    if (SameUnits(text.items + slots[i] - 1, key)) return true;
  }
}

void FoldedNames::Rehash() {
  // The table starts at 256 slots and then doubles; Find places each old offset again under the
  // new mask.
  uint32_t size = slots.count == 0 ? 256 : slots.count * 2;
  GrowableArray<uint32_t> old;
  old.items = slots.items, old.count = slots.count, old.capacity = slots.capacity;
  slots.items = nullptr, slots.count = slots.capacity = 0;
  slots.Create(size);
  MemFill(slots.items, 0, sizeof(uint32_t) * size);
  for (uint32_t i = 0; i < old.count; i++) {
    if (old[i] == 0) continue;
    uint32_t slot;
    const WChar* key = text.items + old[i] - 1;
    Find(key, HashKey(key), &slot);
    slots[slot] = old[i];
  }
}

const WChar* FoldedNames::Add(const WChar* name) {
  WChar key[MaxNameSize];
  WindowsNameKey(name, key);
  // Keeps used+1 at most half the slots. For example, the 129th name in 256 slots triggers a grow
  // to 512, and the very first Add (0 slots) creates 256.
  if ((used + 1) * 2 > slots.count) Rehash();
  uint32_t hash = HashKey(key), slot;
  if (Find(key, hash, &slot)) {
    const WChar* stored = text.items + slots[slot] - 1;
    // Skips the key and its zero to reach the stored original name. The same exact name added
    // twice yields null; a different spelling yields the earlier one.
    stored += WStrLength(stored) + 1;
    return SameUnits(stored, name) ? nullptr : stored;
  }
  size_t keyLength = WStrLength(key) + 1, nameLength = WStrLength(name) + 1;
  uint32_t start = text.count;
  text.Grow(static_cast<uint32_t>(keyLength + nameLength));
  MemCopy(text.items + start, key, keyLength * sizeof(WChar));
  MemCopy(text.items + start + keyLength, name, nameLength * sizeof(WChar));
  // The offset is stored plus 1 so that 0 can mark an empty slot even for the record at offset 0.
  slots[slot] = start + 1;
  used++;
  return nullptr;
}
