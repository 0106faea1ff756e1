// Text between the console and the core.  On Linux the console speaks UTF-8
// while the core's byte strings are in the ANSI code page (1252); on Windows
// the console gets the ANSI bytes as they are.
//
// Whatever zetpack shows passes through the ...ToConsole functions, which
// escape control characters: "\n", "\r", "\t", other C0 controls and DEL as
// "\x1b", the C1 controls and the bidirectional overrides as "\u009b".  A
// name or a comment can then neither move the cursor, change colours or
// the window title, nor pass for another line of output.  On Linux every
// '\' of a name is a folder separator and is shown as '/', so a backslash
// on the console always starts an escape; entry names are shown with '/'
// on Windows as well, where a backslash left in one is shown doubled.
#pragma once
#include <cstdint>
#include "platform/platform.h"

class ConsoleHost;

// A core (ANSI) byte string for the console.
void AnsiToConsole(const char* ansi, char* out, int size);
// A UTF-16 string (a path) for the console ('\' shown as '/' on Linux).
void WideToConsole(const WChar* wide, char* out, int size);
// The name of an archive entry ('\' between its folders) for the console,
// with '/' between the folders on every system.
void EntryNameToConsole(const WChar* wide, char* out, int size);
// A command-line argument (console text) as the console shows it.
void ArgumentToConsole(const char* arg, char* out, int size);
// One line of an archive comment (ANSI) for the console; tabs are kept.
void CommentLineToConsole(const char* ansi, char* out, int size);
// Console input (a typed password or name) to the ANSI code page.  False
// when it holds characters the code page lacks.
bool ConsoleToAnsi(const char* text, char* out, int size);
// Command-line text as UTF-16 (at most size units with the terminator).
void ConsoleToWide(const char* text, WChar* out, int size);
// A command-line path as the narrow (ANSI) and wide names the core takes;
// wide is empty when the narrow name says it all.  False when too long.
bool ArgumentToNames(const char* arg, char* narrow, WChar* wide);

// The system's reason for a failed file operation (a code of
// OsGetLastError), in words for the console: "permission denied".
const char* SystemReason(uint32_t error);
// Prints "zetpack: cannot WHAT NAME: REASON" on stderr, the reason taken
// from OsGetLastError() on entry.  name is console text (as typed).
void ReportSystemError(ConsoleHost* host, const char* what, const char* name);
// A message line: "zetpack: " and the formatted text, then, when osError
// is not 0, ": " and the system's reason for it (OsErrorText), named once.
// Arguments that are names should already have gone through ...ToConsole.
void ZetError(char* out, int size, uint32_t osError, const char* format, ...);
// The C library's reason for the last failure of a standard stream.
void StreamErrorText(int error, char* out, int size);
