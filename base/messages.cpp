// Built-in English texts of the core, routed through the module's catalog
// when it installs a lookup.
#include "base/messages.h"

namespace {

// Null until SetTextLookup installs one. A lookup that answers null for an id does not hide the
// built-in text, because CoreText then falls through to the table.
const char* (*textLookup)(int) = nullptr;

struct BuiltInText {
  int id;
  const char* text;
};

const BuiltInText builtInTexts[] = {
    {TextNotEnoughMemory, "Not enough memory"},
    {TextCannotOpen, "Cannot open %s"},
    {TextCannotCreate, "Cannot create %s"},
    {TextWriteError, "Write error in the file %s. Probably the disk is full"},
    {TextReadError, "Read error in the file %s"},
    {TextCloseError, "File close error"},
    {TextError, "Error"},
};

}  // namespace

const char* CoreText(int id) {
  if (textLookup != nullptr) {
    const char* text = textLookup(id);
    if (text != nullptr) return text;
  }
  for (const BuiltInText& t : builtInTexts)
    if (t.id == id) return t.text;
  // An id found in neither place gives "" rather than null, so callers can pass the result
  // straight to FormatText. TextSeekError with no lookup is one such id.
  return "";
}

void SetTextLookup(const char* (*lookup)(int id)) { textLookup = lookup; }

// The copy stops one byte short of size, so out[n] always has room for the terminator, even when
// an argument is cut off partway. Example: size 8, text "Cannot open %s": "Cannot " fills n to 7,
// then n + 1 < 8 fails; the result is "Cannot " and the return value is 7.
int FormatText(char* out, int size, const char* text, const char* argument) {
  if (size <= 0) return 0;
  int n = 0;
  if (argument == nullptr) argument = "";
  // A '%' as the last character has p[1] == 0, so it is copied as a plain character.
  for (const char* p = text; *p != 0 && n + 1 < size; p++) {
    if (p[0] == '%' && p[1] == 's') {
      for (const char* a = argument; *a != 0 && n + 1 < size; a++) out[n++] = *a;
      p++;
    } else if (p[0] == '%' && p[1] == '%') {
      out[n++] = '%';
      p++;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = 0;
  return n;
}
