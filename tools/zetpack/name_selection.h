// The names and masks given after the archive on the command line: which
// entries they select, and which of them selected nothing.
//
// A name without wildcards selects the entry of that path and everything
// in the folder of that path.  A mask with '*' or '?' is matched against
// the name part of every entry in its folder and the folders below (a mask
// without a folder, such as "*.txt", against every entry's name part); a
// mask whose folder part has wildcards is matched against the whole path.
// Case is ignored, '/' and '\' both separate folders.
#pragma once
#include <string>
#include <vector>
#include "platform/platform.h"

// The one wildcard matcher of zetpack's commands: '*' takes any run of
// characters ('/' and '\\' too), '?' any one.  The strings are compared
// unit for unit: the caller brings both into one form (case, separators).
bool WildcardMatch(const char16_t* mask, const char16_t* name);

class NameSelection {
 public:
  // The arguments as given on the command line.
  explicit NameSelection(const std::vector<const char*>& arguments);
  // True when nothing was named: every entry is selected.
  bool Everything() const { return masks.empty(); }
  // Whether the entry (its stored name, '\' between folders) is selected;
  // the masks that select it count as used.
  bool Selects(const WChar* name);
  // The arguments that selected no entry.
  std::vector<const char*> Unused() const;

 private:
  struct Mask {
    const char* argument;
    std::u16string text;  // folded, '/' between folders
    bool used = false;
  };
  std::vector<Mask> masks;
};
