// The zetpack commands and the options they share.
#pragma once
#include <cstdint>
#include <vector>
#include "pack/pack_method.h"
#include "pack/pack_names.h"

class ConsoleHost;

struct ZetpackOptions {
  char command = 0;  // 'a', 'd', 'l', 't', 'x'
  PackMethodKind method = kPackMethodKindStore;
  bool solid = false;
  char password[128] = {};  // ANSI code page
  bool encryptHeaders = false;
  int64_t volumeSize = 0;
  bool numbered = false;
  const char* commentFile = nullptr;
  const char* sfxModule = nullptr;
  const char* messagesFile = nullptr;  // translations put between module and archive
  // The installer's identity, written into the module's resources.
  const char* iconFile = nullptr;     // --icon FILE.ico
  const char* pictureFile = nullptr;  // --picture FILE.bmp
  std::vector<const char*> versionInfo;  // --version-info KEY=VALUE, in the order given
  bool admin = false;                    // --admin
  bool filters = true;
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

// Set by the break key; the commands stop at their next step.
extern volatile bool breakRequested;
