// The two process-wide records of the installer: the settings made by the
// command line and the script (InstallerOptions), and the state of the
// running installer (InstallerState).  Both are plain records with static
// storage; the cancellation state is the global dialogState of base/host.h.
//
// They live here rather than in driver/ because the script passes and the
// command line, which fill most of them, also build and run natively.
#pragma once

enum {
  kInstallerPathSize = 1024,
  kInstallerPasswordSize = 128,
};

struct InstallerOptions {
  // 0 = normal; 1 = fully silent; any other value (normally 2) = start the
  // installation at once with the dialog visible.
  int silentMode;
  bool silentFromCommandLine;
  // From the first blank or slash after the program name; handed on to the
  // Setup and Presetup programs.
  char commandLineTail[kInstallerPathSize];
  char* scriptText;  // the archive comment, NUL-terminated, or null
  int scriptLength;
  char* descriptionText;  // collected by Text commands
  char* licenseText;      // set by the License command
  bool tempMode;
  bool tempDeclined;
  const char* tempFolderPrefix;  // "ZetSFX" (null at process start stands for it)
  bool savePath;
  char defaultPath[kInstallerPathSize];
  bool overwriteAll;
  bool skipAll;
  // The module's own switches, taken out of the tail: /unattended (never a
  // window, never a wait for a person), /log=FILE, /d=DIR (the destination,
  // over the script's Path) and /password-file=FILE.
  bool unattended;
  char logPath[kInstallerPathSize];
  char destinationOverride[kInstallerPathSize];
  char passwordFile[kInstallerPathSize];
};

struct InstallerState {
  void* dialogWindow;  // the start dialog while it exists; owner of prompts
  void* messageOwner;  // owner of error message boxes during extraction
  int errorMessageCount;
  bool finished;    // the Install button reads Close
  bool extracting;  // between entering the destination and the Shortcut pass
  bool fatalStop;
  bool logStarted;  // the information window shows the log, not the description
  char modulePath[kInstallerPathSize];
  // The module's path in UTF-16 when its ANSI form (modulePath) cannot hold
  // it; the module file and the volumes after it are opened by this name
  // then.  Empty otherwise.
  char16_t wideModulePath[kInstallerPathSize];
  char password[kInstallerPasswordSize];  // zeroed before exit
  void* instance;
  void* icon;
  void* bitmap;
  void* descriptionView;
  void* licenseView;
  // A Setup or Presetup program that could not be started, and the last
  // non-zero exit code of a Setup program that was waited for.
  bool programNotStarted;
  int setupExitCode;
};

// The exit code of a run whose Setup or Presetup program could not be started.
enum { kExitProgramNotStarted = 10 };

extern InstallerOptions installerOptions;
extern InstallerState installerState;

// Back to the start values (for tests that run several installs in one process).
void ResetInstallerRecords();

// Overwrites a secret so the compiler cannot drop the stores.
void WipeBytes(void* data, unsigned size);
