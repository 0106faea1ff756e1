// A messages file as people write it: translations named by their English
// text, turned into the catalog's own lines (key="translation"), whose keys
// CatalogKey forms.  One entry a line:
//
//   string "English text" = "translation"        a string-table text
//   dialog TEMPLATE "English text" = "translation"  a dialog's caption or control
//   scale TEMPLATE = 120*100                     a dialog's width and height in %
//   layout = RTL                                 right-to-left dialogs (or LTR)
//   0123abcd="translation"                       a line with its key already formed
//   codepage = 1251                              the ANSI code page of the texts
//
// Blank lines and lines starting with ";" or "#" are remarks; the block's
// marker line may stand anywhere and is dropped.  In the English text
// \n \r \t \" and \\ stand for the characters (the key is formed over the
// characters); the translation is kept as written, since the module
// resolves the same escapes in the whole block.
#pragma once
#include <cstddef>

struct CatalogSourceSink {
  virtual ~CatalogSourceSink() {}
  // One catalog line, without its line break.
  virtual void Line(const char* text) = 0;
  // A line that is well formed but can never take effect.
  virtual void Warning(int line, const char* text) = 0;
  // Each entry as read, for checks that need more than the line: what it
  // is, its key, the dialog named (or null), the English text (resolved;
  // null for a key line) and the translation between its quotes as written
  // (for codepage: the number).
  enum What { kString, kDialog, kScale, kLayout, kKey, kCodePage };
  virtual void Entry(int /*line*/, What /*what*/, const char* /*key*/, const char* /*context*/,
                     const char* /*english*/, const char* /*translation*/) {}
};

// False at the first malformed line: *errorLine is its number (from 1) and
// reason says what is wrong (reasonSize bytes).
bool CompileCatalogSource(const char* text, size_t size, CatalogSourceSink* sink, int* errorLine, char* reason,
                          size_t reasonSize);
