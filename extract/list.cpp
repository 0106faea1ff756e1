/*
 * Opens the archive, finds its start, then reads blocks in order: each file header is passed to
 * visit with its name converted in place from OEM to ANSI. An end block either stops the listing
 * or, when it says a volume follows, switches to that volume.
 */
#include "extract/list.h"

#include "base/code_page.h"
#include "base/error_state.h"
#include "base/paths.h"

bool ListArchive(ExtractOptions* options, const char* name, const WChar* wideName,
                 void (*visit)(void* context, const ListedEntry& entry), void* context) {
  Archive archive(options);
  if (!archive.OpenOrReport(name, wideName)) {
    SetErrorCode(ExitOpen);
    return false;
  }
  if (!archive.LocateArchive(true)) {
    // Only a name ending in "zet" sets a warning exit code here; any other name returns false with
    // no code set.
    if (HasExtension(name, "zet")) SetErrorCode(ExitWarning);
    return false;
  }
  while (archive.IsOpen()) {
    if (archive.ReadBlock() == 0) break;
    if (archive.currentType == kFileHeaderType) {
      ConvertOemToAnsi(archive.fileRecord.name, archive.fileRecord.name);
      ListedEntry entry = {&archive.fileRecord, &archive};
      visit(context, entry);
    } else if (archive.currentType == kEndArchiveType) {
      if ((archive.endHeader.flags & kEndNextVolume) == 0) break;
      if (!SwitchToNextVolume(&archive, nullptr, 'L')) {
        SetErrorCode(ExitWarning);
        break;
      }
      // continue skips SkipToNextBlock, so the next read starts at curBlockPos in the volume just
      // switched to.
      archive.Seek(archive.curBlockPos, DiskFile::SeekBegin);
      continue;
    }
    archive.SkipToNextBlock();
  }
  return true;
}
