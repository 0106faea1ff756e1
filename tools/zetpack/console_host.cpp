#include "tools/zetpack/console_host.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/error_state.h"
#include "base/paths.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_zero.h"
#include "platform/platform.h"
#include "tools/zetpack/console_text.h"
#include "tools/zetpack/terminal.h"

ConsoleHost::ConsoleHost() {
  interactive = StdinIsTerminal();
  // Lines go out at once where someone may be watching or answering;
  // into a file or pipe they go in the buffer's blocks.
  flushLines = interactive || OsIsTerminal(OsStdOutput);
  progressBar = StderrIsTerminal();
}

ConsoleHost::~ConsoleHost() {
  SecureZero(password, sizeof password);
  WipeKeyCache();  // the cache keeps copies of the password
}

void ConsoleHost::EndProgress() {
  if (!barShown) return;
  std::fputs("\r                                                            \r", stderr);
  std::fflush(stderr);
  barShown = false;
  lastPercent = -1;
}

void ConsoleHost::Print(const char* text) {
  EndProgress();
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  if (flushLines) std::fflush(stdout);
}

void ConsoleHost::PrintError(const char* text) {
  EndProgress();
  std::fflush(stdout);
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void ConsoleHost::LogLine(const char* text) {
  char line[4096];
  AnsiToConsole(text, line, sizeof line);
  Print(line);
}

void ConsoleHost::LogMessage(const char* text) { LogLine(text); }

// Core texts name the entry being handled by its ANSI form; the console
// shows the name the entry line showed, and on Linux '/' as the separator.
void ConsoleHost::ShowCoreText(const char* text, char* out, int size) {
  const char* at = lastEntryAnsi[0] != 0 ? std::strstr(text, lastEntryAnsi) : nullptr;
  if (at != nullptr) {
    std::string before(text, at - text), after(at + std::strlen(lastEntryAnsi));
    char head[4096], tail[4096];
    AnsiToConsole(before.c_str(), head, sizeof head);
    AnsiToConsole(after.c_str(), tail, sizeof tail);
    std::snprintf(out, size, "%s%s%s", head, lastEntryShown, tail);
  } else {
    AnsiToConsole(text, out, size);
  }
#if !ZET_WINDOWS
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
#endif
}

void ConsoleHost::LogErrorLine(const char* text) {
  errorLines++;
  if (text == nullptr || text[0] == 0) return;
  char line[12400];
  ShowCoreText(text, line, sizeof line);
  PrintError(line);
}

void ConsoleHost::ReportError(const char* text) { LogErrorLine(text); }

bool ConsoleHost::NotifyEntry(const char* name, bool skipping) {
  if (dialogState != 0) return false;
  char shown[4096];
  const WChar* wide = currentWideName != nullptr ? currentWideName() : nullptr;
  if (wide != nullptr && wide[0] != 0) {
    WChar safe[MaxNameSize];
    StripUnsafePrefixW(wide, safe);
    WideToConsole(safe, shown, sizeof shown);
  } else {
    AnsiToConsole(name, shown, sizeof shown);
#if !ZET_WINDOWS
    for (char* p = shown; *p; p++)
      if (*p == '\\') *p = '/';
#endif
  }
  std::snprintf(lastEntryAnsi, sizeof lastEntryAnsi, "%s", name);
  std::snprintf(lastEntryShown, sizeof lastEntryShown, "%s", shown);
  char line[4200];
  std::snprintf(line, sizeof line, "%s %s", skipping ? "Skipping" : verb, shown);
  Print(line);
  return true;
}

void ConsoleHost::ReportProgress(int64_t total, int64_t done) {
  if (!progressBar || total <= 0) return;
  int percent = done >= total ? 100 : static_cast<int>(done * 100 / total);
  uint32_t now = OsTickCount();
  // Short work shows no bar: it appears once the work has run half a second.
  if (!progressStarted) {
    progressStarted = true;
    firstTick = now;
  }
  if (!barShown && now - firstTick < 500) return;
  // Redrawn when the percentage moves, at most ten times a second.
  if (percent == lastPercent || (barShown && now - lastTick < 100 && percent < 100)) return;
  lastPercent = percent;
  lastTick = now;
  char bar[41];
  int filled = percent * 40 / 100;
  for (int i = 0; i < 40; i++) bar[i] = i < filled ? '#' : '.';
  bar[40] = 0;
  std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
  std::fflush(stderr);
  barShown = true;
}

bool ConsoleHost::AskPassword(const char* shownName, char* out) {
  // Asked once per run: a password given or entered earlier is reused.
  if (password[0] == 0 && interactive) {
    EndProgress();
    char shown[2048];
    AnsiToConsole(shownName != nullptr ? shownName : "", shown, sizeof shown);
    for (;;) {
      std::fprintf(stderr, "Enter password for %s: ", shown);
      std::fflush(stderr);
      char typed[512];
      if (!ReadTerminalLine(typed, sizeof typed, false)) {
        dialogState = 1;
        break;
      }
      bool converted = ConsoleToAnsi(typed, password, sizeof password);
      SecureZero(typed, sizeof typed);
      if (converted) break;
      password[0] = 0;
      std::fputs("The password holds characters that cannot be used; try again.\n", stderr);
    }
  }
  if (password[0] == 0 && !interactive) {
    char shown[2048], line[2200];
    AnsiToConsole(shownName != nullptr ? shownName : "", shown, sizeof shown);
    std::snprintf(line, sizeof line, "%s needs a password (give it with -p)", shown);
    PrintError(line);
  }
  std::memcpy(out, password, sizeof password);
  out[127] = 0;
  return out[0] != 0;
}

bool ConsoleHost::AskNextVolume(char* volumeName) {
  if (!interactive || assumeYes) return false;
  EndProgress();
  char shown[2048];
  AnsiToConsole(volumeName, shown, sizeof shown);
  std::fprintf(stderr, "The next volume is needed: %s\n"
                       "Press Enter to try again, type another name, or q to stop: ", shown);
  std::fflush(stderr);
  char typed[1024];
  if (!ReadTerminalLine(typed, sizeof typed, true)) return false;
  if (std::strcmp(typed, "q") == 0 || std::strcmp(typed, "Q") == 0) return false;
  if (typed[0] != 0) {
    char ansi[1024];
    if (ConsoleToAnsi(typed, ansi, sizeof ansi)) std::strcpy(volumeName, ansi);
  }
  return true;
}

void ConsoleHost::AskReplace(char* answer, char* name, uint32_t, uint32_t) {
  if (assumeYes || overwriteAll) {
    *answer = 'y';
    return;
  }
  char shown[12400];
  ShowCoreText(name, shown, sizeof shown);
  if (skipAll || !interactive) {
    // Without a terminal nothing is overwritten unless -y was given.
    if (!skipAll) {
      char line[12500];
      std::snprintf(line, sizeof line, "%s exists; not replaced (use -y to replace)", shown);
      PrintError(line);
      declinedReplaces++;
    }
    *answer = 'n';
    return;
  }
  EndProgress();
  for (;;) {
    std::fprintf(stderr, "%s exists. Replace? [y]es, [n]o, [a]ll, n[e]ver, [r]ename, [q]uit: ", shown);
    std::fflush(stderr);
    char typed[64];
    if (!ReadTerminalLine(typed, sizeof typed, true)) {
      *answer = 'q';
      dialogState = 1;
      return;
    }
    char c = typed[0] >= 'A' && typed[0] <= 'Z' ? static_cast<char>(typed[0] + 32) : typed[0];
    switch (c) {
      case 'y':
        *answer = 'y';
        return;
      case 'n':
        *answer = 'n';
        return;
      case 'a':
        overwriteAll = true;
        *answer = 'y';
        return;
      case 'e':
        skipAll = true;
        *answer = 'n';
        return;
      case 'q':
        dialogState = 1;
        *answer = 'q';
        return;
      case 'r': {
        std::fputs("New name: ", stderr);
        std::fflush(stderr);
        char newName[1024];
        if (!ReadTerminalLine(newName, sizeof newName, true) || newName[0] == 0) continue;
        char ansi[MaxNameSize];
        if (!ConsoleToAnsi(newName, ansi, sizeof ansi)) {
          std::fputs("That name cannot be used here.\n", stderr);
          continue;
        }
        std::strcpy(name, ansi);
        *answer = 'r';
        return;
      }
      default:
        break;
    }
  }
}

void ConsoleHost::FinishAfterFatalError() {
  if (fatalCleanup != nullptr) fatalCleanup();
  SecureZero(password, sizeof password);
  WipeKeyCache();
  EndProgress();
  std::fflush(stdout);
  std::fflush(stderr);
}
