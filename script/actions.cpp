// The record of asked actions and the pure parts of the actions.
#include "script/actions.h"

#include <cstring>

#include "base/code_page.h"
#include "base/paths.h"
#include "base/strings.h"

// A fixed store: RecordAction drops actions once it is full, and ClearRecordedActions only resets
// the count.
static ScriptActionRecord recorded[kMaxRecordedActions];
static int recordedCount;

void RecordAction(int kind, const char* text) {
  if (recordedCount >= kMaxRecordedActions) return;
  ScriptActionRecord& r = recorded[recordedCount++];
  r.kind = kind;
  // Longer text is cut to fit and is always terminated.
  std::strncpy(r.text, text, sizeof(r.text) - 1);
  r.text[sizeof(r.text) - 1] = 0;
}

int RecordedActionCount() { return recordedCount; }

const ScriptActionRecord* RecordedAction(int index) {
  // An index out of range yields null.
  return index >= 0 && index < recordedCount ? &recorded[index] : nullptr;
}

void ClearRecordedActions() { recordedCount = 0; }

void AppendCommandTail(char* command, size_t size, const char* tail) {
  if (tail[0] == 0) return;
  // A tail not starting with a blank gets one, so "setup.exe" and "/q" give "setup.exe /q"; an
  // empty tail adds nothing.
  if (tail[0] != ' ') StrAppendBounded(command, " ", size);
  StrAppendBounded(command, tail, size);
}

namespace {

// The extensions of what Windows runs; the first four are programs that
// end with an exit code of their own.
const char* const kProgramExtensions[] = {".exe", ".com", ".bat", ".cmd", ".pif", ".scr", ".msi",
                                          ".inf", ".vbs", ".vbe", ".js",  ".jse", ".wsf", ".wsh"};
const size_t kExitCodePrograms = 4;

bool ExtensionAmong(const char* name, size_t count) {
  const char* extension = FindExtension(name);
  if (extension == nullptr) return false;
  for (size_t i = 0; i < count; ++i)
    if (StrEqualNoCase(extension, kProgramExtensions[i]) == 0) return true;
  return false;
}

}  // namespace

bool IsProgramExtension(const char* name) {
  return ExtensionAmong(name, sizeof(kProgramExtensions) / sizeof(kProgramExtensions[0]));
}

bool GivesExitCode(const char* name) { return ExtensionAmong(name, kExitCodePrograms); }

namespace {

// Whether the text before a "/" of an unquoted command is the program.
bool NamesProgram(const char* text, SetupNameProbe probe) {
  // Without a probe, the text is judged by its extension alone.
  int kind = probe != nullptr ? probe(text) : kSetupNameNone;
  if (kind == kSetupNameFolder) return false;
  if (kind == kSetupNameFile || IsProgramExtension(text)) return true;
  // "setup/q" runs setup.exe with /q: the shell finds setup.exe for "setup".
  if (probe == nullptr || FindExtension(text) != nullptr) return false;
  // Room for the text plus ".exe".
  char withExe[kScriptTextSize + 4];
  StrCopyBounded(withExe, text, sizeof(withExe));
  StrAppendBounded(withExe, ".exe", sizeof(withExe));
  return probe(withExe) == kSetupNameFile;
}

}  // namespace

// Splits in place: "\"my setup.exe\" /s" gives file "my setup.exe" and parameters "/s", and
// unquoted "setup/q" gives "setup" and "/q" when the probe finds a file for "setup" or
// "setup.exe".
void SplitSetupCommand(char* command, SetupCommand* out, SetupNameProbe probe) {
  out->file = command[0] == '"' ? command + 1 : command;
  out->parameters = "";
  out->parameterCopy[0] = 0;
  for (char* p = command; *p != 0; ++p) {
    if (*p == '"') {
      char* close = std::strchr(p + 1, '"');
      // The rest, opening quote excluded, stays the file.
      if (close == nullptr) return;  // no closing quote: no parameters
      *close = ' ';
      // The closing quote, now a blank, ends the file at the check below.
      p = close;  // the blank rule below applies to it
    }
    if (*p == ' ') {
      *p = 0;
      out->parameters = p + 1;
      return;
    }
    // Looking one character ahead lets the text before the "/" be probed by ending it there.
    if (p[1] == '/') {
      p[1] = 0;
      bool program = NamesProgram(out->file, probe);
      p[1] = '/';
      // A folder name such as "dir/setup.exe" keeps scanning until the blank.
      if (!program) continue;  // a folder separator
      // The parameters keep their "/".
      StrCopyBounded(out->parameterCopy, p + 1, sizeof(out->parameterCopy));
      p[1] = 0;
      out->parameters = out->parameterCopy;
      return;
    }
  }
}

int SetupPauseMilliseconds(const char* file, bool tempMode, bool presetup) {
  const char* extension = FindExtension(file);
  // A ".exe" file gets no pause; otherwise 200 before a presetup, else 7000 in temp mode or 1000.
  if (extension != nullptr && StrEqualNoCase(extension, ".exe") == 0) return 0;
  if (presetup) return 200;
  return tempMode ? 7000 : 1000;
}

void DestinationValueName(const char* defaultPath, char* out) {
  StrCopyBounded(out, defaultPath, MaxNameSize);
  for (char* p = out; *p != 0; ++p)
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

// Adds the last folder of the default to the chosen folder unless it already ends in it: default
// "C:\Programs\Tool\" and chosen "D:\Apps" give "D:\Apps\Tool".
void AppendProductFolder(char* chosen, size_t size, const char* defaultPath) {
  char product[MaxNameSize];
  StrCopyBounded(product, defaultPath, sizeof(product));
  // The last folder of the default, without trailing separators.
  for (;;) {
    char* last = FindLastChar(product);
    if (last == nullptr || !IsSeparator(*last)) break;
    *last = 0;
  }
  const char* name = FindNamePart(product);
  // An empty name or a drive such as "C:" adds nothing.
  if (name[0] == 0 || (name[1] == ':' && name[2] == 0)) return;  // a root: nothing to add
  char folder[MaxNameSize];
  StrCopyBounded(folder, chosen, sizeof(folder));
  for (;;) {
    char* last = FindLastChar(folder);
    if (last == nullptr || !IsSeparator(*last)) break;
    *last = 0;
  }
  if (StrEqualNoCase(FindNamePart(folder), name) == 0) return;
  size_t length = std::strlen(folder);
  // Folder, separator, name and terminator must fit; otherwise chosen stays unchanged.
  if (length + 1 + std::strlen(name) + 1 > size) return;
  folder[length] = '\\';
  std::strcpy(folder + length + 1, name);
  std::strcpy(chosen, folder);
}

int ShortcutFolderId(char location) {
  switch (location) {
    case 'P':
      return kFolderPrograms;
    case 'S':
      return kFolderStartMenu;
    case 'T':
      return kFolderStartup;
    // Any letter other than P, S or T means the desktop.
    default:
      return kFolderDesktop;
  }
}

void SplitShortcutTarget(const char* field, char* target, char* arguments,
                         bool (*exists)(const char* name)) {
  StrCopyBounded(target, field, kScriptTextSize);
  arguments[0] = 0;
  if (target[0] == '"') {
    // Moves the rest and its terminator one place left, dropping the opening quote.
    std::memmove(target, target + 1, std::strlen(target));
    if (target[0] == 0) return;
    char* close = FindCharMb(target + 1, '"');
    if (close != nullptr) {
      // Arguments keep any blank after the closing quote.
      StrCopyBounded(arguments, close + 1, kScriptTextSize);
      *close = 0;
    }
    return;
  }
  // Unquoted: "C:\Tools\run.exe /x" is cut at the blank whose prefix exists, giving arguments
  // "/x".
  if (exists(target)) return;
  // The last blank or "/" before which an existing file is named wins.
  char* cut = nullptr;
  for (char* p = target; *p != 0; ++p) {
    if (*p != ' ' && *p != '/') continue;
    char saved = *p;
    *p = 0;
    if (exists(target)) cut = p;
    *p = saved;
  }
  if (cut == nullptr) return;
  if (*cut == ' ') {
    const char* rest = cut + 1;
    while (*rest == ' ') ++rest;
    StrCopyBounded(arguments, rest, kScriptTextSize);
  } else {
    // At a "/" cut the arguments keep the "/".
    StrCopyBounded(arguments, cut, kScriptTextSize);
  }
  *cut = 0;
}

void AppendLinkName(char* folder, const char* nameField, const char* targetField) {
  size_t start = std::strlen(folder);
  StrAppendBounded(folder, FindNamePart(nameField[0] != 0 ? nameField : targetField), MaxNameSize);
  const char* extension = FindExtension(folder + start);
  // Only the appended part is checked, case-insensitively, so "App.lnk" gets no second ".lnk".
  if (extension == nullptr || StrEqualNoCase(extension, ".lnk") != 0)
    StrAppendBounded(folder, ".lnk", MaxNameSize);
}

void TempFolderName(const char* tempPath, const char* prefix, int number, char* out, size_t size) {
  FormatStringN(out, size, "%s%s%d", tempPath, prefix, number);
}

void MovedFileName(const char* name, int number, char* out, size_t size) {
  // "a.dll" and 2 give "a.dll.2.tmp".
  FormatStringN(out, size, "%s.%d.tmp", name, number);
}

void AddTrailingBackslash(char* text, size_t size) {
  size_t n = std::strlen(text);
  // Empty text also gets a backslash.
  if (n == 0 || text[n - 1] != '\\') StrAppendBounded(text, "\\", size);
}
