// The zetpack commands and the options they share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "base/memory.h"
#include "pack/pack_method.h"
#include "pack/pack_names.h"
#include "pack/pack_pipeline.h"

class ConsoleHost;

struct ZetpackOptions {
  char command = 0;  // 'a', 'd', 'l', 't', 'x', 'c' (check-script)
  PackMethodKind method = kPackMethodKindLz;
  int level = kPackDefaultLevel;  // -mx: 0 (store) to 5
  int ppmOrder = 0;               // -mo, 0: the level's
  int ppmMegabytes = 0;           // -mm, 0: the level's
  int threads = 0;                // -mt, 0: one per processor
  bool solid = false;
  char password[128] = {};  // ANSI code page
  bool encryptHeaders = false;
  int64_t volumeSize = 0;
  bool numbered = false;
  const char* commentFile = nullptr;  // check-script: the script
  bool strictScript = false;  // problems in the installer script are errors
  const char* sfxModule = nullptr;
  const char* messagesFile = nullptr;  // translations put between module and archive
  int messagesCodePage = 0;            // --codepage: the installer's ANSI code page, 0: not named
  // The installer's identity, written into the module's resources.
  const char* iconFile = nullptr;     // --icon FILE.ico
  const char* pictureFile = nullptr;  // --picture FILE.bmp
  const char* pictureLargeFile = nullptr;  // a second --picture: the one for high DPI
  std::vector<const char*> versionInfo;  // --version-info KEY=VALUE, in the order given
  bool admin = false;                    // --admin
  bool filters = true;
  bool storeSecurity = false;  // -ow: each entry's NTFS security descriptor ("ACL")
  bool storeStreams = false;   // -os: each file's alternate data streams ("STM")
  bool dereference = false;  // a: follow links named on the command line
  const char* outputFolder = nullptr;
  bool assumeYes = false;
  bool quiet = false;  // -q: no line per entry, no summary
  uint8_t unpackVersion = 29;
  PackNameEncoding nameEncoding = kPackNamesCompact;
  const char* archive = nullptr;
  // a: what to add; d: the names or masks of the entries to delete; l, t, x:
  // the entries to read (names, folders or masks).
  std::vector<const char*> paths;
  // a: the folder (-C) each path is read from, null for the current one.
  std::vector<const char*> pathFolders;
};

// Each returns the process exit code.
int RunAdd(const ZetpackOptions& options, ConsoleHost* host);
int RunDelete(const ZetpackOptions& options, ConsoleHost* host);
int RunList(const ZetpackOptions& options, ConsoleHost* host);
int RunExtract(const ZetpackOptions& options, ConsoleHost* host);  // 't' and 'x'
int RunCheckScript(const ZetpackOptions& options, ConsoleHost* host);

// Checks an installer script (the bytes of its file) and prints each
// problem with its line, as a warning or (strict) an error.  names: what
// the archive holds, or null when unknown.  Returns the number of problems.
int CheckShippedScript(const char* file, const uint8_t* bytes, uint32_t size,
                       const std::vector<std::u16string>* names, bool strict, ConsoleHost* host);

// Appends the messages block made from a messages file to the module;
// 0, or the exit code after printing why (a malformed line: its number).
// codePage: --codepage or 0.  Lines that can never take effect are
// warnings, or with strict errors that write nothing.
int AppendMessages(const char* file, int codePage, bool strict, GrowableArray<uint8_t>* module, ConsoleHost* host);

// zetpack texts MODULE: every text of the module as a messages file.
int RunTexts(const char* moduleFile, ConsoleHost* host);

// Reads a whole file (module, comment, messages) into memory.
bool ReadWholeFile(const char* arg, GrowableArray<uint8_t>* bytes);

// Set by the break key; the commands stop at their next step.
extern volatile bool breakRequested;
