// The installer script: the command language carried in the archive
// comment.  RunScriptPass reads the whole script once per pass and carries
// out the commands that belong to that pass.
#pragma once

enum ScriptPass {
  PassDialog = 0,      // at dialog start: Text, Title, Path
  PassTempFolder = 1,  // at dialog start, after the license dialog
  PassDelete = 2,      // on Install, before extraction
  PassLicense = 3,     // inside the license dialog's initialisation
  PassSetup = 4,       // after the start dialog closed cleanly
  PassPresetup = 5,    // on Install, first
  PassShortcut = 6,    // on Install, after extraction
  PassEarly = 7,       // at dialog start, first of all
};

enum {
  kScriptLineSize = 4096,  // line, name, value and field buffers
  kTextBlockSize = 65536,  // a Text or License block
};

// The dialog a pass works on: the start dialog, or the license dialog in
// PassLicense.  driver/ implements it over the dialog window; tests record.
struct ScriptWindow {
  virtual ~ScriptWindow() {}
  virtual void SetCaption(const char* text) = 0;
  // The destination field (control 101) and its drop-down list.
  virtual void SetDestination(const char* path) = 0;
  virtual void AddDestinationChoice(const char* path) = 0;
  // A Yes/No question box owned by the dialog; true for Yes.
  virtual bool AskYesNo(const char* question, const char* caption) = 0;
  virtual void EndDialog(int result) = 0;
};

// The commands, numbered as the module's table has them.
enum ScriptCommand {
  CmdDelete,
  CmdText,
  CmdTitle,
  CmdPath,
  CmdSilent,
  CmdOverwrite,
  CmdSetup,
  CmdTempMode,
  CmdLicense,
  CmdPresetup,
  CmdExtSign,
  CmdShortcut,
  CmdSavePath,
  CmdCount,
};

// The command a line's name stands for (compared without regard to case,
// whole name, blanks included), or -1 for a remark, text or a blank line.
int FindScriptCommand(const char* name);
// The name of a command as the table writes it.
const char* ScriptCommandName(int command);

// True when a Path value names no folder: nothing but blanks and double
// quotes, after a ".\" of its own.  Such a line leaves the destination as
// it was.
bool PathNamesNoFolder(const char* value);

// Runs one pass over the script; window may be null (PassSetup).  Does
// nothing when script is null.
void RunScriptPass(ScriptWindow* window, const char* script, int pass);

// Reads one line from pos.  With a value buffer the line is split at its
// first "=" into name and value (environment variables expanded in the
// value); without one the whole line goes to name.  Buffers hold
// kScriptLineSize bytes; longer lines are cut.  Returns the position of the
// next line, or null when pos is null or at the end of the text.
const char* ReadScriptLine(const char* pos, char* name, char* value, bool* hasValue);

// Splits the next comma-separated field off a value (quotes group, two
// quotes stand for one).  field holds kScriptLineSize bytes.  Returns the
// position of the next field, or null when there is nothing more.
const char* SplitField(const char* pos, char* field);

// Reads the block of lines that follows a Text or License command, up to a
// line starting with "}".  Returns a heap text (kTextBlockSize bytes) owned
// by the caller (free with FreeScriptText), or null when out of memory.
char* ReadTextBlock(const char* pos);
void FreeScriptText(char* text);

// "\\" becomes one backslash and "\n" a line feed, in place.
void UnescapeMessage(char* text);
