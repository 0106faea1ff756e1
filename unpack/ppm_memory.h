// PpmMemory: the single memory block of the PPM model, carved into 12-byte
// units for contexts and state lists, with a text area below the units that
// records the characters until contexts exist for them.  The decoder and the
// writer's encoder share it with the model: both must allocate exactly alike,
// since the decoder rebuilds the encoder's model from the packed bytes.
//
// Every pointer inside the block is a 32-bit offset from its start (offset 0
// is the start of the text area and doubles as the null pointer: no context
// or state list ever lives there), so the layout is the same in the 32-bit
// module and on 64-bit hosts.
#pragma once
#include <cstdint>

class PpmMemory {
 public:
  static const uint32_t UnitSize = 12;
  static const int IndexCount = 38;
  static const uint32_t MaxUnits = 128;
  // Spare bytes behind the allocation: a state list of up to 256 states
  // that starts at any valid offset (at most heapEnd) stays inside.
  static const uint32_t SlackBytes = 2048;

  PpmMemory();
  ~PpmMemory();
  PpmMemory(const PpmMemory&) = delete;
  PpmMemory& operator=(const PpmMemory&) = delete;

  // Allocates megabytes × 1 MB (kept when the size is unchanged).  False
  // when the heap has no block that large (the decoder makes that the fatal
  // out-of-memory error; the writer's encoder fails the entry).
  bool StartMemory(uint32_t megabytes);
  void StopMemory();
  // Empties the free lists and splits the block into text and units areas.
  void InitMemory();

  // All return an offset, or 0 when the units are exhausted.
  uint32_t AllocContext();
  uint32_t AllocUnits(uint32_t units);  // 1 to 128 units
  void FreeUnits(uint32_t block, uint32_t units);
  uint32_t ExpandUnits(uint32_t block, uint32_t oldUnits);
  uint32_t ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits);

  uint8_t* heap = nullptr;  // heapStart; offsets count from here
  uint32_t heapSize = 0;    // requested bytes; 0 = no memory
  uint32_t allocSize = 0;   // bytes allocated, slack included
  uint8_t unitsForIndex[IndexCount];
  uint8_t indexForUnits[MaxUnits];
  uint8_t glueCountdown = 0;
  uint32_t lowFree = 0;
  uint32_t highFree = 0;
  uint32_t freeLists[IndexCount];
  uint32_t textPos = 0;
  uint32_t unitsStart = 0;
  uint32_t heapEnd = 0;  // offset of the last unit of the allocation

 private:
  void Push(uint32_t block, int index);
  uint32_t Pop(int index);
  uint32_t Get32(uint32_t offset) const;
  void Put32(uint32_t offset, uint32_t value);
  void SplitBlock(uint32_t block, int oldIndex, int newIndex);
  uint32_t AllocUnitsSlow(int index);
  void GlueFreeBlocks();
};
