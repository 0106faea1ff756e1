// The command record of one extraction.  The archive keeps a pointer to it
// (for the password of encrypted headers); the extractor reads the rest.
#pragma once
#include <cstdint>
#include "base/name_list.h"
#include "base/paths.h"
#include "platform/platform.h"

const int kPasswordSize = 128;

struct ExtractOptions {
  char command = 'X';              // 'X' extract, 'T' test (decode, write nothing)
  NameList fileMasks;
  NameList archiveNames;
  char destination[MaxNameSize] = {};
  WChar wideDestination[MaxNameSize] = {};
  char password[kPasswordSize] = {};
  bool restoreSecurity = true;
  bool keepBroken = false;
  bool setModifiedTime = true;
  bool setCreatedTime = false;
  bool setAccessTime = false;
  int32_t versionToExtract = 0;
  // Names follow the rules of Windows: device names and ':' are changed,
  // names that Windows folds into one (case, trailing dots and spaces) are
  // warned about.  On where Windows is the system.
  bool windowsNames = !OsHasUnixModes();
};
