// Memory from the process heap and the growable array built on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

// HeapAlloc / HeapFree / HeapReAlloc on the process heap.  MemAlloc and
// MemRealloc return null on exhaustion and never stop the process themselves.
void* MemAlloc(size_t size);
void MemFree(void* pointer);
void* MemRealloc(void* pointer, size_t size);

// Large blocks that a decoder keeps for its life (the 4 MB window, the
// filter machine's 256 KB, the PPM model's megabytes): MemAlloc and
// MemFree, all zero when asked cleared (else the contents are undefined),
// except in fuzzing builds.  There a freed block is kept and handed out
// again for the next request of the same size, and every block comes
// cleared, so that nothing of one input steers the next: the fuzzer makes
// a decoder per input, and under the address sanitizer a fresh block costs
// more in mappings and page faults than decoding the input does.  size
// must be the size the block was made with.
void* MemAllocLarge(size_t size, bool cleared);
void MemFreeLarge(void* block, size_t size);

// The fatal out-of-memory error (message 107, exit code 8).  Declared here
// so that the array below can reach it; defined by the error record.
[[noreturn]] void OutOfMemory();

// A heap array of plain elements (bytes, UTF-16 units, 32-bit values, plain
// structs).  It grows to capacity + capacity / 4 + 32 elements (at least to
// the needed count) and never shrinks while it lives; failing to grow is the
// fatal out-of-memory error.  Elements are moved with MemRealloc, so T must
// be trivially copyable.
template <typename T>
struct GrowableArray {
  T* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;

  GrowableArray() {}
  explicit GrowableArray(uint32_t n) { Create(n); }
  ~GrowableArray() { Release(); }
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;

  // Makes an array of n elements (contents undefined).
  void Create(uint32_t n) {
    Release();
    if (n == 0) return;
    if (n > SIZE_MAX / sizeof(T)) OutOfMemory();
    items = static_cast<T*>(MemAlloc(sizeof(T) * size_t(n)));
    if (items == nullptr) OutOfMemory();
    count = capacity = n;
  }

  // count grows by n; the allocation grows when it no longer holds count.
  // A count or size beyond what 32 bits (or the address space) can hold
  // is exhaustion too, never a wrapped, smaller allocation.
  void Grow(uint32_t n) {
    if (n > UINT32_MAX - count) OutOfMemory();
    count += n;
    if (capacity < count) {
      uint64_t wanted = uint64_t(capacity) + capacity / 4 + 32;
      uint32_t newCapacity = wanted > UINT32_MAX ? UINT32_MAX : uint32_t(wanted);
      if (newCapacity < count) newCapacity = count;
      if (newCapacity > SIZE_MAX / sizeof(T)) OutOfMemory();
      T* moved = static_cast<T*>(MemRealloc(items, sizeof(T) * size_t(newCapacity)));
      if (moved == nullptr) OutOfMemory();
      items = moved;
      capacity = newCapacity;
    }
  }

  // Room for n elements in all, count unchanged; the allocation becomes
  // exactly n when it was smaller.  Failing is out-of-memory.
  void Reserve(uint32_t n) {
    if (n <= capacity) return;
    if (n > SIZE_MAX / sizeof(T)) OutOfMemory();
    T* moved = static_cast<T*>(MemRealloc(items, sizeof(T) * size_t(n)));
    if (moved == nullptr) OutOfMemory();
    items = moved;
    capacity = n;
  }

  void SetCount(uint32_t n) {
    if (capacity < n)
      Grow(n - count);
    else
      count = n;
  }

  void Push(const T& x) {
    Grow(1);
    items[count - 1] = x;
  }

  void Release() {
    MemFree(items);
    items = nullptr;
    count = capacity = 0;
  }

  void CopyFrom(const GrowableArray& other) {
    if (&other == this) return;
    Release();
    SetCount(other.count);
    for (uint32_t i = 0; i < other.count; i++) items[i] = other.items[i];
  }

  T& operator[](uint32_t i) { return items[i]; }
  const T& operator[](uint32_t i) const { return items[i]; }
};

// Objects on the process heap: MemAlloc plus placement construction; null
// when the heap is exhausted (the caller decides).
template <typename T, typename... Args>
T* MemNew(Args&&... args) {
  void* p = MemAlloc(sizeof(T));
  return p ? new (p) T(static_cast<Args&&>(args)...) : nullptr;
}
template <typename T>
void MemDelete(T* object) {
  if (object) {
    object->~T();
    MemFree(object);
  }
}
