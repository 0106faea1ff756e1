// The message catalog: translations read once from a messages block in the
// module file, looked up by a CRC32 key of the English text.  Every
// string-table text (LoadText) and every dialog (CatalogDialogHook) passes
// through it; without a block everything stays English.
#pragma once
#include <cstddef>

struct MessageCatalog {
  char* text;  // processed block, lines separated by form feeds; null: none
  int length;
  bool rightToLeft;
};
extern MessageCatalog messageCatalog;

enum { kCatalogKindString = 's', kCatalogKindDialog = '$', kCatalogBlockLimit = 65536 };

// Reads the block from the file (a name without a backslash is taken from
// the module's folder) and decides the layout direction.  A missing block,
// one after the archive marker or beyond the first 64 chunks of 8192 bytes
// leaves the catalog empty.  wideFileName (may be null) is the same name in
// UTF-16, used where the system takes it (a name the ANSI code page cannot
// hold).
void LoadCatalog(MessageCatalog* catalog, const char* fileName, const char16_t* wideFileName = nullptr);

// The same on bytes already in memory (the file's first bytes); the block
// is copied.  False when there is none.
bool LoadCatalogFromBytes(MessageCatalog* catalog, const char* data, size_t size);
void FreeCatalog(MessageCatalog* catalog);

// Escapes (\n \r \t \" \\) resolved and raw line breaks made form feeds, in
// place, up to the first 0 byte or size; the new length.
int ProcessCatalogText(char* text, int size);

// The key of a text: CRC32 of kind, context (may be null) and text, as
// eight lowercase hexadecimal digits (key holds 9 bytes).
void CatalogKey(char kind, const char* context, const char* text, char* key);

// Writes the translation of text, or text itself, into out (outSize bytes,
// always terminated, never written beyond).  out may be text.  A string
// text is a format for some callers, so a translation whose conversions
// differ from the text's (SameConversions) is not used.
void Translate(const MessageCatalog* catalog, const char* text, char kind, const char* context, char* out,
               size_t outSize);

// The arguments a format reads, in order, one letter each: i (an int: %c,
// %d, %i, %u, %x, %X and a "*" width or precision), q (64 bits: I64, ll),
// p (a pointer), s (a narrow string), w (a wide string: %S, %ls, %ws).
// Flags, widths, precisions and %% read nothing; neither do unknown
// conversions (the formatter writes them as they stand).  n bytes of
// format at most (it may end earlier with a 0 byte); out holds outSize
// bytes and is terminated; false when the list does not fit.
bool FormatArguments(const char* format, size_t n, char* out, size_t outSize);

// Whether a translation reads the same arguments as the English text:
// the same number, in the same order, of the same kinds.
bool SameConversions(const char* english, size_t englishLength, const char* translation,
                     size_t translationLength);

// The dialog's width and height percentages from its scale entry; true
// when either differs from 100.
bool GetDialogScale(const MessageCatalog* catalog, const char* templateName, int* widthPercent,
                    int* heightPercent);

// One child's new place when a dialog is scaled (signed 32-bit integer
// arithmetic, truncating).  child*: its window rectangle; dialog*: the
// dialog's window rectangle; fw, fh: frame sizes (fh already less the
// dialog frame height).
struct ScaledPlace {
  int x, y, width, height;
};
ScaledPlace ScaleChildPlace(int childLeft, int childTop, int childRight, int childBottom, int dialogLeft,
                            int dialogTop, int fw, int fh, int widthPercent, int heightPercent);

// The dialog hook: every dialog procedure passes each message to it first,
// with its template name.  WM_SETFONT applies the layout direction,
// WM_INITDIALOG translates and scales the dialog.  Windows only.
void CatalogDialogHook(void* window, unsigned message, const char* templateName);
void LocalizeDialog(const MessageCatalog* catalog, void* window, const char* templateName);

// Platform parts: the path of a file named without folder next to the
// module (false when there is no module folder), and whether the module
// has a dialog resource named "RTL".
bool CatalogFilePath(const char* fileName, char* out, size_t outSize);
bool ModuleHasRtlDialog();
