// Listing: every file entry of an archive and its volumes, in order, with
// the header as stored (the name converted to the ANSI code page).
#pragma once
#include "archive/archive.h"

struct ListedEntry {
  const FileHeader* header;  // the file record; valid during the call only
  const Archive* archive;    // solid, volume and encryption flags
};

// Calls visit for every file header (parts continued from an earlier
// volume included: the caller sees flag kFileSplitBefore).  Follows the
// volumes when the end block says one follows.  False when the archive
// cannot be opened or located (messages and exit codes as for extraction).
bool ListArchive(ExtractOptions* options, const char* name, const WChar* wideName,
                 void (*visit)(void* context, const ListedEntry& entry), void* context);
