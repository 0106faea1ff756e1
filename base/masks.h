// Wildcard masks with '*' and '?', and the rule by which a mask selects a
// stored path.
#pragma once

// True when name matches mask; without caseSensitive both sides are
// upper-cased character by character.  A name without an extension
// matches masks ending in "." or ".*".
bool MatchMask(const char* mask, const char* name, bool caseSensitive);
// Whether mask selects the stored path (case ignored): the path itself or a
// folder above it, or its name part matched against the mask's within the
// mask's folder.  Names beginning "__zet_" are never selected.
bool MatchNameToMask(const char* mask, const char* path);
