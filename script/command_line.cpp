#include "script/command_line.h"

#include <cstring>

#include "script/installer_state.h"

void ParseCommandLine(const char* commandLine, InstallerOptions* options) {
  if (commandLine == nullptr) return;
  const char* start = commandLine;
  if (*start == '"') {
    start = std::strchr(start + 1, '"');
    if (start == nullptr) return;  // an unclosed program name: no tail, no switch
  }
  const char* tailStart = std::strpbrk(start, " /");
  if (tailStart == nullptr) return;
  char* tail = options->commandLineTail;
  size_t n = std::strlen(tailStart);
  if (n >= sizeof(options->commandLineTail)) n = sizeof(options->commandLineTail) - 1;
  std::memcpy(tail, tailStart, n);
  tail[n] = 0;

  // A switch is "/" anywhere, or "-" at the start or after a blank, followed
  // by s or S and then a blank or the end; switches inside quotes do not count.
  int quotes = 0;
  for (size_t i = 0; tail[i] != 0; ++i) {
    char c = tail[i];
    if (c == '"') ++quotes;
    if (quotes % 2 != 0) continue;
    bool switchChar = c == '/' || (c == '-' && (i == 0 || tail[i - 1] == ' '));
    if (switchChar && (tail[i + 1] == 's' || tail[i + 1] == 'S') &&
        (tail[i + 2] == 0 || tail[i + 2] == ' ')) {
      options->silentMode = 1;
      options->silentFromCommandLine = true;
      break;
    }
  }
  bool onlyBlanks = true;
  for (size_t i = 0; tail[i] != 0; ++i)
    if (tail[i] != ' ') onlyBlanks = false;
  if (onlyBlanks) tail[0] = 0;
}
