// ZET_NO_HW: the switch that keeps the processor-specific paths off.
#include <gtest/gtest.h>
#include <cpuid.h>
#include <cstdlib>

#include "base/crc32.h"
#include "platform/platform.h"

namespace {

TEST(HardwareSwitch, ValuesOfZetNoHw) {
  struct Case {
    const char* value;  // null: not set
    bool off;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true},
                        {"yes", true},    {"00", true}, {"a long value", true}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("ZET_NO_HW", c.value, 1);
    else
      unsetenv("ZET_NO_HW");
    EXPECT_EQ(OsHardwarePathsOff(), c.off) << (c.value ? c.value : "(not set)");
    EXPECT_EQ(OsProcessorPathsAllowed(), !c.off) << (c.value ? c.value : "(not set)");
  }
  unsetenv("ZET_NO_HW");
}

#if defined(__x86_64__) || defined(__i386__)
// The CRC's folding path asks again whenever it is allowed anew; with the
// switch on it stays off even where the processor could fold, and every
// path still gives the same register.
TEST(HardwareSwitch, KeepsCrcFoldingOff) {
  unsigned a, b, c, d;
  const bool processorFolds = __get_cpuid(1, &a, &b, &c, &d) && (c & 2) != 0 && (d & (1u << 26)) != 0;
  static uint8_t data[4096];
  for (size_t i = 0; i < sizeof data; i++) data[i] = uint8_t(i * 7 + (i >> 5));

  setenv("ZET_NO_HW", "1", 1);
  Crc32AllowFolding(true);
  EXPECT_FALSE(Crc32FoldingAvailable());
  const uint32_t portable = Crc32Of(data, sizeof data);

  unsetenv("ZET_NO_HW");
  Crc32AllowFolding(true);
  EXPECT_EQ(Crc32FoldingAvailable(), processorFolds);
  EXPECT_EQ(Crc32Of(data, sizeof data), portable);
}
#endif

}  // namespace
