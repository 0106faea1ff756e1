// Decoding of stored names (OEM, compact Unicode, UTF-8) and times (DOS,
// extended with fractions), and the conversions between ArchiveTime, DOS
// time and FILETIME.
#pragma once
#include <cstdint>
#include "archive/headers.h"

class HeaderBuffer;

// Size of the work buffer that holds a name field while it is decoded.
const int NameFieldBufferSize = 4096;

// Fills record->wideName from the name field and rewrites name, flags and
// attributes as file headers need.  field holds min(nameLength, 4095) bytes
// and a terminating zero in a buffer of NameFieldBufferSize bytes.
void DecodeFileName(FileHeader* record, const char* field, int nameLength);

// The compact Unicode decoder.  narrow is the whole name field (encoded
// follows its narrow name); encoded[encodedLength] must be readable.
// Returns the characters written (wide is terminated).
int DecodeCompactName(const char* narrow, const uint8_t* encoded, int encodedLength, WChar* wide,
                      int capacity);
// The same, reading bytes of encoded at readable and beyond as zeros.
int DecodeCompactNameBounded(const char* narrow, const uint8_t* encoded, int encodedLength,
                             int readable, WChar* wide, int capacity);

void ReadExtendedTimes(HeaderBuffer* buffer, FileHeader* record);

// DOS date/time fields into year..second; fraction 0; weekDay and yearDay
// unchanged.
void FromDosTime(ArchiveTime* time, uint32_t dosTime);
uint32_t ToDosTime(const ArchiveTime& time);
// FILETIME (UTC) to a local ArchiveTime with every field filled.
ArchiveTime FromFileTime(uint64_t fileTime);
bool IsLeapYear(uint32_t year);
