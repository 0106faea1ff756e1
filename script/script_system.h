// The few system services the script reader needs, kept behind plain
// functions so the passes run natively in the tests.
#pragma once
#include <cstddef>

// Expands every %NAME% of a set variable; unset names stay as written.
// False when the result does not fit in outSize bytes (out then holds the
// text unexpanded, cut to fit).
bool ExpandEnvironment(const char* text, char* out, size_t outSize);

// The Program Files folder as the system records it; false when unknown.
// Windows: HKLM "Software\\Microsoft\\Windows\\CurrentVersion" value
// "ProgramFilesDir".  Natively: the environment variable ProgramFilesDir.
bool ReadProgramFilesDir(char* out, size_t outSize);

// Publishes a variable for this process and the programs it starts.
void SetEnvironmentValue(const char* name, const char* value);
