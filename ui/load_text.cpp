/*
 * Returns string-table texts run through the message catalog, from static buffers used in
 * rotation, and routes the core's text lookup to them.
 */
#include "ui/load_text.h"

#include "base/messages.h"
#include "ui/catalog.h"

const char* LoadText(int id) {
  static char buffers[kLoadTextBuffers][kLoadTextSize];
  static int next;
  char* text = buffers[next];
  next = (next + 1) % kLoadTextBuffers;
  LoadStringTableText(id, text, kLoadTextSize);
  Translate(&messageCatalog, text, kCatalogKindString, nullptr, text, kLoadTextSize);
  return text;
}

static const char* CoreTextLookup(int id) { return LoadText(id); }

void InstallCoreTextLookup() { SetTextLookup(CoreTextLookup); }
