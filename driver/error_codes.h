// The parts of the error record that the Win32 files of the driver use.
// The record's own header cannot stand next to <windows.h>, which declares
// a FatalExit of its own.
#pragma once

enum {
  kExitWarning = 1,
  kExitCrc = 3,
  kExitCreate = 9,
  kExitUserBreak = 255,
};

void SetErrorCode(int code);
int GetErrorCode();
