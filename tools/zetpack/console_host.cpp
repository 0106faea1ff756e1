#include "tools/zetpack/console_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "archive/texts.h"
#include "base/code_page.h"
#include "base/error_state.h"
#include "base/messages.h"
#include "base/paths.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_zero.h"
#include "tools/zetpack/commands.h"
#include "platform/platform.h"
#include "tools/zetpack/console_text.h"
#include "tools/zetpack/terminal.h"

namespace {

// Entries from this size on show their progress in bytes.
const int64_t kLargeEntry = 1 << 20;
// The width the progress line keeps within.
const int kProgressWidth = 79;

// When text was formatted from a core text with one "%s", its argument.
bool MatchTemplate(const char* text, const char* format, std::string* argument) {
  const char* hole = std::strstr(format, "%s");
  if (hole == nullptr || (hole == format && hole[2] == 0)) return false;
  size_t head = static_cast<size_t>(hole - format), tail = std::strlen(hole + 2), length = std::strlen(text);
  if (length < head + tail || std::strncmp(text, format, head) != 0 ||
      std::strcmp(text + length - tail, hole + 2) != 0)
    return false;
  argument->assign(text + head, length - head - tail);
  return true;
}

void ShowSize(int64_t bytes, char* out, int size) {
  double value = static_cast<double>(bytes);
  if (bytes >= (int64_t(1) << 30))
    std::snprintf(out, static_cast<size_t>(size), "%.2f GB", value / (1 << 30));
  else
    std::snprintf(out, static_cast<size_t>(size), "%.1f MB", value / (1 << 20));
}

}  // namespace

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
  std::fprintf(stderr, "\r%*s\r", kProgressWidth, "");
  std::fflush(stderr);
  barShown = false;
  lastPercent = -1;
}

void ConsoleHost::Print(const char* text) {
  EndProgress();
  bool written = std::fputs(text, stdout) >= 0 && std::fputc('\n', stdout) != EOF;
  if (((flushLines && std::fflush(stdout) != 0) || !written) && !outputFailed) {
    outputFailed = true;
    outputError = errno;
  }
}

bool ConsoleHost::OutputFailed(int* error) {
  // Lines into a file or pipe wait in the buffer: what is left goes now.
  if (std::fflush(stdout) != 0 && !outputFailed) {
    outputFailed = true;
    outputError = errno;
  }
  if (outputFailed) *error = outputError;
  return outputFailed;
}

void ConsoleHost::Note(const char* text) {
  if (!quiet) Print(text);
}

void ConsoleHost::PrintError(const char* text) {
  EndProgress();
  std::fflush(stdout);
  if (std::strncmp(text, "zetpack: ", 9) == 0) {
    std::fputs(text, stderr);
  } else {
    std::fputs("zetpack: ", stderr);
    std::fputs(text, stderr);
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void ConsoleHost::ShowArchiveName(char* out, int size) const {
  out[0] = 0;
  if (archive == nullptr) return;
  if (archive->wideName[0] != 0)
    WideToConsole(archive->wideName, out, size);
  else
    AnsiToConsole(archive->name, out, size);
}

void ConsoleHost::FlushEntry() {
  if (pendingEntry[0] == 0) return;
  Print(pendingEntry);
  pendingEntry[0] = 0;
}

void ConsoleHost::LogLine(const char* text) {
  char line[4096];
  AnsiToConsole(text, line, sizeof line);
  Note(line);
}

// The volume lines of the reader ("Extracting from NAME").
void ConsoleHost::LogMessage(const char* text) {
  std::string volume;
  if (!MatchTemplate(text, ReaderText(MsgExtractingFrom), &volume)) {
    LogLine(text);
    return;
  }
  if (!volumeLines) return;
  FlushEntry();
  char shown[4096], line[4200];
  AnsiToConsole(volume.c_str(), shown, sizeof shown);
  std::snprintf(line, sizeof line, "Next volume: %s", shown);
  Note(line);
}

// Core texts name the entry being handled by its ANSI form; the console
// shows the name the entry line showed.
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
}

// The core's error lines: those of a failed system call name the file and
// the system's reason; those about the archive name the archive (volume).
void ConsoleHost::LogErrorLine(const char* text) {
  uint32_t osError = OsGetLastError();
  if (muted) return;
  errorLines++;
  if (text == nullptr || text[0] == 0) return;
  std::string name;
  char shown[12400], line[12400 + 4096 + 32];
  // The password prompt has said why (or the user stopped it).
  if (MatchTemplate(text, ReaderText(MsgWrongPassword), &name)) return;
  if (std::strcmp(text, ReaderText(MsgVolumeAbsent)) == 0) {
    volumeMissing = true;
    if (missingVolume[0] != 0 && std::strcmp(missingVolume, refusedVolume) == 0) return;
    if (missingVolume[0] != 0) {
      ZetError(line, sizeof line, missingVolumeError, "cannot open the next volume %s", missingVolume);
    } else {
      ShowArchiveName(shown, sizeof shown);
      ZetError(line, sizeof line, 0, "%s: the next volume is absent", shown);
    }
    PrintError(line);
    return;
  }
  if (MatchTemplate(text, ReaderText(MsgWrongVolume), &name)) {
    volumeMissing = true;
    AnsiToConsole(name.c_str(), refusedVolume, sizeof refusedVolume);
    ZetError(line, sizeof line, 0, "%s does not continue this archive (a volume of another set, or out of order)",
             refusedVolume);
    PrintError(line);
    return;
  }
  struct SystemText {
    const char* format;
    const char* shownAs;
    bool dropsEntry;  // the entry was not extracted after all
    bool systemReason = true;
  };
  // The longer texts first: they begin like the plain "Cannot create %s".
  const SystemText systemTexts[] = {
      {ReaderText(MsgPathThroughLink), "cannot create %s: a folder on its path is a link", true, false},
      {ReaderText(MsgCannotCreateFolder), "cannot create the folder %s", true},
      {CoreText(TextCannotCreate), "cannot create %s", true},
      {CoreText(TextCannotOpen), "cannot open %s", false},
      {CoreText(TextWriteError), "write error in %s", false},
      {CoreText(TextReadError), "read error in %s", false},
  };
  for (const SystemText& s : systemTexts) {
    if (!MatchTemplate(text, s.format, &name)) continue;
    if (s.dropsEntry)
      pendingEntry[0] = 0;
    else
      FlushEntry();
    ShowCoreText(name.c_str(), shown, sizeof shown);
    ZetError(line, sizeof line, s.systemReason ? osError : 0, s.shownAs, shown);
    PrintError(line);
    return;
  }
  // A link that is not made gets no Extracting line either.
  bool linkSkipped = MatchTemplate(text, ReaderText(MsgLinkNotMade), &name) ||
                     MatchTemplate(text, ReaderText(MsgLinkOutside), &name) ||
                     MatchTemplate(text, ReaderText(MsgLinkInvalid), &name);
  if (linkSkipped)
    pendingEntry[0] = 0;
  else
    FlushEntry();
  ShowCoreText(text, shown, sizeof shown);
  char archiveName[4096];
  ShowArchiveName(archiveName, sizeof archiveName);
  if (archiveName[0] != 0 && shown[0] != 0) {
    std::snprintf(line, sizeof line, "zetpack: %s: %s", archiveName, shown);
    PrintError(line);
  } else {
    PrintError(shown);
  }
}

void ConsoleHost::ReportError(const char* text) { LogErrorLine(text); }

bool ConsoleHost::NotifyEntry(const char* name, bool skipping) {
  if (dialogState != 0) return false;
  FlushEntry();
  char shown[4096];
  const WChar* wide = currentWideName != nullptr ? currentWideName() : nullptr;
  WChar safe[MaxNameSize];
  if (wide != nullptr && wide[0] != 0)
    StripUnsafePrefixW(wide, safe);
  else if (!AnsiToWide(name, safe, MaxNameSize))
    safe[0] = 0;
  EntryNameToConsole(safe, shown, sizeof shown);
  std::snprintf(lastEntryAnsi, sizeof lastEntryAnsi, "%s", name);
  std::snprintf(lastEntryShown, sizeof lastEntryShown, "%s", shown);
  // Entries decoded only to keep a solid stream in step show nothing.
  if (!skipping && !quiet) std::snprintf(pendingEntry, sizeof pendingEntry, "%s %s", verb, shown);
  lastPercent = -1;
  lastTick = 0;
  return true;
}

void ConsoleHost::DrawEntryProgress() {
  int64_t done = 0, size = 0;
  if (!entryProgress(&done, &size) || size < kLargeEntry) return;
  if (done > size) done = size;
  uint32_t now = OsTickCount();
  int percent = static_cast<int>(done * 100 / size);
  // Redrawn when the percentage moves, at most ten times a second.
  if (barShown && (percent == lastPercent || (now - lastTick < 100 && done < size))) return;
  lastPercent = percent;
  lastTick = now;
  char doneText[32], sizeText[32], head[96];
  ShowSize(done, doneText, sizeof doneText);
  ShowSize(size, sizeText, sizeof sizeText);
  int n = std::snprintf(head, sizeof head, "%3d%%  %s of %s  ", percent, doneText, sizeText);
  // The name's tail, in whole UTF-8 characters, fills the rest of the line.
  int room = kProgressWidth - n;
  const char* name = lastEntryShown;
  int characters = 0;
  for (const char* p = name; *p; p++)
    if ((*p & 0xC0) != 0x80) characters++;
  const char* start = name;
  if (characters > room) {
    int skip = characters - (room - 3);
    for (; *start && skip > 0; start++)
      if ((start[1] & 0xC0) != 0x80) skip--;
  }
  int shownCharacters = n + (start != name ? 3 : 0);
  for (const char* p = start; *p; p++)
    if ((*p & 0xC0) != 0x80) shownCharacters++;
  // Spaces cover what is left of a longer line before it.
  std::fprintf(stderr, "\r%s%s%s%*s", head, start != name ? "..." : "", start,
               shownCharacters < kProgressWidth ? kProgressWidth - shownCharacters : 0, "");
  std::fflush(stderr);
  barShown = true;
}

void ConsoleHost::ReportProgress(int64_t total, int64_t done) {
  if (entryProgress != nullptr) {
    // The entry's data is being decoded: it is extracted (a link's target
    // is decoded before the link is known to be made, and tells nothing).
    int64_t done = 0, size = 0;
    if (!entryProgress(&done, &size)) return;
    FlushEntry();
    if (progressBar) DrawEntryProgress();
    return;
  }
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
  char shown[2048];
  AnsiToConsole(shownName != nullptr ? shownName : "", shown, sizeof shown);
  // Asked once per run: a password given or entered earlier is reused.
  if (password[0] == 0 && interactive && !breakRequested) {
    EndProgress();
    for (;;) {
      std::fprintf(stderr, "Enter password for %s: ", shown);
      std::fflush(stderr);
      char typed[512];
      if (!ReadTerminalLine(typed, sizeof typed, false)) break;
      bool converted = ConsoleToAnsi(typed, password, sizeof password);
      SecureZero(typed, sizeof typed);
      if (converted) break;
      password[0] = 0;
      std::fputs("The password holds characters that cannot be used; try again.\n", stderr);
    }
  }
  if (password[0] == 0 && !breakRequested && !passwordMissing) {
    passwordMissing = true;
    char line[2200];
    if (interactive)
      std::snprintf(line, sizeof line, "no password given for %s", shown);
    else
      std::snprintf(line, sizeof line, "%s needs a password (give it with -p)", shown);
    PrintError(line);
  }
  std::memcpy(out, password, sizeof password);
  out[127] = 0;
  // Without a password the entry is not extracted.
  if (out[0] == 0) pendingEntry[0] = 0;
  return out[0] != 0;
}

bool ConsoleHost::AskNextVolume(char* volumeName) {
  missingVolumeError = OsGetLastError();
  AnsiToConsole(volumeName, missingVolume, sizeof missingVolume);
  if (!interactive || assumeYes || breakRequested) return false;
  EndProgress();
  std::fprintf(stderr, "The next volume is needed: %s\n"
                       "Press Enter to try again, type another name, or q to stop: ", missingVolume);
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
    pendingEntry[0] = 0;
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
        pendingEntry[0] = 0;
        *answer = 'n';
        return;
      case 'a':
        overwriteAll = true;
        *answer = 'y';
        return;
      case 'e':
        pendingEntry[0] = 0;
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
  // Encrypted headers without a password end the run through the fatal
  // exit of a user break; only a break is one.
  if (passwordMissing && !breakRequested) OsExitProcess(ExitFatal);
}
