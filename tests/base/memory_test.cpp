#include "base/memory.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {

TEST(GrowableArray, GrowthSteps) {
  GrowableArray<uint8_t> a;
  EXPECT_EQ(a.capacity, 0u);
  a.Grow(1);
  EXPECT_EQ(a.count, 1u);
  EXPECT_EQ(a.capacity, 32u);  // 0 + 0/4 + 32
  a.SetCount(32);
  EXPECT_EQ(a.capacity, 32u);
  a.Grow(1);
  EXPECT_EQ(a.capacity, 72u);  // 32 + 8 + 32
  a.Grow(1000);
  EXPECT_EQ(a.count, 1033u);
  EXPECT_EQ(a.capacity, 1033u);  // the formula falls short: raised to the count
  a.SetCount(5);
  EXPECT_EQ(a.count, 5u);
  EXPECT_EQ(a.capacity, 1033u);  // never shrinks
}

TEST(GrowableArray, PushKeepsElementsAcrossMoves) {
  GrowableArray<uint32_t> a;
  for (uint32_t i = 0; i < 10000; i++) a.Push(i * 7);
  ASSERT_EQ(a.count, 10000u);
  for (uint32_t i = 0; i < 10000; i++) ASSERT_EQ(a[i], i * 7);
  GrowableArray<uint32_t> b(3);
  EXPECT_EQ(b.count, 3u);
  b.CopyFrom(a);
  EXPECT_EQ(b.count, 10000u);
  EXPECT_EQ(memcmp(a.items, b.items, 10000 * sizeof(uint32_t)), 0);
  b.Release();
  EXPECT_EQ(b.items, nullptr);
  EXPECT_EQ(b.count + b.capacity, 0u);
}

TEST(Memory, HeapFunctions) {
  MemFree(nullptr);  // ignored
  char* p = static_cast<char*>(MemRealloc(nullptr, 4));  // acts as MemAlloc
  ASSERT_NE(p, nullptr);
  memcpy(p, "abc", 4);
  p = static_cast<char*>(MemRealloc(p, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abc");
  MemFree(p);
  struct Counted {
    int* destroyed;
    explicit Counted(int* d) : destroyed(d) {}
    ~Counted() { ++*destroyed; }
  };
  int destroyed = 0;
  Counted* c = MemNew<Counted>(&destroyed);
  ASSERT_NE(c, nullptr);
  MemDelete(c);
  EXPECT_EQ(destroyed, 1);
}

// Large blocks: cleared when asked, usable over their whole size, freed by
// size (null is ignored).  Fuzzing builds keep a freed block for the next
// request of its size, and every block comes cleared there.
TEST(Memory, LargeBlocks) {
  MemFreeLarge(nullptr, 1 << 20);
  const size_t size = (1 << 20) + 4;
  uint8_t* a = static_cast<uint8_t*>(MemAllocLarge(size, true));
  ASSERT_NE(a, nullptr);
  for (size_t i = 0; i < size; i++) ASSERT_EQ(a[i], 0) << i;
  memset(a, 0xAB, size);
  MemFreeLarge(a, size);
  uint8_t* b = static_cast<uint8_t*>(MemAllocLarge(size, false));
  ASSERT_NE(b, nullptr);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  EXPECT_EQ(b, a);
  for (size_t i = 0; i < size; i++) ASSERT_EQ(b[i], 0) << i;
#endif
  b[size - 1] = 1;
  MemFreeLarge(b, size);
}

// A count that would wrap past 32 bits is exhaustion, not a small array.
TEST(GrowableArrayDeath, CountOverflowIsOutOfMemory) {
  EXPECT_EXIT(
      {
        GrowableArray<uint8_t> a;
        a.Grow(16);
        a.Grow(0xFFFFFFF8u);
      },
      ::testing::ExitedWithCode(8), "");
}

#if defined(__SANITIZE_ADDRESS__)
#define ZET_HUGE_ALLOCATIONS_ABORT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZET_HUGE_ALLOCATIONS_ABORT 1
#endif
#endif

// Failing to grow is the fatal out-of-memory error: message 107, code 8.
TEST(GrowableArrayDeath, ExhaustionIsTheFatalOutOfMemoryError) {
#ifdef ZET_HUGE_ALLOCATIONS_ABORT
  GTEST_SKIP() << "the sanitizer aborts on huge allocations instead of returning null";
#else
  struct Big {
    uint8_t bytes[1 << 20];
  };
  EXPECT_EXIT(
      {
        GrowableArray<Big> a;
        a.Grow(0xFFFFFFF0u);  // about 4 PB
      },
      ::testing::ExitedWithCode(8), "");
#endif
}

}  // namespace
