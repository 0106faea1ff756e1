// Filter records of the Unpacker: reading a record from the LZ bit stream
// or through the PPM model, the defined filters and the queue of pending
// invocations, and the flush that runs the invocations over their blocks of
// the window instead of writing those bytes directly.
#include <cstring>

#include "base/memory.h"
#include "unpack/filter_vm.h"
#include "unpack/ppm_decoder.h"
#include "unpack/unpacker.h"

// One record type serves as a defined filter (program, execCount) and as a
// pending invocation (block, registers, global data, borrowed program).
struct Filter {
  uint32_t blockStart = 0;
  uint32_t blockLength = 0;
  uint32_t execCount = 0;
  bool nextWindow = false;  // the block begins in the next pass over the window
  VmProgram program;
};

struct FilterState {
  GrowableArray<Filter*> filters;         // defined filters by number
  GrowableArray<Filter*> pendingFilters;  // invocations in stream order; null once written
  GrowableArray<uint32_t> filterLengths;  // last block length per filter number
  int32_t lastFilter = 0;
  FilterVM vm;
  BitInput recordReader;          // the record being parsed
  GrowableArray<uint8_t> record;  // its bytes
  GrowableArray<uint8_t> code;    // a new filter's program text
};

namespace {

const uint32_t kMaxRecordData = 0x10000;  // program and global data sizes stay below

void DeleteFilter(Filter* f) { MemDelete(f); }

}  // namespace

bool Unpacker::ReadFilterRecordLz() {
  uint32_t flags = ReadBits(8);
  uint32_t length = (flags & 7) + 1;
  if (length == 7)
    length = ReadBits(8) + 7;
  else if (length == 8)
    length = ReadBits(16);
  if (filterState == nullptr) {
    filterState = MemNew<FilterState>();
    if (filterState == nullptr) OutOfMemory();
  }
  GrowableArray<uint8_t>& bytes = filterState->record;
  bytes.SetCount(length);
  for (uint32_t i = 0; i < length; i++) {
    if (bytePos >= inputEnd - 1 && !RefillInput() && length - i > 1) return false;
    bytes[i] = uint8_t(ReadBits(8));
  }
  return ParseFilterRecord(flags, bytes.items, length);
}

bool Unpacker::ReadFilterRecordPpm() {
  PpmDecoder* ppm = ppmDecoder;
  int flags = ppm->DecodeChar();
  if (flags < 0) return false;
  uint32_t length = uint32_t(flags & 7) + 1;
  if (length == 7) {
    int b = ppm->DecodeChar();
    if (b < 0) return false;
    length = uint32_t(b) + 7;
  } else if (length == 8) {
    int high = ppm->DecodeChar();
    if (high < 0) return false;
    int low = ppm->DecodeChar();
    if (low < 0) return false;
    length = uint32_t(high) << 8 | uint32_t(low);
  }
  if (filterState == nullptr) {
    filterState = MemNew<FilterState>();
    if (filterState == nullptr) OutOfMemory();
  }
  GrowableArray<uint8_t>& bytes = filterState->record;
  bytes.SetCount(length);
  for (uint32_t i = 0; i < length; i++) {
    int c = ppm->DecodeChar();
    if (c < 0) return false;
    bytes[i] = uint8_t(c);
  }
  return ParseFilterRecord(uint32_t(flags), bytes.items, length);
}

// On failure nothing of the record stays behind: its invocation leaves the
// queue and a filter it defined is forgotten again, so no half-made program
// can run or be written out.
bool Unpacker::ParseFilterRecord(uint32_t flags, const uint8_t* bytes, uint32_t length) {
  if (filterState == nullptr) {
    filterState = MemNew<FilterState>();
    if (filterState == nullptr) OutOfMemory();
  }
  FilterState& st = *filterState;
  FilterVM& vm = st.vm;
  vm.InitMemory();
  BitInput& in = st.recordReader;
  uint32_t copied = length < uint32_t(BitInput::kBufferSize) ? length : uint32_t(BitInput::kBufferSize);
  if (copied > 0) memcpy(in.buffer, bytes, copied);
  memset(in.buffer + copied, 0, BitInput::kBufferSize + BitInput::kSpareBytes - copied);
  in.InitBitInput();

  uint32_t number = uint32_t(st.lastFilter);
  if (flags & 0x80) {
    number = ReadVmNumber(&in);
    if (number == 0)
      ResetFilters();
    else
      number--;
  }
  if (number > st.filters.count || number > st.filterLengths.count) return false;
  const int32_t previousLast = st.lastFilter;
  st.lastFilter = int32_t(number);
  const bool isNew = number == st.filters.count;

  Filter* filter;
  if (isNew) {
    filter = MemNew<Filter>();
    if (filter == nullptr) OutOfMemory();
    st.filters.Push(filter);
    st.filterLengths.Push(0);
  } else {
    filter = st.filters[number];
    filter->execCount++;
  }

  Filter* invocation = MemNew<Filter>();
  if (invocation == nullptr) OutOfMemory();
  // Squeeze out the written (null) slots, keeping the order of the others.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < st.pendingFilters.count; i++)
    if (st.pendingFilters[i] != nullptr) st.pendingFilters[kept++] = st.pendingFilters[i];
  st.pendingFilters.SetCount(kept);
  st.pendingFilters.Push(invocation);
  invocation->execCount = filter->execCount;

  uint32_t start = ReadVmNumber(&in);
  if (flags & 0x40) start += 258;
  invocation->blockStart = (windowPos + start) & kWindowMask;
  invocation->blockLength = (flags & 0x20) ? ReadVmNumber(&in) : st.filterLengths[number];
  invocation->nextWindow = windowPos != flushedPos && start >= ((flushedPos - windowPos) & kWindowMask);
  st.filterLengths[number] = invocation->blockLength;

  VmProgram& prg = invocation->program;
  memset(prg.initRegisters, 0, sizeof(prg.initRegisters));
  prg.initRegisters[3] = FilterVM::kGlobalAddress;
  prg.initRegisters[4] = invocation->blockLength;
  prg.initRegisters[5] = invocation->execCount;
  if (flags & 0x10) {
    uint32_t mask = PeekVmBits(&in) >> 9;
    in.SkipBits(7);
    for (int i = 0; i < 7; i++)
      if (mask & (1u << i)) prg.initRegisters[i] = ReadVmNumber(&in);
  }

  bool ok = true;
  if (isNew) {
    uint32_t size = ReadVmNumber(&in);
    if (size == 0 || size >= kMaxRecordData) {
      ok = false;
    } else {
      st.code.SetCount(size);
      for (uint32_t i = 0; i < size; i++) {
        st.code[i] = uint8_t(PeekVmBits(&in) >> 8);
        in.SkipBits(8);
      }
      vm.PrepareProgram(st.code.items, size, &filter->program);
    }
  }

  if (ok) {
    prg.borrowedInstructions = filter->program.instructions.items;
    prg.instructionCount = filter->program.instructionCount;
    uint32_t staticSize = filter->program.staticData.count;
    if (staticSize > 0 && staticSize < FilterVM::kGlobalSize) {
      prg.staticData.SetCount(staticSize);
      memcpy(prg.staticData.items, filter->program.staticData.items, staticSize);
    }
    prg.globalData.SetCount(FilterVM::kFixedGlobalSize);
    uint8_t* g = prg.globalData.items;
    memset(g, 0, FilterVM::kFixedGlobalSize);
    for (int i = 0; i < 7; i++) memcpy(g + 4 * i, &prg.initRegisters[i], 4);
    memcpy(g + FilterVM::kGlobalBlockLength, &invocation->blockLength, 4);
    memcpy(g + FilterVM::kGlobalExecCount, &invocation->execCount, 4);
    if (flags & 0x08) {
      uint32_t size = ReadVmNumber(&in);
      if (size >= kMaxRecordData) {
        ok = false;
      } else {
        prg.globalData.SetCount(FilterVM::kFixedGlobalSize + size);
        for (uint32_t i = 0; i < size; i++) {
          prg.globalData[FilterVM::kFixedGlobalSize + i] = uint8_t(PeekVmBits(&in) >> 8);
          in.SkipBits(8);
        }
      }
    }
  }

  if (!ok) {
    st.pendingFilters.count--;
    DeleteFilter(invocation);
    if (isNew) {
      st.filters.count--;
      st.filterLengths.count--;
      DeleteFilter(filter);
    } else {
      filter->execCount--;
    }
    st.lastFilter = previousLast;
    return false;
  }
  return true;
}

void Unpacker::ResetFilters() {
  if (filterState == nullptr) return;
  FilterState& st = *filterState;
  for (uint32_t i = 0; i < st.pendingFilters.count; i++) DeleteFilter(st.pendingFilters[i]);
  for (uint32_t i = 0; i < st.filters.count; i++) DeleteFilter(st.filters[i]);
  st.pendingFilters.SetCount(0);
  st.filters.SetCount(0);
  st.filterLengths.SetCount(0);
  st.lastFilter = 0;
}

bool Unpacker::FiltersPending() const { return filterState != nullptr && filterState->pendingFilters.count > 0; }

// Writes the pending window bytes, running each invocation whose block lies
// complete inside them over its block and writing its result instead.  An
// invocation whose block is not complete yet stops the flush at its start;
// the bytes from there stay pending.
void Unpacker::WriteBufferFiltered() {
  FilterState& st = *filterState;
  FilterVM& vm = st.vm;
  uint32_t border = flushedPos;
  uint32_t size = (windowPos - border) & kWindowMask;
  Filter** slots = st.pendingFilters.items;
  const uint32_t count = st.pendingFilters.count;
  for (uint32_t i = 0; i < count; i++) {
    Filter* f = slots[i];
    if (f == nullptr) continue;
    if (f->nextWindow) {
      f->nextWindow = false;
      continue;
    }
    const uint32_t blockStart = f->blockStart;
    const uint32_t blockLength = f->blockLength;
    if (((blockStart - border) & kWindowMask) >= size) continue;
    if (border != blockStart) {
      WriteArea(border, blockStart);
      border = blockStart;
      size = (windowPos - border) & kWindowMask;
    }
    if (blockLength > size) {
      for (uint32_t j = i; j < count; j++)
        if (slots[j] != nullptr) slots[j]->nextWindow = false;
      flushedPos = border;
      return;
    }
    const uint32_t end = (blockStart + blockLength) & kWindowMask;
    if (blockStart < end || end == 0) {
      vm.SetMemory(0, window + blockStart, blockLength);
    } else {
      vm.SetMemory(0, window + blockStart, kWindowSize - blockStart);
      vm.SetMemory(kWindowSize - blockStart, window, end);
    }
    vm.Execute(&f->program, uint64_t(writtenSize));
    uint8_t* data = f->program.filteredData;
    uint32_t dataSize = f->program.filteredSize;
    DeleteFilter(f);
    slots[i] = nullptr;
    // Chained invocations filter the previous result in place.
    while (i + 1 < count) {
      Filter* next = slots[i + 1];
      if (next == nullptr || next->blockStart != blockStart || next->blockLength != dataSize || next->nextWindow)
        break;
      vm.SetMemory(0, data, dataSize);
      vm.Execute(&next->program, uint64_t(writtenSize));
      data = next->program.filteredData;
      dataSize = next->program.filteredSize;
      DeleteFilter(next);
      slots[++i] = nullptr;
    }
    // Filter output is capped at the entry's size like plain output: a
    // damaged or hostile record must not write past what the header states.
    WriteData(data, dataSize);
    border = end;
    size = (windowPos - border) & kWindowMask;
  }
  WriteArea(border, windowPos);
  flushedPos = windowPos;
  // Every invocation written: the plain flush serves again.
  uint32_t left = 0;
  for (uint32_t i = 0; i < count; i++) left += slots[i] != nullptr;
  if (left == 0) st.pendingFilters.SetCount(0);
}

void Unpacker::FreeFilters() {
  ResetFilters();
  MemDelete(filterState);
  filterState = nullptr;
}
