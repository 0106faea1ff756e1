#include "script/actions.h"

#include <cstring>

static ScriptActionRecord recorded[kMaxRecordedActions];
static int recordedCount;

static void Record(int kind, const char* text) {
  if (recordedCount >= kMaxRecordedActions) return;
  ScriptActionRecord& r = recorded[recordedCount++];
  r.kind = kind;
  std::strncpy(r.text, text, sizeof(r.text) - 1);
  r.text[sizeof(r.text) - 1] = 0;
}

int RecordedActionCount() { return recordedCount; }

const ScriptActionRecord* RecordedAction(int index) {
  return index >= 0 && index < recordedCount ? &recorded[index] : nullptr;
}

void ClearRecordedActions() { recordedCount = 0; }

void RunSetupProgram(char* command, bool presetup) {
  Record(presetup ? ActionPresetup : ActionSetup, command);
}

void DeleteMatching(const char* value) { Record(ActionDelete, value); }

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
  Record(ActionShortcut, joined);
}

bool PickTempFolder(char* folder) {
  folder[0] = 0;
  Record(ActionPickTempFolder, "");
  return false;
}

void RecallDestination(char* path) { Record(ActionRecallDestination, path); }

void RememberDestination(const char* destination) { Record(ActionRememberDestination, destination); }
