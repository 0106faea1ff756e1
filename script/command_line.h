// The installer's command line: the silent switch and the tail handed on to
// the Setup and Presetup programs.
#pragma once

struct InstallerOptions;

// Fills commandLineTail, silentMode and silentFromCommandLine from the
// process command line (null: nothing happens).
void ParseCommandLine(const char* commandLine, InstallerOptions* options);
