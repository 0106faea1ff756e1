// Fuzz target: a message catalog loaded from the first bytes of a module
// file, then looked up for string and dialog texts, scale entries and the
// escape processing on its own; and the same bytes read as a messages file.
#include <cstring>
#include <vector>

#include "fuzz_host.h"
#include "ui/catalog.h"
#include "ui/catalog_source.h"

namespace {

// Every line the messages-file reader writes must be one the catalog reads.
struct CheckingSink : CatalogSourceSink {
  void Line(const char* text) override {
    size_t n = strlen(text);
    if (n < 11 || text[8] != '=' || text[9] != '"' || text[n - 1] != '"') __builtin_trap();
  }
  void Warning(int line, const char*) override {
    if (line < 1) __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost host;
  MessageCatalog catalog = {nullptr, 0, false};
  if (LoadCatalogFromBytes(&catalog, reinterpret_cast<const char*>(data), size)) {
    static const char* const kTexts[] = {"Install", "Cancel", "Destination folder", "", "%s\n%s"};
    static const char* const kContexts[] = {nullptr, "STARTDLG", "LICENSEDLG", ""};
    char out[64];
    char big[2048];
    for (const char* text : kTexts) {
      for (const char* context : kContexts) {
        Translate(&catalog, text, kCatalogKindString, context, out, sizeof(out));
        if (strlen(out) >= sizeof(out)) __builtin_trap();
        Translate(&catalog, text, kCatalogKindDialog, context, big, sizeof(big));
        if (strlen(big) >= sizeof(big)) __builtin_trap();
        // In place, the way dialog texts are translated, into a buffer
        // just large enough for the English text.
        size_t room = strlen(text) + 1;
        strcpy(big, text);
        Translate(&catalog, big, kCatalogKindDialog, context, big, room);
        if (strlen(big) >= room) __builtin_trap();
      }
    }
    int w = 0, h = 0;
    // The percentages as a dialog would apply them to its children.
    for (const char* name : {"STARTDLG", "LICENSEDLG", ""}) {
      if (GetDialogScale(&catalog, name, &w, &h)) ScaleChildPlace(110, 53, 209, 72, 100, 40, 7, 25, w, h);
    }
    FreeCatalog(&catalog);
  }
  // The bytes as a messages file that zetpack turns into catalog lines.
  CheckingSink sink;
  int errorLine = 0;
  char reason[128];
  if (!CompileCatalogSource(reinterpret_cast<const char*>(data), size, &sink, &errorLine, reason, sizeof(reason)) &&
      errorLine < 1)
    __builtin_trap();
  // The escape processing on the bytes as they stand.
  std::vector<char> copy(data, data + size);
  copy.push_back(0);
  int length = ProcessCatalogText(copy.data(), int(size));
  if (length < 0 || size_t(length) > size) __builtin_trap();
  return 0;
}
