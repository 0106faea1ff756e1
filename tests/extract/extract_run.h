// Extracts (command 'X') or tests ('T') every entry of one archive file with
// the core's extractor, as the module does, and returns the error record's
// exit code.
#pragma once
#include <cstring>
#include <string>
#include "base/error_state.h"
#include "extract/extractor.h"

inline int ExtractEverything(const std::string& archive, const std::string& destination, char command = 'X',
                             bool keepBroken = false) {
  ExtractOptions options;
  options.command = command;
  options.keepBroken = keepBroken;
  options.fileMasks.Add("*", nullptr);
  options.archiveNames.Add(archive.c_str(), nullptr);
  std::strcpy(options.destination, destination.c_str());
  Extractor extractor;
  extractor.ExtractAll(&options);
  return GetErrorCode();
}
