// Path dissection and cleaning.  Separators are '\\' and '/'; the drive
// separator is ':'.  Nothing here allocates: work is in place or in caller
// buffers of MaxNameSize units.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/platform.h"

// The size in units of every name or path buffer (names of at most 1023
// units plus the terminator).
const int MaxNameSize = 1024;

bool IsSeparator(char c);
bool IsSeparatorW(WChar c);
// Position after the last separator, stepping by characters; without one,
// after "X:" when the path starts with a drive, else the path itself.
char* FindNamePart(const char* path);
WChar* FindNamePartW(const WChar* path);
// Start of the last character; the string itself when it is empty.
char* FindLastChar(const char* s);
// The last '.' within the name part, or null.
char* FindExtension(const char* path);
bool HasExtension(const char* path, const char* extension);
// Whether the UTF-16 name (when not null and not empty), else the name
// (when not null), contains '*' or '?'.
bool ContainsWildcards(const char* name, const WChar* wideName);
// Copies the folder part (with its trailing separator) and terminates.
void CopyFolderPart(const char* path, char* destination);
// Cuts the name part off in place, keeping a root: "\\name" -> "\\",
// "C:\\name" -> "C:\\", "C:name" -> "C:", "a\\b" -> "a".
void CutNamePart(char* path);

// Turn a stored path into one that stays inside the destination folder:
// drive letters, "\\\\server\\share\\" prefixes, leading separators and dots
// and every ".." component are removed.  Returns the position in path where
// the safe part begins; when output is not null the safe part is copied
// there too (bounded to MaxNameSize - 1 units and terminated; output may be
// path itself).
const char* StripUnsafePrefix(const char* path, char* output);
const WChar* StripUnsafePrefixW(const WChar* path, WChar* output);

// False for an empty name, a ':' after the second byte, a control
// character, or any of ?*<>|".
bool IsCreatableName(const char* name);
// Replaces characters not allowed in names by '_' (strict: ?*<>|" and
// control characters, else ?*; and a ':' that is not a drive separator).
void SanitizeName(char* name, bool strict);
// Copies source (when destination is not null and not source) and turns
// every '/' into '\\'.  A destination too small gives an empty result.
char* ForwardToBackslashes(char* source, char* destination, size_t destinationSize);
bool StartsWithDriveLetter(const char* path);
// The root of a path: "d:\\" for a drive, "\\\\srv\\share\\" for a share,
// else empty.  root must hold MaxNameSize bytes.
void ExtractRoot(const char* path, char* root);
// The version number after the last ';' of a name ("readme.txt;2" -> 2),
// 0 when none; with cut the ';' becomes the terminator.
uint32_t SplitVersionSuffix(char* name, WChar* wideName, bool cut);

// Joins folder and name into out (MaxNameSize bytes), inserting a '\\' when
// the folder is not empty and does not end with a separator.  False (and an
// empty out) when the result would not fit.
bool JoinPath(const char* folder, const char* name, char* out);
bool JoinPathW(const WChar* folder, const WChar* name, WChar* out);

// Names Windows would not create as they stand.  A path component whose
// base (up to its first '.', trailing spaces dropped) is a device name
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with the superscript digits too,
// CONIN$, CONOUT$) gets a '_' in front; every ':' (which would name an NTFS
// stream) becomes '_'.  In place, bounded to MaxNameSize units.  The result
// says what changed: RenamedDevice, RenamedColon, or both.
enum { RenamedDevice = 1, RenamedColon = 2 };
int MakeWindowsName(char* name);
int MakeWindowsNameW(WChar* name);
// The form of a relative path under which Windows finds it: each component
// without trailing dots and spaces, upper case.  key holds MaxNameSize units.
void WindowsNameKey(const WChar* name, WChar* key);
