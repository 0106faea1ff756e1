// The few Windows calls of security data, streams and the short-name fix
// that the platform seam does not offer.  Their file includes nothing but
// the system headers, so that no system macro meets the core's names.
// Windows builds only.
#pragma once
#include <cstdint>

// Enables the security and restore privileges (once per run) and applies
// the self-relative descriptor: owner, group, DACL, and the SACL when the
// security privilege is held.  wide: UTF-16, used when not null and not
// empty.  True when the system accepted it.
bool NtApplySecurity(const char* name, const char16_t* wide, const void* descriptor);
// The long and the short (8.3) name of an existing object, ANSI code page;
// longName holds 260 bytes, shortName 14.  False when nothing is found.
bool NtFindNames(const char* name, const char16_t* wide, bool useWide, char* longName, char* shortName);
// MoveFileA.
bool NtMoveFile(const char* from, const char* to);
