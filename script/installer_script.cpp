/*
 * Carries out one pass over the install script: each line is read as a name and a value, and the
 * value is also split into six fields. Most commands act only in the pass they belong to; Silent
 * and Overwrite act in every pass. Settings go into the shared installerOptions, the window gets
 * its caption and destination choices, and the work itself goes to the actions. The passes must
 * run in order, since PassEarly sets tempMode and savePath, which the later passes read (SetPath
 * recalls a destination only when savePath is set).
 */
#include "script/installer_script.h"

#include <cstdlib>
#include <cstring>

#include "base/host.h"
#include "script/actions.h"
#include "script/installer_state.h"
#include "script/script_system.h"

namespace {

// outSize must be at least 1; longer text is cut to outSize - 1 bytes.
void CopyBounded(char* out, size_t outSize, const char* text) {
  size_t n = std::strlen(text);
  if (n >= outSize) n = outSize - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// Joins a piece to the description; consecutive pieces are separated by <br>.
void AppendDescription(const char* piece) {
  // A null description means no piece yet, so the first piece gets no separator: "A" then "B"
  // gives "A<br>B".
  char* old = installerOptions.descriptionText;
  size_t oldLength = old != nullptr ? std::strlen(old) : 0;
  size_t pieceLength = std::strlen(piece);
  size_t separator = old != nullptr ? 4 : 0;
  char* text = static_cast<char*>(std::realloc(old, oldLength + separator + pieceLength + 1 + 5));
  if (text == nullptr) return;  // out of memory: the description stays as it was
  if (separator != 0) std::memcpy(text + oldLength, "<br>", 4);
  std::memcpy(text + oldLength + separator, piece, pieceLength + 1);
  installerOptions.descriptionText = text;
}

void SetPath(ScriptWindow* window, const char* value) {
  // Resolved, an empty value would be the Program Files folder itself (the
  // files would land among other programs') or no folder at all.
  if (PathNamesNoFolder(value)) return;
  const char* p = value;
  if (*p == '"') ++p;
  char destination[kInstallerPathSize];
  // ".\Demo" stays relative as "Demo", "\Demo" and "C:\Demo" are kept as written, and "Demo" goes
  // below Program Files ("C:\Program Files\Demo"), or stays as written when that folder cannot be
  // read.
  if (p[0] == '.' && p[1] == '\\') {
    CopyBounded(destination, sizeof(destination), p + 2);
  } else if (p[0] == '\\' || (p[0] != 0 && p[1] == ':')) {
    CopyBounded(destination, sizeof(destination), p);
  } else {
    char programFiles[kInstallerPathSize];
    if (ReadProgramFilesDir(programFiles, sizeof(programFiles))) {
      size_t n = std::strlen(programFiles);
      if (n > 0 && programFiles[n - 1] != '\\' && n + 1 < sizeof(programFiles)) {
        programFiles[n++] = '\\';
        programFiles[n] = 0;
      }
      size_t rest = std::strlen(p);
      // The value is cut so that the joined path still fits.
      if (n + rest >= sizeof(destination)) rest = sizeof(destination) - 1 - n;
      std::memcpy(destination, programFiles, n);
      std::memcpy(destination + n, p, rest);
      destination[n + rest] = 0;
    } else {
      CopyBounded(destination, sizeof(destination), p);
    }
  }
  size_t length = std::strlen(destination);
  // A value that opened with a quote loses its closing quote here.
  if (length > 0 && destination[length - 1] == '"') destination[length - 1] = 0;
  CopyBounded(installerOptions.defaultPath, sizeof(installerOptions.defaultPath), destination);
  // RecallDestination may replace destination with the remembered one while defaultPath keeps the
  // script's, so both become choices, the second only when it differs.
  if (installerOptions.savePath) RecallDestination(destination);
  if (window != nullptr) {
    window->SetDestination(destination);
    window->AddDestinationChoice(installerOptions.defaultPath);
    if (std::strcmp(destination, installerOptions.defaultPath) != 0)
      window->AddDestinationChoice(destination);
  }
}

void SetSilent(const char* value) {
  if (installerOptions.silentMode == 1) return;  // the switch and Silent=1 are final
  // A digit sets its own level ("3" gives 3); anything else, an empty value included, gives 2.
  installerOptions.silentMode = value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : 2;
}

void SetOverwrite(const char* value) {
  // An empty value counts as "1"; any other character leaves the earlier choice.
  switch (value[0]) {
    case 0:
    case '1':
      installerOptions.overwriteAll = true;
      installerOptions.skipAll = false;
      break;
    case '0':
      installerOptions.overwriteAll = false;
      installerOptions.skipAll = false;
      break;
    case '2':
      installerOptions.overwriteAll = false;
      installerOptions.skipAll = true;
      break;
    default:
      break;
  }
}

void AskTempQuestion(ScriptWindow* window, const char* value,
                     char fields[kScriptFieldCount][kScriptTextSize]) {
  char question[kScriptLineSize];
  char caption[kScriptLineSize];
  caption[0] = 0;
  const char* at = std::strchr(value, '@');
  // The "question@caption" form counts only when the value has no comma; otherwise, or when
  // nothing follows the "@", fields 0 and 1 give the question and caption.
  if (std::strchr(value, ',') == nullptr && at != nullptr) {
    CopyBounded(caption, sizeof(caption), at + 1);
    size_t n = static_cast<size_t>(at - value);
    std::memcpy(question, value, n);
    question[n] = 0;
  }
  if (caption[0] == 0) {
    CopyBounded(question, sizeof(question), fields[0]);
    CopyBounded(caption, sizeof(caption), fields[1]);
  }
  UnescapeMessage(question);
  // Without a window the answer counts as no, so declining ends the dialog with 1 and marks temp
  // mode as declined.
  bool yes = window != nullptr && window->AskYesNo(question, caption);
  if (!yes) {
    installerOptions.tempDeclined = true;
    dialogState = 1;
    if (window != nullptr) window->EndDialog(1);
  }
}

void RunTempMode(ScriptWindow* window, int pass, const char* value,
                 char fields[kScriptFieldCount][kScriptTextSize]) {
  if (pass == PassEarly) {
    // An explicit silent level is kept; only 0 becomes 2.
    if (installerOptions.silentMode == 0) installerOptions.silentMode = 2;
    installerOptions.tempMode = true;
    return;
  }
  char folder[kInstallerPathSize];
  // When no folder is picked, the window's destination stays as it was.
  if (PickTempFolder(folder) && window != nullptr) window->SetDestination(folder);
  // No question is asked when the value is empty or the command line asked for silence.
  if (value[0] != 0 && !installerOptions.silentFromCommandLine) AskTempQuestion(window, value, fields);
}

}  // namespace

bool PathNamesNoFolder(const char* value) {
  const char* p = value;
  if (*p == '"') ++p;
  // "", "\"\"", ".\" and "  " all name no folder; one other character makes it a folder.
  if (p[0] == '.' && p[1] == '\\') p += 2;
  for (; *p != 0; ++p)
    if (*p != ' ' && *p != '"') return false;
  return true;
}

void RunScriptPass(ScriptWindow* window, const char* script, int pass) {
  if (script == nullptr) return;
  // Static: the six fields alone are 24 KB; the passes never nest.
  static char name[kScriptLineSize];
  static char value[kScriptLineSize];
  static char fields[kScriptFieldCount][kScriptTextSize];
  const char* pos = script;
  bool hasValue = false;
  while ((pos = ReadScriptLine(pos, name, value, &hasValue)) != nullptr) {
    const char* field = value;
    // Every line is split, whether or not its command uses the fields.
    for (int i = 0; i < kScriptFieldCount; ++i) field = SplitField(field, fields[i]);
    switch (FindScriptCommand(name)) {
      case CmdDelete:
        if (pass == PassDelete) DeleteMatching(value);
        break;
      case CmdText:
        if (pass == PassDialog) {
          if (hasValue) {
            AppendDescription(value);
          } else {
            char* block = ReadTextBlock(pos);
            if (block != nullptr) {
              AppendDescription(block);
              FreeScriptText(block);
            }
          }
        }
        break;
      case CmdTitle:
        if (pass == PassDialog && window != nullptr) window->SetCaption(value);
        break;
      case CmdPath:
        if (pass == PassDialog) SetPath(window, value);
        break;
      case CmdSilent:
        SetSilent(value);
        break;
      case CmdOverwrite:
        SetOverwrite(value);
        break;
      case CmdSetup:
      case CmdPresetup:
        // One case serves both commands; the pass decides which one runs.
        if (pass == (FindScriptCommand(name) == CmdSetup ? PassSetup : PassPresetup)) {
          char command[kScriptLineSize];
          // A copy, because RunSetupProgram appends the tail to its buffer and changes it, while
          // value stays as read.
          std::memcpy(command, value, sizeof(command));
          RunSetupProgram(command, pass == PassPresetup);
        }
        break;
      case CmdTempMode:
        if (pass == PassEarly || pass == PassTempFolder) RunTempMode(window, pass, value, fields);
        break;
      case CmdLicense:
        if (pass == PassLicense) {
          if (value[0] != 0 && window != nullptr) window->SetCaption(value);
          // A later License line replaces the text of an earlier one.
          FreeScriptText(installerOptions.licenseText);
          installerOptions.licenseText = ReadTextBlock(pos);
        }
        break;
      case CmdShortcut:
        if (pass == PassShortcut) CreateShortcutFromScript(fields);
        break;
      case CmdSavePath:
        if (pass == PassEarly) installerOptions.savePath = true;
        break;
      default:  // ExtSign, remarks, text and blank lines
        break;
    }
  }
}
