// The built-in English texts the core needs, by string-table id.  The
// module routes them through its message catalog with SetTextLookup.
#pragma once

enum {
  TextNotEnoughMemory = 107,   // "Not enough memory"
  TextCannotOpen = 109,        // "Cannot open %s"
  TextCannotCreate = 110,      // "Cannot create %s"
  TextWriteError = 116,        // "Write error in the file %s. Probably the disk is full"
  TextReadError = 117,         // "Read error in the file %s"
  TextCloseError = 118,        // "File close error"
  TextError = 126,             // "Error"
  TextSeekError = 516,         // no text in the built-in table
};

// The text of id: through the installed lookup when there is one and it
// gives a text, else the built-in table; "" for an unknown id.
const char* CoreText(int id);
// Installs (or with null removes) the lookup that translates texts.
void SetTextLookup(const char* (*lookup)(int id));

// Formats a text that takes at most one string argument: every "%s" takes
// argument, "%%" gives "%", and any other '%' stays as it is, so a
// translated text can never read arguments that were not passed.  The
// result is cut to size bytes including the terminator.
int FormatText(char* out, int size, const char* text, const char* argument);
