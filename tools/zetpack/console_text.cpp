#include "tools/zetpack/console_text.h"

#include <cstdio>
#include <cstring>
#include "base/code_page.h"
#include "base/paths.h"
#include "tools/zetpack/console_host.h"

namespace {
void CopyText(const char* in, char* out, int size) {
  std::strncpy(out, in, size - 1);
  out[size - 1] = 0;
}
}  // namespace

#if ZET_WINDOWS

void AnsiToConsole(const char* ansi, char* out, int size) { CopyText(ansi, out, size); }

void WideToConsole(const WChar* wide, char* out, int size) {
  if (!WideToAnsi(wide, out, size)) out[0] = 0;
}

bool ConsoleToAnsi(const char* text, char* out, int size) {
  CopyText(text, out, size);
  return std::strlen(text) < static_cast<size_t>(size);
}

bool ArgumentToNames(const char* arg, char* narrow, WChar* wide) {
  if (std::strlen(arg) >= static_cast<size_t>(MaxNameSize)) return false;
  CopyText(arg, narrow, MaxNameSize);
  if (!AnsiToWide(narrow, wide, MaxNameSize)) wide[0] = 0;
  return true;
}

#else

void AnsiToConsole(const char* ansi, char* out, int size) {
  WChar wide[4096];
  if (!AnsiToWide(ansi, wide, 4096)) {
    CopyText(ansi, out, size);
    return;
  }
  EncodeUtf8(wide, out, static_cast<size_t>(size));
}

void WideToConsole(const WChar* wide, char* out, int size) {
  WChar copy[MaxNameSize];
  int n = 0;
  for (; wide[n] != 0 && n < MaxNameSize - 1; n++) copy[n] = wide[n] == '\\' ? WChar('/') : wide[n];
  copy[n] = 0;
  EncodeUtf8(copy, out, static_cast<size_t>(size));
}

bool ConsoleToAnsi(const char* text, char* out, int size) {
  WChar wide[1024];
  DecodeUtf8(text, wide, 1024);
  if (wide[0] == 0) {
    out[0] = 0;
    return text[0] == 0;
  }
  // Every character must survive the trip through the code page.
  if (!WideToAnsi(wide, out, static_cast<size_t>(size))) return false;
  WChar back[1024];
  if (!AnsiToWide(out, back, 1024)) return false;
  for (int i = 0;; i++) {
    if (back[i] != wide[i]) return false;
    if (wide[i] == 0) return true;
  }
}

bool ArgumentToNames(const char* arg, char* narrow, WChar* wide) {
  if (std::strlen(arg) >= static_cast<size_t>(MaxNameSize)) return false;
  DecodeUtf8(arg, wide, MaxNameSize);
  // The narrow form only matters where no wide name is used; characters the
  // code page lacks become '_'.
  if (!WideToAnsi(wide, narrow, MaxNameSize)) {
    int i = 0;
    for (; wide[i] != 0 && i < MaxNameSize - 1; i++) narrow[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '_';
    narrow[i] = 0;
  }
  return true;
}

#endif

const char* SystemReason(uint32_t error) {
  switch (error) {
    case OsErrorFileNotFound: return "no such file or folder";
    case OsErrorPathNotFound: return "no such folder";
    case OsErrorAccessDenied: return "permission denied";
    case OsErrorNotEnoughMemory: return "not enough memory";
    case OsErrorWriteFault: return "input/output error";
    case OsErrorReadFault: return "read error";
    case OsErrorHandleDiskFull:
    case OsErrorDiskFull: return "no space left on the disk";
    case OsErrorFileExists:
    case OsErrorAlreadyExists: return "it already exists";
    case OsErrorDirNotEmpty: return "the folder is not empty";
    case OsErrorFilenameTooLong: return "the name is too long";
    default: {
      static char text[40];
      std::snprintf(text, sizeof text, "system error %u", static_cast<unsigned>(error));
      return text;
    }
  }
}

void ReportSystemError(ConsoleHost* host, const char* what, const char* name) {
  uint32_t error = OsGetLastError();
  char line[2400];
  std::snprintf(line, sizeof line, "zetpack: cannot %s %s: %s", what, name, SystemReason(error));
  host->PrintError(line);
}
