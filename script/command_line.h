// The installer's command line: the silent switch and the tail handed on to
// the Setup and Presetup programs.
#pragma once

struct InstallerOptions;

// Fills commandLineTail, silentMode and silentFromCommandLine from the
// process command line (null: nothing happens).  The module's own switches
// (/unattended, /log=FILE, /d=DIR, /password-file=FILE; any case, quoted
// when the value has blanks) are stored and taken out of the tail; /s and
// every unknown switch stay in it for the Setup programs.
void ParseCommandLine(const char* commandLine, InstallerOptions* options);
