// Shared pieces of the Linux platform layer.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/platform.h"

uint16_t PosixByteToUnicode(int codePage, uint8_t byte);
uint8_t PosixUnicodeToByte(int codePage, uint32_t unit);
// errno to a Win32 error code; stores it as the last error.
void PosixSetErrno(int error);
// The file-system form of a name: UTF-8 from the wide name when there is
// one, else from the ANSI name; '\\' becomes '/'.  False (last error set)
// when the result does not fit.
bool PosixPath(const char* name, const WChar* wide, char* out, size_t size);
// UTF-8 to UTF-16 (room units, terminated); invalid bytes are taken as
// Windows-1252 so that no name is lost.
void PosixUtf8ToWide(const char* source, WChar* destination, size_t room);
const size_t PosixPathSize = 4096;
