// Fuzz target: the conversions between plain text and HTML of descriptions
// and licenses.
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "fuzz_host.h"
#include "ui/text_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost host;
  std::vector<char> text(data, data + size);
  text.push_back(0);
  size_t length = strlen(text.data());
  HasClosingTag(text.data());
  char* plain = HtmlToText(text.data());
  if (plain != nullptr) MemFree(plain);
  // The room TextToHtml asks for, and not a byte more.
  std::vector<char> buffer(6 * length + 256);
  memcpy(buffer.data(), text.data(), length + 1);
  TextToHtml(buffer.data());
  return 0;
}
