/*
 * Turns a header's name field into its narrow and wide names and decodes stored times.
 * DecodeFileName picks UTF-8 or the compact encoding, and DecodeCompactNameBounded runs the
 * compact decoder. ReadExtendedTimes continues the HeaderBuffer parse after the name, salt and
 * modified time. The DOS and FILETIME conversions fill ArchiveTime fields.
 */
#include "archive/names_times.h"

#include "archive/header_buffer.h"
#include "base/code_page.h"
#include "base/strings.h"

void DecodeFileName(FileHeader* record, const char* field, int nameLength) {
  if ((record->flags & kFileUnicode) != 0) {
    int length = static_cast<int>(StrLength(field));
    // StrLength stops at the first zero, so equal lengths mean the field holds no zero byte.
    if (length == nameLength) {
      // No zero inside the field: the whole name is UTF-8.
      DecodeUtf8(field, record->wideName, MaxNameSize);
      char converted[MaxNameSize];
      // On a failed conversion the narrow name keeps the bytes as stored.
      if (WideToAnsi(record->wideName, converted, MaxNameSize - 1)) {
        converted[MaxNameSize - 1] = 0;
        ConvertAnsiToOem(converted, record->name);
      }
    } else {
      // The narrow name, a zero byte, then the compact encoding.  Bytes past
      // the work buffer read as zeros.
      int readable = NameFieldBufferSize - (length + 1);
      DecodeCompactNameBounded(field, reinterpret_cast<const uint8_t*>(field) + length + 1,
                               nameLength - length - 1, readable, record->wideName, MaxNameSize);
    }
    // A decode yielding an empty wide name drops the Unicode flag, so only the narrow name is
    // used.
    if (record->wideName[0] == 0) record->flags &= static_cast<uint16_t>(~kFileUnicode);
  }
  if ((record->flags & kFileUnicode) == 0) record->wideName[0] = 0;

  // Old archives mark folders by the attribute only.
  if (record->unpackVersion < 20 && (record->attributes & 0x10) != 0)
    record->flags |= kFileDictionaryMask;
  // Hosts above 5 get attribute 0x10 for folders and 0x20 otherwise.
  if (record->hostCode > 5) record->attributes = record->IsFolder() ? 0x10 : 0x20;

  for (char* p = record->name; *p != 0; p = NextCharPos(p))
    if (*p == '/') *p = '\\';
  for (WChar* w = record->wideName; *w != 0; w++)
    if (*w == u'/') *w = u'\\';
}

int DecodeCompactName(const char* narrow, const uint8_t* encoded, int encodedLength, WChar* wide,
                      int capacity) {
  return DecodeCompactNameBounded(narrow, encoded, encodedLength, encodedLength + 1, wide, capacity);
}

int DecodeCompactNameBounded(const char* narrow, const uint8_t* encoded, int encodedLength,
                             int readable, WChar* wide, int capacity) {
  if (capacity <= 0) return 0;
  auto byteAt = [&](int i) -> uint32_t { return i >= 0 && i < readable ? encoded[i] : 0u; };
  // The first encoded byte is the high byte used by modes 1 and 3.
  uint32_t high = byteAt(0);
  int in = 1;
  int out = 0;
  uint32_t flags = 0;
  int bitsLeft = 0;
  // The bound is tested once per mode: the last mode may take the bytes at
  // and past encodedLength, which read as zeros beyond `readable`.
  while (in < encodedLength && out < capacity) {
    // One flag byte holds four 2-bit modes, top pair first; the shift at the loop end brings the
    // next pair up.
    if (bitsLeft == 0) {
      flags = byteAt(in++);
      bitsLeft = 8;
    }
    // Mode 0 is one byte with high byte 0, mode 1 one byte plus the shared high byte, and mode 2
    // two bytes little-endian. Mode 3 is a run taken from the narrow name at the same position.
    switch (flags >> 6) {
      case 0:
        wide[out++] = static_cast<WChar>(byteAt(in++));
        break;
      case 1:
        wide[out++] = static_cast<WChar>(byteAt(in++) + (high << 8));
        break;
      case 2:
        wide[out++] = static_cast<WChar>(byteAt(in) + (byteAt(in + 1) << 8));
        in += 2;
        break;
      default: {
        uint32_t length = byteAt(in++);
        // Example: length byte 0x83 with correction 5 gives 5 characters, each a narrow byte plus
        // 5 (mod 256) with the high byte.
        if ((length & 0x80) != 0) {
          uint32_t correction = byteAt(in++);
          for (length = (length & 0x7F) + 2; length > 0 && out < capacity; length--, out++)
            wide[out] = static_cast<WChar>(
                ((static_cast<uint8_t>(narrow[out]) + correction) & 0xFF) + (high << 8));
        } else {
          for (length += 2; length > 0 && out < capacity; length--, out++)
            wide[out] = static_cast<uint8_t>(narrow[out]);
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    bitsLeft -= 2;
  }
  // The terminator always fits: with capacity 4 and 4 characters written, wide[3] becomes 0 and 3
  // is returned.
  if (out >= capacity) out = capacity - 1;
  wide[out] = 0;
  return out;
}

void ReadExtendedTimes(HeaderBuffer* buffer, FileHeader* record) {
  // The four 4-bit groups cover modified, created, accessed and archived, in that order from the
  // top nibble. Bit 8 marks the time present, bit 4 adds a second, and the low 2 bits count
  // fraction bytes.
  uint32_t flags = buffer->Get2();
  ArchiveTime* times[4] = {&record->modifiedTime, &record->createdTime, &record->accessTime,
                           &record->archivedTime};
  for (int index = 0; index < 4; index++) {
    uint32_t group = (flags >> (4 * (3 - index))) & 0x0F;
    if ((group & 8) == 0) continue;
    ArchiveTime* time = times[index];
    // The modified time keeps the DOS time already decoded from the fixed fields.
    if (index != 0) FromDosTime(time, buffer->Get4());
    if ((group & 4) != 0) time->second++;
    uint32_t count = group & 3;
    time->fraction = 0;
    for (uint32_t j = 0; j < count; j++)
      time->fraction |= static_cast<uint32_t>(buffer->Get1()) << (8 * (j + 3 - count));
  }
}

void FromDosTime(ArchiveTime* time, uint32_t dosTime) {
  // The DOS layout holds seconds in 2-second units in bits 0-4. Then come minute in 5-10, hour
  // 11-15, day 16-20 and month 21-24, with years since 1980 from bit 25.
  time->second = (dosTime & 0x1F) * 2;
  time->minute = (dosTime >> 5) & 0x3F;
  time->hour = (dosTime >> 11) & 0x1F;
  time->day = (dosTime >> 16) & 0x1F;
  time->month = (dosTime >> 21) & 0x0F;
  time->year = (dosTime >> 25) + 1980;
  time->fraction = 0;
}

uint32_t ToDosTime(const ArchiveTime& time) {
  // An odd second loses one second here.
  return (time.second / 2) | (time.minute << 5) | (time.hour << 11) | (time.day << 16) |
         (time.month << 21) | ((time.year - 1980) << 25);
}

bool IsLeapYear(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

ArchiveTime FromFileTime(uint64_t fileTime) {
  static const uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  ArchiveTime time;
  uint64_t local = fileTime;
  // local starts as the UTC value before conversion to local time.
  OsFileTimeToLocalFileTime(fileTime, &local);
  OsSystemTime system = {};
  // A failed split returns a default ArchiveTime.
  if (!OsFileTimeToSystemTime(local, &system)) return time;
  time.year = system.year;
  time.month = system.month;
  time.day = system.day;
  time.hour = system.hour;
  time.minute = system.minute;
  time.second = system.second;
  time.weekDay = system.dayOfWeek;
  // The year day counts from zero. Example: 1 March 2024 gives 0 + 31 + 28 + 1 = 60.
  uint32_t yearDay = time.day - 1;
  for (uint32_t m = 1; m < time.month && m <= 12; m++) yearDay += kMonthDays[m - 1];
  if (time.month > 2 && IsLeapYear(time.year)) yearDay++;
  time.yearDay = yearDay;
  // Rebuilding the time with milliseconds zeroed and subtracting leaves the sub-second remainder
  // in file-time units.
  system.milliseconds = 0;
  uint64_t whole = local;
  OsSystemTimeToFileTime(system, &whole);
  time.fraction = static_cast<uint32_t>(local) - static_cast<uint32_t>(whole);
  return time;
}
