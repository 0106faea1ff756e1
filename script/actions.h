// The actions the script's commands and the Install flow end in: programs
// run before and after extraction, deletion, shortcuts, the temporary
// destination and the remembered destination.
//
// For now every action is only recorded (so the passes can be checked) and
// changes nothing on the system.
#pragma once

enum ScriptActionKind {
  ActionSetup,
  ActionPresetup,
  ActionDelete,
  ActionShortcut,
  ActionPickTempFolder,
  ActionRecallDestination,
  ActionRememberDestination,
};

enum { kScriptFieldCount = 6, kScriptTextSize = 4096 };

// command: kScriptTextSize bytes, may be changed (the command-line tail is
// appended to it).
void RunSetupProgram(char* command, bool presetup);
void DeleteMatching(const char* value);
void CreateShortcutFromScript(char fields[kScriptFieldCount][kScriptTextSize]);
// Writes a fresh temporary folder name (1024 bytes); false when none is made.
bool PickTempFolder(char* folder);
// path: 1024 bytes, in the script's destination, out the remembered one.
void RecallDestination(char* path);
void RememberDestination(const char* destination);

// The record of what was asked, oldest first; at most kMaxRecordedActions
// are kept (later ones are dropped).
enum { kMaxRecordedActions = 32, kRecordedTextSize = 512 };
struct ScriptActionRecord {
  int kind;
  char text[kRecordedTextSize];  // the argument; Shortcut fields joined with "|"
};
int RecordedActionCount();
const ScriptActionRecord* RecordedAction(int index);
void ClearRecordedActions();
