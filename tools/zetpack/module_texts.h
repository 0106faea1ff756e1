// The texts a module shows, read from its resources: the string table and
// the captions and control texts of its dialogs.  zetpack checks messages
// files against them and prints them as a template to translate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ModuleText {
  int id = 0;             // string-table id; 0 for a dialog text
  std::string dialog;     // the dialog's template name; empty for a string
  std::string text;       // in the code page given to ReadModuleTexts
};

struct ModuleTexts {
  std::vector<ModuleText> texts;     // strings by id, then dialogs in resource order
  std::vector<std::string> dialogs;  // template names
  bool Empty() const { return texts.empty() && dialogs.empty(); }
};

// Reads the texts of the PE image bytes, converted to codePage (a single-byte
// ANSI code page; a character it lacks becomes '?').  False when the bytes
// are no PE image with readable resources; a damaged dialog template is left
// out without failing.
bool ReadModuleTexts(const uint8_t* bytes, size_t size, int codePage, ModuleTexts* out);

// A text as a messages file writes it: in double quotes, with \n \r \t \"
// and \\ escaped.
std::string QuoteMessagesText(const std::string& text);
