// Checks an installer script before it ships: names that are no command,
// values the module ignores or reads otherwise, blocks that do not close,
// and the files Setup and Shortcut name that the archive does not hold.
// The lines, names, fields and blocks are read by the module's own reader
// (installer_script.h), so the checker sees the script as the module does.
#pragma once

struct ScriptCheckSink {
  virtual ~ScriptCheckSink() {}
  // One problem; line counts from 1 as the reader splits lines.
  virtual void Problem(int line, const char* text) = 0;
  // Whether the archive holds a file or folder of this relative name ("\\"
  // and "/" both separate folders, case does not count).  A sink that does
  // not know the archive's names answers true.
  virtual bool HasFile(const char* name) = 0;
  // What the archive holds under this name: kSetupNameFile,
  // kSetupNameFolder or kSetupNameNone (script/actions.h); none also when
  // the sink does not know.  Setup commands are split by it as the module
  // splits them by the disk.
  virtual int NameKind(const char*) { return 0; }
};

// Reports every problem to the sink; returns how many there were.
int CheckInstallerScript(const char* script, ScriptCheckSink* sink);
