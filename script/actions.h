// The actions the script's commands and the Install flow end in: programs
// run before and after extraction, deletion, shortcuts, the temporary
// destination and the remembered destination.
//
// The module's build carries them out (actions_win32.cpp); the native build
// only records what was asked (actions_posix.cpp), so that the passes can be
// checked.  The pure parts (command splitting, names, pauses) are shared and
// tested natively.
#pragma once
#include <cstddef>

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
void RecordAction(int kind, const char* text);
int RecordedActionCount();
const ScriptActionRecord* RecordedAction(int index);
void ClearRecordedActions();

// ---- Pure parts --------------------------------------------------------

// Appends the command-line tail: a blank first unless the tail starts with
// one.  Cut to size bytes.
void AppendCommandTail(char* command, size_t size, const char* tail);

// What a name stands for on disk, as a Setup command's split asks it.
enum SetupNameKind { kSetupNameNone = 0, kSetupNameFile = 1, kSetupNameFolder = 2 };
typedef int (*SetupNameProbe)(const char* name);

// A Setup command split into the program and its parameters, in place.
// The program starts after a leading double quote; a quoted name ends at
// its closing quote, an unquoted one at the first blank.  A "/" in an
// unquoted name is a folder separator ("tools/setup.bat", "C:/Apps/a.exe")
// unless the text before it names a program: it has a program's extension
// (IsProgramExtension) or probe finds a file of that name (or, for a name
// without extension, of that name with ".exe"), and no folder of that name.
// Then the name ends there and the parameters start at the "/", so
// "app.exe/q" starts app.exe with /q.  A null probe knows no files.
struct SetupCommand {
  const char* file;        // inside the command buffer
  const char* parameters;  // inside the command or parameterCopy; "" when none
  char parameterCopy[kScriptTextSize];
};
void SplitSetupCommand(char* command, SetupCommand* out, SetupNameProbe probe = nullptr);

// Whether a name ends with the extension of something Windows runs:
// .exe .com .bat .cmd .pif .scr .msi .inf and the script host's files.
bool IsProgramExtension(const char* name);
// Whether a name is a program whose exit code is its verdict (.exe .com
// .bat .cmd); a document opens in a viewer a person would have to close.
bool GivesExitCode(const char* name);

// The pause after starting a program that is not an .exe: the shell may
// still be opening it when the installer goes on.  0 for an .exe.
int SetupPauseMilliseconds(const char* file, bool tempMode, bool presetup);

// The registry value name of a destination: ':', '\\' and '/' become '%'.
// out holds 1024 bytes.
void DestinationValueName(const char* defaultPath, char* out);

// A folder picked with Browse gets the last folder of the script's default
// destination appended ("C:\\" and "Orvex Demo" give "C:\\Orvex Demo"),
// unless it already ends with that folder (compared without regard to
// case) or the script set no destination below a root.  Picking a folder
// that holds the user's own files then never installs into it.  chosen
// holds size bytes; it stays unchanged when the result would not fit.
void AppendProductFolder(char* chosen, size_t size, const char* defaultPath);

// The special folder of a Shortcut location (first character of field 0,
// already upper-cased): Programs, Start menu, Startup, else the desktop.
int ShortcutFolderId(char location);
enum {
  kFolderPrograms = 2,
  kFolderStartup = 7,
  kFolderStartMenu = 11,
  kFolderDesktop = 16,
};

// Splits field 1 of a Shortcut line into target and arguments (each 4096
// bytes).  exists(name) tells whether a file of that name exists; it is
// asked for the whole text and for every prefix that ends before a blank
// or "/" when the whole text names nothing.
void SplitShortcutTarget(const char* field, char* target, char* arguments,
                         bool (*exists)(const char* name));

// Appends the link file's name to folder (1024 bytes): the name part of
// the name field, or of the target field when it is empty, with ".lnk"
// added unless it already ends so.
void AppendLinkName(char* folder, const char* nameField, const char* targetField);

// The temporary folder name for number: tempPath + prefix + number.
void TempFolderName(const char* tempPath, const char* prefix, int number, char* out, size_t size);

// The name an undeletable file is moved to: name + "." + number + ".tmp".
void MovedFileName(const char* name, int number, char* out, size_t size);

// Appends "\\" when text (size bytes) is empty or does not end with one.
void AddTrailingBackslash(char* text, size_t size);

// ---- Windows only --------------------------------------------------------

// The path of a special folder (CSIDL value) into out (260 bytes or more);
// empty when the system has none.
void GetSpecialFolder(char* out, int folderId);
// Saves a shell link; description, arguments and iconFile may be null.
bool CreateShellLink(const char* target, const char* linkPath, const char* description,
                     const char* arguments, const char* iconFile);
