/*
 * Turns archive names, arguments and core texts into console text and back. Each text goes through
 * UTF-16, where control, bidirectional and line-separator characters are escaped, and is then
 * encoded in the ANSI code page on Windows or in UTF-8 elsewhere. The flags passed to Escape
 * choose how '\' and tabs are shown for paths, entry names and comment lines. The other half
 * converts typed text and arguments to ANSI and wide names, and builds the "zetpack: " error lines
 * with the system's reason.
 */
#include "tools/zetpack/console_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include "base/code_page.h"
#include "base/paths.h"
#include "tools/zetpack/console_host.h"

namespace {

// Copies at most size - 1 bytes and always terminates, so a longer text is cut off; size must be
// at least 1.
void CopyText(const char* in, char* out, int size) {
  std::strncpy(out, in, size - 1);
  out[size - 1] = 0;
}

// Bit flags that are combined with '|'. Escape tests kSlashSeparators before kDoubleBackslash, so
// with both set every '\' becomes '/'.
enum {
  kSlashSeparators = 1,  // '\' (a folder separator) shown as '/'
  kKeepTabs = 2,
  kDoubleBackslash = 4,  // a '\' left in the text shown as "\\"
};

// Catches C0 and C1 controls, DEL, the bidirectional marks, embeddings, overrides and isolates,
// and U+2028/U+2029, any of which could change how a shown line reads.
bool NeedsEscape(uint32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0x200E && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendAscii(std::u16string& out, const char* text) {
  while (*text != 0) out += static_cast<char16_t>(*text++);
}

// The text with its control characters escaped (see console_text.h).
std::u16string Escape(const WChar* in, int flags) {
  std::u16string out;
  size_t length = 0;
  while (in[length] != 0) length++;
  out.reserve(length + 16);  // most names need no escapes: one allocation
  for (; *in != 0; in++) {
    uint32_t c = *in;
    char hex[8];
    // The flag cases come before the escape test because '\' and '\t' would otherwise be shown as
    // they are or escaped.
    if (c == '\\' && (flags & kSlashSeparators) != 0) {
      out += u'/';
    } else if (c == '\\' && (flags & kDoubleBackslash) != 0) {
      AppendAscii(out, "\\\\");
    } else if (c == '\t' && (flags & kKeepTabs) != 0) {
      out += u'\t';
    } else if (!NeedsEscape(c)) {
      out += static_cast<char16_t>(c);
    } else if (c == '\n' || c == '\r' || c == '\t') {
      AppendAscii(out, c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t");
    } else {
      std::snprintf(hex, sizeof hex, c < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
      AppendAscii(out, hex);
    }
  }
  return out;
}

// The escaped text in the console's encoding.
void Encode(const std::u16string& text, char* out, int size) {
#if ZET_WINDOWS
  // If the text cannot be converted, the output is empty rather than partly written.
  if (!WideToAnsi(reinterpret_cast<const WChar*>(text.c_str()), out, static_cast<size_t>(size))) out[0] = 0;
#else
  EncodeUtf8(reinterpret_cast<const WChar*>(text.c_str()), out, static_cast<size_t>(size));
#endif
}

void ShowWide(const WChar* wide, int flags, char* out, int size) { Encode(Escape(wide, flags), out, size); }

// ANSI text through UTF-16; bytes the code page cannot convert are shown
// as they are, control bytes escaped.
void ShowAnsi(const char* ansi, int flags, char* out, int size) {
  size_t length = std::strlen(ansi);
  // Leaves room for one UTF-16 unit per byte plus the terminator.
  std::u16string wide(length + 1, u'\0');
  if (AnsiToWide(ansi, reinterpret_cast<WChar*>(&wide[0]), length + 1)) {
    ShowWide(reinterpret_cast<const WChar*>(wide.c_str()), flags, out, size);
    return;
  }
  std::u16string bytes;
  for (size_t i = 0; i < length; i++) bytes += static_cast<char16_t>(static_cast<uint8_t>(ansi[i]));
  ShowWide(reinterpret_cast<const WChar*>(bytes.c_str()), flags, out, size);
}

// On Linux '\' only ever separates folders; on Windows a path keeps it.
#if ZET_WINDOWS
const int kPathFlags = 0;
#else
const int kPathFlags = kSlashSeparators;
#endif

}  // namespace

void AnsiToConsole(const char* ansi, char* out, int size) { ShowAnsi(ansi, kPathFlags, out, size); }

void WideToConsole(const WChar* wide, char* out, int size) { ShowWide(wide, kPathFlags, out, size); }

void EntryNameToConsole(const WChar* wide, char* out, int size) {
  ShowWide(wide, kSlashSeparators | kDoubleBackslash, out, size);
}

void ArgumentToConsole(const char* arg, char* out, int size) {
#if ZET_WINDOWS
  AnsiToConsole(arg, out, size);
#else
  size_t length = std::strlen(arg);
  std::u16string wide(length + 1, u'\0');
  DecodeUtf8(arg, reinterpret_cast<WChar*>(&wide[0]), length + 1);
  WideToConsole(reinterpret_cast<const WChar*>(wide.c_str()), out, size);
#endif
}

// Comments are installer scripts full of Windows paths: their backslashes
// stay as they are.
void CommentLineToConsole(const char* ansi, char* out, int size) { ShowAnsi(ansi, kKeepTabs, out, size); }

void ZetError(char* out, int size, uint32_t osError, const char* format, ...) {
  if (size <= 0) return;
  int n = std::snprintf(out, static_cast<size_t>(size), "zetpack: ");
  va_list args;
  va_start(args, format);
  // The format is written only when the prefix fit; otherwise out holds just the truncated prefix.
  if (n >= 0 && n < size) std::vsnprintf(out + n, static_cast<size_t>(size - n), format, args);
  va_end(args);
  // ": reason" is added only when at least two bytes are left after the text.
  if (osError != 0) {
    char reason[256];
    OsErrorText(osError, reason, sizeof reason);
    size_t used = std::strlen(out);
    if (used + 2 < static_cast<size_t>(size)) std::snprintf(out + used, static_cast<size_t>(size) - used, ": %s", reason);
  }
}

void StreamErrorText(int error, char* out, int size) { CopyText(std::strerror(error), out, size); }

#if ZET_WINDOWS

// On Windows console text is already ANSI; the result is false only when the text was cut off to
// fit.
bool ConsoleToAnsi(const char* text, char* out, int size) {
  CopyText(text, out, size);
  return std::strlen(text) < static_cast<size_t>(size);
}

// Arguments of MaxNameSize bytes or more are refused; when the wide conversion fails, the wide
// name is empty and only the narrow one is kept.
bool ArgumentToNames(const char* arg, char* narrow, WChar* wide) {
  if (std::strlen(arg) >= static_cast<size_t>(MaxNameSize)) return false;
  CopyText(arg, narrow, MaxNameSize);
  if (!AnsiToWide(narrow, wide, MaxNameSize)) wide[0] = 0;
  return true;
}

void ConsoleToWide(const char* text, WChar* out, int size) {
  if (!AnsiToWide(text, out, static_cast<size_t>(size))) out[0] = 0;
}

#else

bool ConsoleToAnsi(const char* text, char* out, int size) {
  WChar wide[1024];
  DecodeUtf8(text, wide, 1024);
  // Text that decodes to nothing converts only when it was empty to begin with.
  if (wide[0] == 0) {
    out[0] = 0;
    return text[0] == 0;
  }
  // Every character must survive the trip through the code page.
  if (!WideToAnsi(wide, out, static_cast<size_t>(size))) return false;
  // Any character that comes back from ANSI as a different character makes the text unusable, for
  // example as a password.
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
    // For example "café", with a code page that lacks 'é', gives "caf_".
    for (; wide[i] != 0 && i < MaxNameSize - 1; i++) narrow[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '_';
    narrow[i] = 0;
  }
  return true;
}

void ConsoleToWide(const char* text, WChar* out, int size) { DecodeUtf8(text, out, static_cast<size_t>(size)); }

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
      // The system's own words for the rest ("The process cannot access
      // the file because it is being used by another process").
      static char text[512];
      OsErrorText(error, text, sizeof text);
      return text;
    }
  }
}

void ReportSystemError(ConsoleHost* host, const char* what, const char* name) {
  // The error is read first, before formatting can change it.
  uint32_t error = OsGetLastError();
  char line[2400];
  std::snprintf(line, sizeof line, "zetpack: cannot %s %s: %s", what, name, SystemReason(error));
  host->PrintError(line);
}
