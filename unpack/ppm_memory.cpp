#include "unpack/ppm_memory.h"

#include <cstring>

#include "base/memory.h"

PpmMemory::PpmMemory() {
  // Block sizes: 1-4 units by 1, 6-12 by 2, 15-24 by 3, 28-128 by 4.
  int i = 0, k = 1;
  for (; i < 4; i++, k += 1) unitsForIndex[i] = uint8_t(k);
  for (k++; i < 8; i++, k += 2) unitsForIndex[i] = uint8_t(k);
  for (k++; i < 12; i++, k += 3) unitsForIndex[i] = uint8_t(k);
  for (k++; i < IndexCount; i++, k += 4) unitsForIndex[i] = uint8_t(k);
  for (k = 0, i = 0; k < int(MaxUnits); k++) {
    if (unitsForIndex[i] < k + 1) i++;
    indexForUnits[k] = uint8_t(i);
  }
  memset(freeLists, 0, sizeof(freeLists));
}

PpmMemory::~PpmMemory() { StopMemory(); }

bool PpmMemory::StartMemory(uint32_t megabytes) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Fuzzing builds: at most 2 MB (one byte of the input asks for up to 256).
  // A larger block runs the same code, only later into its restarts.
  if (megabytes > 2) megabytes = 2;
#endif
  uint32_t size = megabytes << 20;  // at most 256 MB: fits 32 bits
  if (size == heapSize && heap != nullptr) return true;
  StopMemory();
  uint32_t bytes = size / UnitSize * UnitSize + UnitSize;
  heap = static_cast<uint8_t*>(MemAllocLarge(bytes + SlackBytes, false));
  if (heap == nullptr) return false;
  allocSize = bytes + SlackBytes;
  heapEnd = bytes - UnitSize;
  heapSize = size;
  // The merge reads the stamp of the unit behind the last free block, which
  // may be this tail behind the units area.  Nothing else writes here, so
  // clearing it once keeps it from ever reading as a free block.
  memset(heap + size, 0, allocSize - size);
  return true;
}

void PpmMemory::StopMemory() {
  if (heap != nullptr) MemFreeLarge(heap, allocSize);
  heap = nullptr;
  heapSize = 0;
  allocSize = 0;
}

void PpmMemory::InitMemory() {
  memset(freeLists, 0, sizeof(freeLists));
  textPos = 0;
  uint32_t size = heapSize;
  uint32_t unitsPart = UnitSize * ((size / 8) / UnitSize * 7);
  uint32_t textPart = size - unitsPart;
  unitsStart = lowFree = textPart;
  highFree = lowFree + unitsPart;
  glueCountdown = 0;
}

uint32_t PpmMemory::Get32(uint32_t offset) const {
  uint32_t v;
  memcpy(&v, heap + offset, 4);
  return v;
}

void PpmMemory::Put32(uint32_t offset, uint32_t value) { memcpy(heap + offset, &value, 4); }

void PpmMemory::Push(uint32_t block, int index) {
  Put32(block, freeLists[index]);
  freeLists[index] = block;
}

uint32_t PpmMemory::Pop(int index) {
  uint32_t block = freeLists[index];
  freeLists[index] = Get32(block);
  return block;
}

uint32_t PpmMemory::AllocContext() {
  if (highFree != lowFree) {
    highFree -= UnitSize;
    return highFree;
  }
  if (freeLists[0] != 0) return Pop(0);
  return AllocUnitsSlow(0);
}

uint32_t PpmMemory::AllocUnits(uint32_t units) {
  int i = indexForUnits[units - 1];
  if (freeLists[i] != 0) return Pop(i);
  uint32_t block = lowFree;
  uint32_t bytes = unitsForIndex[i] * UnitSize;
  if (bytes <= highFree - lowFree) {
    lowFree += bytes;
    return block;
  }
  return AllocUnitsSlow(i);
}

void PpmMemory::FreeUnits(uint32_t block, uint32_t units) { Push(block, indexForUnits[units - 1]); }

uint32_t PpmMemory::ExpandUnits(uint32_t block, uint32_t oldUnits) {
  if (indexForUnits[oldUnits - 1] == indexForUnits[oldUnits]) return block;
  uint32_t moved = AllocUnits(oldUnits + 1);
  if (moved != 0) {
    memmove(heap + moved, heap + block, oldUnits * UnitSize);
    FreeUnits(block, oldUnits);
  }
  return moved;
}

uint32_t PpmMemory::ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
  int i0 = indexForUnits[oldUnits - 1];
  int i1 = indexForUnits[newUnits - 1];
  if (i0 == i1) return block;
  if (freeLists[i1] != 0) {
    uint32_t moved = Pop(i1);
    memmove(heap + moved, heap + block, newUnits * UnitSize);
    Push(block, i0);
    return moved;
  }
  SplitBlock(block, i0, i1);
  return block;
}

// The rest of a block cut down from size index oldIndex to newIndex goes back
// on the free lists, as at most two blocks.
void PpmMemory::SplitBlock(uint32_t block, int oldIndex, int newIndex) {
  uint32_t diff = unitsForIndex[oldIndex] - unitsForIndex[newIndex];
  uint32_t rest = block + unitsForIndex[newIndex] * UnitSize;
  int k = indexForUnits[diff - 1];
  if (unitsForIndex[k] != diff) {
    k--;
    Push(rest, k);
    rest += unitsForIndex[k] * UnitSize;
    diff -= unitsForIndex[k];
  }
  Push(rest, indexForUnits[diff - 1]);
}

uint32_t PpmMemory::AllocUnitsSlow(int index) {
  if (glueCountdown == 0) {
    glueCountdown = 255;
    GlueFreeBlocks();
    if (freeLists[index] != 0) return Pop(index);
  }
  for (int i = index + 1; i < IndexCount; i++) {
    if (freeLists[i] != 0) {
      uint32_t block = Pop(i);
      SplitBlock(block, i, index);
      return block;
    }
  }
  glueCountdown--;
  uint32_t bytes = unitsForIndex[index] * UnitSize;
  if (bytes < unitsStart - textPos) {
    unitsStart -= bytes;
    return unitsStart;
  }
  return 0;
}

// Merges neighbouring free blocks.  While merging, a free block holds a
// stamp 0xFFFF (16 bits), its unit count (16 bits) and the next and previous
// links of a ring whose head lives outside the memory block.
void PpmMemory::GlueFreeBlocks() {
  const uint32_t head = 0xFFFFFFFFu;
  uint32_t headNext = head, headPrev = head;
  auto next = [&](uint32_t n) { return n == head ? headNext : Get32(n + 4); };
  auto prev = [&](uint32_t n) { return n == head ? headPrev : Get32(n + 8); };
  auto setNext = [&](uint32_t n, uint32_t v) {
    if (n == head)
      headNext = v;
    else
      Put32(n + 4, v);
  };
  auto setPrev = [&](uint32_t n, uint32_t v) {
    if (n == head)
      headPrev = v;
    else
      Put32(n + 8, v);
  };
  auto stamp = [&](uint32_t n) { return uint32_t(heap[n] | heap[n + 1] << 8); };
  auto count = [&](uint32_t n) { return uint32_t(heap[n + 2] | heap[n + 3] << 8); };
  auto setCount = [&](uint32_t n, uint32_t c) {
    heap[n + 2] = uint8_t(c);
    heap[n + 3] = uint8_t(c >> 8);
  };

  // The free gap must never look like a free block.
  if (lowFree != highFree) heap[lowFree] = 0;

  for (int i = 0; i < IndexCount; i++) {
    while (freeLists[i] != 0) {
      uint32_t block = Pop(i);
      setNext(block, headNext);
      setPrev(block, head);
      setPrev(headNext, block);
      headNext = block;
      heap[block] = 0xFF;
      heap[block + 1] = 0xFF;
      setCount(block, unitsForIndex[i]);
    }
  }

  for (uint32_t p = headNext; p != head; p = next(p)) {
    for (;;) {
      uint32_t neighbour = p + count(p) * UnitSize;
      if (stamp(neighbour) != 0xFFFF) break;
      uint32_t total = count(p) + count(neighbour);
      if (total >= 0x10000) break;
      setNext(prev(neighbour), next(neighbour));
      setPrev(next(neighbour), prev(neighbour));
      setCount(p, total);
    }
  }

  for (uint32_t p = headNext; p != head;) {
    uint32_t following = next(p);
    uint32_t n = count(p);
    for (; n > MaxUnits; n -= MaxUnits, p += MaxUnits * UnitSize) Push(p, IndexCount - 1);
    int i = indexForUnits[n - 1];
    if (unitsForIndex[i] != n) {
      i--;
      uint32_t k = n - unitsForIndex[i];
      Push(p + (n - k) * UnitSize, int(k - 1));
    }
    Push(p, i);
    p = following;
  }
}
