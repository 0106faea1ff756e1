// Text between the console and the core.  On Linux the console speaks UTF-8
// while the core's byte strings are in the ANSI code page (1252); on Windows
// the console gets the ANSI bytes as they are.
#pragma once
#include <cstdint>
#include "platform/platform.h"

class ConsoleHost;

// A core (ANSI) byte string for the console.
void AnsiToConsole(const char* ansi, char* out, int size);
// A UTF-16 string for the console ('\' shown as '/' on Linux).
void WideToConsole(const WChar* wide, char* out, int size);
// Console input (a typed password or name) to the ANSI code page.  False
// when it holds characters the code page lacks.
bool ConsoleToAnsi(const char* text, char* out, int size);
// A command-line path as the narrow (ANSI) and wide names the core takes;
// wide is empty when the narrow name says it all.  False when too long.
bool ArgumentToNames(const char* arg, char* narrow, WChar* wide);

// The system's reason for a failed file operation (a code of
// OsGetLastError), in words for the console: "permission denied".
const char* SystemReason(uint32_t error);
// Prints "zetpack: cannot WHAT NAME: REASON" on stderr, the reason taken
// from OsGetLastError() on entry.  name is console text (as typed).
void ReportSystemError(ConsoleHost* host, const char* what, const char* name);
