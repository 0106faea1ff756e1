// The installer's own archive: its comment and its extraction.
#pragma once

// Reads the archive comment of the module file into scriptText and
// scriptLength (left at 0 when there is none).
void ReadArchiveComment(const char* modulePath);
// One complete extraction of the module's archive into the current folder;
// with onlyFailed, of the entries whose CRC check failed in the run before.
void ExtractModuleArchive(const char* modulePath, bool onlyFailed = false);
