// Text between the console and the core.  On Linux the console speaks UTF-8
// while the core's byte strings are in the ANSI code page (1252); on Windows
// the console gets the ANSI bytes as they are.
#pragma once
#include "platform/platform.h"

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
