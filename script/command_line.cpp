#include "script/command_line.h"

#include <cstring>

#include "script/installer_state.h"

namespace {

// True when text starts with prefix, ASCII letters compared without case.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

void CopyValue(char* out, const char* value) {
  size_t n = std::strlen(value);
  if (n >= kInstallerPathSize) n = kInstallerPathSize - 1;
  std::memcpy(out, value, n);
  out[n] = 0;
}

// One of the module's own switches (quotes already removed): stored, and
// true so that it leaves the tail.
bool TakeOwnSwitch(const char* token, InstallerOptions* options) {
  if (StartsWithNoCase(token, "/unattended") && token[11] == 0) {
    options->unattended = true;
    options->silentMode = 1;
    options->silentFromCommandLine = true;
    return true;
  }
  struct Valued {
    const char* prefix;
    char* out;
  } valued[] = {
      {"/log=", options->logPath},
      {"/d=", options->destinationOverride},
      {"/password-file=", options->passwordFile},
  };
  for (const Valued& v : valued) {
    if (!StartsWithNoCase(token, v.prefix)) continue;
    CopyValue(v.out, token + std::strlen(v.prefix));
    return true;
  }
  return false;
}

// Removes the module's own switches from the tail, each with the blank
// before it.  A switch is one word of the tail; double quotes may enclose
// it or a part of it ("/d=C:\Program Files\App") and are dropped.
void TakeOwnSwitches(char* tail, InstallerOptions* options) {
  char kept[kInstallerPathSize];
  char token[kInstallerPathSize];
  size_t k = 0, i = 0;
  while (tail[i] != 0) {
    if (tail[i] == ' ') {
      kept[k++] = tail[i++];
      continue;
    }
    size_t start = i, t = 0;
    bool quoted = false;
    for (; tail[i] != 0 && (quoted || tail[i] != ' '); ++i) {
      if (tail[i] == '"') quoted = !quoted;
      else token[t++] = tail[i];
    }
    token[t] = 0;
    if (TakeOwnSwitch(token, options)) {
      if (k > 0 && kept[k - 1] == ' ') --k;
      continue;
    }
    std::memcpy(kept + k, tail + start, i - start);
    k += i - start;
  }
  kept[k] = 0;
  std::memcpy(tail, kept, k + 1);
}

}  // namespace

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
  TakeOwnSwitches(tail, options);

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
