// Names of the volumes of a set: the name the writer gives the first
// volume and the succession that the reader follows from it.
#pragma once
#include "platform/platform.h"

// The first volume's name for an archive name (buffers of 1024 units).
// Extension numbering keeps the name as given.  Numbered-part naming keeps a
// name that already carries a part number (name.part1.zet) and otherwise
// inserts ".part1" before the extension (".part1.zet" when there is none).
// False when the result does not fit.
bool PackFirstVolumeName(const char* archive, bool numbered, char* out);
bool PackFirstVolumeName(const WChar* archive, bool numbered, WChar* out);

// Turns name (1024 units) into the name of the following volume:
// an extension "exe", "sfx", empty or missing counts as "zet"; extension
// numbering goes zet, z00, z01, ..., z99, {00, ...; numbered-part naming
// increments the last group of digits (part9 -> part10).  False when the
// result does not fit or would not be a usable file name.
bool PackNextVolumeName(char* name, bool numbered);
bool PackNextVolumeName(WChar* name, bool numbered);
