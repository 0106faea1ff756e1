// The messages file of `a --messages`: readable entries turned into the
// catalog's lines, which follow the module as its messages block.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/error_state.h"
#include "tools/zetpack/commands.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"
#include "ui/catalog_source.h"

namespace {

class BlockSink : public CatalogSourceSink {
 public:
  BlockSink(const char* file, ConsoleHost* host) : file(file), host(host) {}
  void Line(const char* text) override {
    block += text;
    block += "\r\n";
  }
  void Warning(int line, const char* text) override {
    std::string shown = std::string("zetpack: ") + file + ":" + std::to_string(line) + ": warning: " + text;
    host->PrintError(shown.c_str());
  }
  std::string block;

 private:
  const char* file;
  ConsoleHost* host;
};

}  // namespace

int AppendMessages(const char* file, GrowableArray<uint8_t>* module, ConsoleHost* host) {
  GrowableArray<uint8_t> messages;
  if (!ReadWholeFile(file, &messages)) {
    ReportSystemError(host, "open", file);
    return ExitOpen;
  }
  BlockSink sink(file, host);
  // The block starts with its marker line (written in two pieces so that
  // zetpack's own image never holds it).
  sink.block = std::string("**") + "*messages***\r\n";
  int errorLine = 0;
  char reason[512];
  if (!CompileCatalogSource(reinterpret_cast<const char*>(messages.items), messages.count, &sink, &errorLine, reason,
                            sizeof reason)) {
    std::string shown = std::string("zetpack: ") + file + ":" + std::to_string(errorLine) + ": " + reason;
    host->PrintError(shown.c_str());
    return ExitFatal;
  }
  // It ends with a 0 byte, so the archive's bytes are never read as text.
  uint32_t start = module->count;
  uint32_t extra = static_cast<uint32_t>(sink.block.size()) + 1;
  module->Grow(extra);
  std::memcpy(module->items + start, sink.block.c_str(), extra);
  return 0;
}
