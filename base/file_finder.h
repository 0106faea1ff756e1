// A small wildcard search over one folder (the installer script's Delete
// command walks with it) and the lookup of a single existing name (the
// extraction looks up the file a stream is written to).
#pragma once
#include <cstdint>

#include "base/paths.h"

struct FoundFile {
  char name[MaxNameSize];       // folder part of the mask + the found name (ANSI)
  WChar wideName[MaxNameSize];  // the same; empty when the name is printable ASCII
  uint64_t size;
  uint32_t attributes;
  bool isDirectory;
  uint64_t rawCreated, rawAccessed, rawModified;  // FILETIME values as reported
  // The search failed with an error other than "not found" / "no more files".
  bool searchError;
};

class FileFinder {
 public:
  FileFinder();
  ~FileFinder();
  // wideMask may be null; it is filled from mask when empty.
  void SetMask(const char* mask, const WChar* wideMask = nullptr);
  // The next result; "." and ".." are skipped.  False when the search ends.
  bool Next(FoundFile* found);
  void Close();

 private:
  char mask_[MaxNameSize];
  WChar wideMask_[MaxNameSize];
  bool firstCall_;
  OsFindHandle handle_;
};

// True when name (no wildcards) exists; found describes it.
bool FindOne(const char* name, const WChar* wideName, FoundFile* found);
