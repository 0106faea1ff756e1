// The native build has no shell, registry or started programs: every
// action is only recorded, so the passes can be checked.
#include <cstring>

#include "script/actions.h"

void RunSetupProgram(char* command, bool presetup) {
  RecordAction(presetup ? ActionPresetup : ActionSetup, command);
}

void DeleteMatching(const char* value) { RecordAction(ActionDelete, value); }

void CreateShortcutFromScript(char fields[kScriptFieldCount][kScriptTextSize]) {
  char joined[kRecordedTextSize];
  joined[0] = 0;
  size_t used = 0;
  for (int i = 0; i < kScriptFieldCount; ++i) {
    const char* part = fields[i];
    size_t n = std::strlen(part);
    size_t room = sizeof(joined) - 2 - used;  // used stays at most size - 2
    if (n > room) n = room;
    std::memcpy(joined + used, part, n);
    used += n;
    if (i + 1 < kScriptFieldCount && used < sizeof(joined) - 2) joined[used++] = '|';
    joined[used] = 0;
  }
  RecordAction(ActionShortcut, joined);
}

bool PickTempFolder(char* folder) {
  folder[0] = 0;
  RecordAction(ActionPickTempFolder, "");
  return false;
}

void RecallDestination(char* path) { RecordAction(ActionRecallDestination, path); }

void RememberDestination(const char* destination) { RecordAction(ActionRememberDestination, destination); }
