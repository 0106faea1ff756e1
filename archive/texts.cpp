/*
 * Looks up the text of a string-table id. A non-empty text from CoreText comes first; otherwise
 * the built-in English table below is searched in order; otherwise the result is an empty string.
 */
#include "archive/texts.h"

#include "base/messages.h"

namespace {

struct ReaderTextEntry {
  int id;
  const char* text;
};

// The table is searched one entry at a time, so its order does not matter. Each id should appear
// only once: a duplicate after the first is never reached.
const ReaderTextEntry readerTexts[] = {
    {MsgExtracting, "Extracting %s"},
    {MsgSkipping, "Skipping %s"},
    {MsgUnexpectedEnd, "Unexpected end of archive"},
    {MsgHeaderCorrupt, "The file \"%s\" header is corrupt"},
    {MsgUnknownMethod, "Unknown method in %s"},
    {MsgCannotCreateFolder, "Cannot create folder %s"},
    {MsgCrcFailedEncrypted, "CRC failed in the encrypted file %s (wrong password ?)"},
    {MsgCrcFailed, "CRC failed in %s"},
    {MsgPackedCrcFailed, "Packed data CRC failed in %s"},
    {MsgWrongPassword, "Wrong password for %s"},
    {MsgVolumeAbsent, "The required volume is absent"},
    {MsgUnknownFormat, "The archive is either in unknown format or damaged"},
    {MsgExtractingFrom, "Extracting from %s"},
    {MsgArchiveHeaderCorrupt, "The archive header is corrupt"},
    {MsgWrongVolume, "%s is not the next volume of this archive"},
    {MsgPathThroughLink, "Cannot create %s: a folder on its path is a link"},
    {MsgLinkNotMade, "Link %s skipped: links are not made here"},
    {MsgLinkOutside, "Link %s skipped: it leads outside the destination"},
    {MsgLinkInvalid, "Link %s skipped: its target is not valid"},
    {MsgControlCharacters, "Control characters in names were replaced with \"_\""},
    {MsgDeviceName, "%s is a device name on Windows: extracted as %s"},
    {MsgColonInName, "%s: a \":\" would name an NTFS stream: extracted as %s"},
    {MsgSameFile, "%s and %s are one file on Windows"},
    {MsgShortNameTaken, "%s is the short name of %s: not extracted"},
    {MsgOverwrittenInPlace, "No room for a second copy of %s: it is overwritten in place"},
};

}  // namespace

const char* ReaderText(int id) {
  const char* text = CoreText(id);
  // An empty core text counts as no text, so the built-in English is used instead.
  if (text != nullptr && text[0] != 0) return text;
  for (const ReaderTextEntry& entry : readerTexts)
    if (entry.id == id) return entry.text;
  // An id known to neither source gives an empty string, so the result is never null.
  return "";
}
