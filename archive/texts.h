// String-table ids of the texts the reader and the extraction write.  The
// texts themselves come from CoreText (base/messages.h).
#pragma once

enum {
  MsgExtracting = 101,            // "Extracting %s"
  MsgSkipping = 102,              // "Skipping %s"
  MsgUnexpectedEnd = 103,         // "Unexpected end of archive"
  MsgHeaderCorrupt = 104,         // "The file \"%s\" header is corrupt"
  MsgUnknownMethod = 108,         // "Unknown method in %s"
  MsgCannotCreateFolder = 111,    // "Cannot create folder %s"
  MsgCrcFailedEncrypted = 112,    // "CRC failed in the encrypted file %s (wrong password ?)"
  MsgCrcFailed = 113,             // "CRC failed in %s"
  MsgPackedCrcFailed = 114,       // "Packed data CRC failed in %s"
  MsgWrongPassword = 115,         // "Wrong password for %s"
  MsgVolumeAbsent = 119,          // "The required volume is absent"
  MsgUnknownFormat = 120,         // "The archive is either in unknown format or damaged"
  MsgExtractingFrom = 121,        // "Extracting from %s"
  MsgArchiveHeaderCorrupt = 124,  // "The archive header is corrupt"
  // Texts beyond the classic table; the module's string table holds them
  // too, so that a messages file can translate them.
  MsgWrongVolume = 160,           // "%s is not the next volume of this archive"
  MsgPathThroughLink = 601,       // "Cannot create %s: a folder on its path is a link"
  MsgLinkNotMade = 602,           // "Link %s skipped: links are not made here"
  MsgLinkOutside = 603,           // "Link %s skipped: it leads outside the destination"
  MsgLinkInvalid = 604,           // "Link %s skipped: its target is not valid"
  MsgControlCharacters = 605,     // "Control characters in names were replaced with \"_\""
  MsgDeviceName = 610,            // "%s is a device name on Windows: extracted as %s"
  MsgColonInName = 611,           // "%s: a \":\" would name an NTFS stream: extracted as %s"
  MsgSameFile = 612,              // "%s and %s are one file on Windows"
  MsgShortNameTaken = 613,        // "%s is the short name of %s: not extracted"
  MsgOverwrittenInPlace = 614,    // "No room for a second copy of %s: it is overwritten in place"
};

// The text of a string-table id: the installed catalog's or the core's
// text when there is one, else the built-in English text of the reader
// and the extraction.
const char* ReaderText(int id);
