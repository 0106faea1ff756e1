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
  bool filters = true;
  bool dereference = false;  // a: follow links named on the command line
  const char* outputFolder = nullptr;
  bool assumeYes = false;
  uint8_t unpackVersion = 29;
  PackNameEncoding nameEncoding = kPackNamesCompact;
  const char* archive = nullptr;
  // a: what to add; d: the names or masks of the entries to delete.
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
