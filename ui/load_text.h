// Texts of the string table (ids 100 to 155, 620 to 626), as the user sees them.
#pragma once

enum { kLoadTextSize = 256, kLoadTextBuffers = 8 };

// The text of a string-table id (at most 255 characters); "" when the id has
// no entry.  Texts come from eight buffers used in rotation: a returned text
// stays valid until eight more have been loaded.
const char* LoadText(int id);

// The untranslated string-table text of id into out; "" when there is none.
// Windows: the module's own string resources.  Natively: the English table.
void LoadStringTableText(int id, char* out, int outSize);

// Routes the core's message texts (base/messages.h) through LoadText.
void InstallCoreTextLookup();

// Ids of the texts the installer shows.
enum {
  TextSelectDestination = 100,
  TextExtracting = 101,
  TextSkipping = 102,
  TextCannotOpenFile = 109,
  TextArchiveDamaged = 120,
  TextNextVolume = 123,
  TextClose = 125,
  TextErrorCaption = 126,
  TextErrorsEncountered = 127,
  TextBytes = 128,
  TextModifiedOn = 129,
  TextFolderNotAccessible = 130,
  TextFilesNotCreated = 131,
  TextFilesCorrupt = 132,
  TextAllFiles = 133,
  TextDefaultDescriptionFirst = 150,
  TextDefaultDescriptionLast = 155,
  TextRunning = 620,
  TextProgramExit = 621,
  TextCannotStart = 622,
  TextNoPassword = 623,
  TextKeptExisting = 624,
  TextExitCode = 625,
  TextNotFoundSkipped = 626,
};
