/*
 * Loads a translation catalog from a messages block found in a file or in memory, and answers
 * lookups from it. LoadCatalog and LoadCatalogFromBytes both scan up to 64 overlapping chunks for
 * the block marker, and give up if the archive marker comes first. They then copy at most
 * kCatalogBlockLimit bytes into a new buffer, which Install rewrites in place into key="text"
 * lines separated by form feeds. Translate finds a line by the key CatalogKey forms and copies its
 * quoted text out, but refuses a string translation whose conversions differ (FormatArguments,
 * SameConversions). GetDialogScale and ScaleChildPlace read a dialog's scale entry and apply it to
 * child rectangles.
 */
#include "ui/catalog.h"

#include <cstdint>
#include <cstring>

#include "base/crc32.h"
#include "base/memory.h"
#include "base/strings.h"
#include "platform/platform.h"

// The process-wide catalog the dialog hook reads. As a global it starts zeroed, so its text stays
// null until a load installs a block.
MessageCatalog messageCatalog;

namespace {

// Each step advances kChunkSize - kChunkOverlap = 8176 bytes. Over 64 steps, a block can be found
// if it starts within roughly the first 523264 bytes.
const int kChunkSize = 8192;
const int kChunkCount = 64;
// Must be at least the 13 bytes of the block marker. A chunk examines only offsets with 16 bytes
// ahead of them, and the next chunk starts 16 bytes back, so a marker cut by a chunk end is seen
// whole in the next chunk.
const int kChunkOverlap = 16;

// The block marker: three '*', "messages", two '*'.  The word is kept apart
// from the stars so that the module's own image never holds the marker.
bool IsBlockMarker(const char* p) {
  // Reads 13 bytes from p; SearchChunk calls it only where at least 16 remain.
  return p[0] == '*' && p[1] == '*' && p[2] == '*' && std::memcmp(p + 3, "messages", 8) == 0 && p[11] == '*' &&
         p[12] == '*';
}

// The first six bytes of the archive marker, compared one by one for the
// same reason.
bool IsArchiveMarker(const char* p) {
  return p[0] == 'Z' && p[1] == 'e' && p[2] == 't' && p[3] == '!' && p[4] == 0x1A && p[5] == 0x07;
}

// Searches one chunk: 1 block found at *offset, -1 archive marker first, 0 none.
int SearchChunk(const char* chunk, int count, int* offset) {
  for (int i = 0; i + kChunkOverlap <= count; ++i) {
    if (IsBlockMarker(chunk + i)) {
      *offset = i;
      return 1;
    }
    // The first offset that matches either marker decides the result, so an archive marker before
    // the block ends the search.
    if (IsArchiveMarker(chunk + i)) return -1;
  }
  return 0;
}

// Takes the processed block (bytes, kCatalogBlockLimit + 1024 room) and
// decides the layout direction.
void Install(MessageCatalog* catalog, char* block, int count) {
  // count never exceeds kCatalogBlockLimit and the buffer has 1024 bytes more, so the terminator
  // always fits.
  block[count] = 0;
  catalog->text = block;
  catalog->length = ProcessCatalogText(block, count);
  char layout[8];
  // catalog->text must be set first, because Translate reads it. The key is kind '$', context
  // "LTR" and text "LTR", the same key a layout line of the messages source is written under. With
  // no such line, layout stays "LTR".
  Translate(catalog, "LTR", kCatalogKindDialog, "LTR", layout, sizeof(layout));
  catalog->rightToLeft = ModuleHasRtlDialog() || std::strcmp(layout, "RTL") == 0;
}

}  // namespace

// Reads at i and writes at j, and j never passes i, so the rewrite in place never overwrites
// unread bytes. Example: a\"b followed by CR LF becomes a"b and two form feeds, length 5.
int ProcessCatalogText(char* text, int size) {
  int j = 0;
  for (int i = 0; i < size && text[i] != 0; ++i) {
    char c = text[i];
    // A backslash that is last, or that is followed by anything but the five known letters, is
    // copied as a plain byte; the next byte is then handled on its own.
    if (c == '\\' && i + 1 < size) {
      char next = text[i + 1];
      char escaped = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next == '"' ? '"'
                   : next == '\\' ? '\\' : 0;
      if (escaped != 0) {
        text[j++] = escaped;
        ++i;
        continue;
      }
    }
    // CR and LF each become a form feed, so a CR LF pair gives two; Translate skips any run of
    // them between lines.
    text[j++] = c == '\r' || c == '\n' ? '\f' : c;
  }
  text[j] = 0;
  return j;
}

void CatalogKey(char kind, const char* context, const char* text, char* key) {
  // The kind byte is hashed first, then context and text with no separator. A null context adds
  // nothing, so it gives the same key as an empty one.
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &kind, 1);
  if (context != nullptr) crc = Crc32Update(crc, context, std::strlen(context));
  crc = Crc32Update(crc, text, std::strlen(text));
  FormatStringN(key, 9, "%08x", ~crc);
}

void Translate(const MessageCatalog* catalog, const char* text, char kind, const char* context, char* out,
               size_t outSize) {
  const char* found = nullptr;
  if (catalog->text != nullptr) {
    char key[9];
    CatalogKey(kind, context, text, key);
    const char* line = catalog->text;
    // Each pass tests one line, then skips to the next form feed and past the whole run of them.
    // The first matching line wins, so a duplicated key keeps its earlier translation.
    while (*line != 0) {
      // strncmp stops at the first differing byte, and line[8] and line[9] are read only after the
      // bytes before them matched, so the scan never passes the terminator.
      if (std::strncmp(line, key, 8) == 0 && line[8] == '=' && line[9] == '"') {
        found = line + 10;
        break;
      }
      while (*line != 0 && *line != '\f') ++line;
      while (*line == '\f') ++line;
    }
  }
  if (found == nullptr) {
    if (out != text) StrCopyBounded(out, text, outSize);
    return;
  }
  // The translation runs to the line's form feed (included), or at most
  // 255 bytes on the last line, and is cut at its last double quote.
  size_t n = 0;
  const char* end = std::strchr(found, '\f');
  if (end != nullptr) n = static_cast<size_t>(end - found) + 1;
  else for (n = 0; n < 255 && found[n] != 0; ++n) {}
  if (n > outSize - 1) n = outSize - 1;
  for (size_t i = n; i > 0; --i) {
    if (found[i - 1] == '"') {
      n = i - 1;
      break;
    }
  }
  // The caller formats a string text with the English text's arguments: a
  // translation that would read others would read what was never passed.
  if (kind == kCatalogKindString && !SameConversions(text, std::strlen(text), found, n)) {
    if (out != text) StrCopyBounded(out, text, outSize);
    return;
  }
  // memmove tolerates any overlap between out and the source bytes.
  std::memmove(out, found, n);
  out[n] = 0;
}

// The at lambda returns 0 at or past end, so the scan stops at n bytes or at the first 0 byte,
// whichever comes first. Example: "%-*.*I64d of %s" yields "iiqs": two star arguments, a 64-bit
// integer and a string.
bool FormatArguments(const char* format, size_t n, char* out, size_t outSize) {
  size_t count = 0;
  bool fits = true;
  auto add = [&](char kind) {
    // A letter is kept only while a byte remains for the terminator. After an overflow, fits stays
    // false but parsing goes on.
    if (count + 1 < outSize) out[count++] = kind;
    else fits = false;
  };
  const char* f = format;
  const char* end = format + n;
  auto at = [&](const char* p) { return p < end ? *p : 0; };
  while (at(f) != 0) {
    // "%%" reaches the switch with c = '%', which adds nothing.
    if (*f++ != '%') continue;
    while (at(f) == '-' || at(f) == '0' || at(f) == '#') ++f;
    if (at(f) == '*') {
      add('i');
      ++f;
    } else {
      while (IsAsciiDigit(at(f))) ++f;
    }
    if (at(f) == '.') {
      ++f;
      if (at(f) == '*') {
        add('i');
        ++f;
      } else {
        while (IsAsciiDigit(at(f))) ++f;
      }
    }
    bool wide64 = false, wideChars = false, narrow = false;
    if (at(f) == 'I' && at(f + 1) == '6' && at(f + 2) == '4') {
      wide64 = true;
      f += 3;
    } else if (at(f) == 'l' && at(f + 1) == 'l') {
      wide64 = true;
      f += 2;
    } else if (at(f) == 'l' || at(f) == 'w') {
      wideChars = true;
      ++f;
    } else if (at(f) == 'h') {
      narrow = true;
      ++f;
    }
    char c = at(f);
    // A format that ends inside a conversion, such as "abc%-5", reads nothing for it.
    if (c == 0) break;
    ++f;
    switch (c) {
      case 'c': case 'C':
        add('i');
        break;
      case 'd': case 'i': case 'u': case 'x': case 'X':
        // h and l leave an integer as 'i'; only I64 and ll make it 'q'.
        add(wide64 ? 'q' : 'i');
        break;
      case 'p':
        add('p');
        break;
      case 's':
        add(wideChars ? 'w' : 's');
        break;
      case 'S':
        // "%hS" is a narrow string to the system's formatter and a wide one
        // to ours: a kind of its own, which matches only itself.
        add(narrow ? 'h' : 'w');
        break;
      default:
        break;
    }
  }
  // With outSize 0, out is left untouched and fits stays true only if no letter was needed.
  if (outSize > 0) out[count] = 0;
  return fits;
}

bool SameConversions(const char* english, size_t englishLength, const char* translation,
                     size_t translationLength) {
  char a[64], b[64];
  // A format with more than 63 conversions overflows its 64-byte list and is never accepted.
  if (!FormatArguments(english, englishLength, a, sizeof(a)) ||
      !FormatArguments(translation, translationLength, b, sizeof(b)))
    return false;
  return std::strcmp(a, b) == 0;
}

bool GetDialogScale(const MessageCatalog* catalog, const char* templateName, int* widthPercent,
                    int* heightPercent) {
  char scale[256];
  // The entry is keyed by kind '$', the template name and an empty text. With no entry, Translate
  // copies the empty text, no '*' is found and both percentages stay 100. Example: "120*100" gives
  // 120 and 100, and the function returns true.
  Translate(catalog, "", kCatalogKindDialog, templateName, scale, sizeof(scale));
  *widthPercent = *heightPercent = 100;
  const char* star = std::strchr(scale, '*');
  if (star != nullptr) {
    *widthPercent = static_cast<int>(ParseDecimal(scale));
    *heightPercent = static_cast<int>(ParseDecimal(star + 1));
  }
  return *widthPercent != 100 || *heightPercent != 100;
}

namespace {

// value * percent / 100 with the product wrapped to 32 bits, as the module's
// 32-bit arithmetic gives it; a scale entry may hold any number, and a
// signed product that overflows would be undefined.
int ScaleByPercent(int value, int percent) {
  // Example: value 50 at 120% gives 6000 / 100 = 60. Value -10 at 120% wraps to the bit pattern of
  // -1200, which divides to -12.
  return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(percent))) /
         100;
}

}  // namespace

ScaledPlace ScaleChildPlace(int childLeft, int childTop, int childRight, int childBottom, int dialogLeft,
                            int dialogTop, int fw, int fh, int widthPercent, int heightPercent) {
  ScaledPlace place;
  // Positions are taken from the dialog's window origin, less half the frame width and the
  // remaining frame height. Example: child left 110 in a dialog at 100 with fw 8 gives 110 - 100 -
  // 4 = 6, which 150% turns into 9.
  place.x = ScaleByPercent(childLeft - dialogLeft - fw / 2, widthPercent);
  place.y = ScaleByPercent(childTop - dialogTop - fh, heightPercent);
  place.width = ScaleByPercent(childRight - childLeft + 1, widthPercent);
  place.height = ScaleByPercent(childBottom - childTop + 1, heightPercent);
  return place;
}

bool LoadCatalogFromBytes(MessageCatalog* catalog, const char* data, size_t size) {
  // The same chunked search as on the file, so both agree on edge cases.
  int64_t position = 0;
  for (int chunk = 0; chunk < kChunkCount; ++chunk) {
    // Running out of data before a marker, or a last piece shorter than the overlap, means there
    // is no block.
    if (position >= static_cast<int64_t>(size)) return false;
    size_t available = size - static_cast<size_t>(position);
    int count = static_cast<int>(available < kChunkSize ? available : kChunkSize);
    if (count < kChunkOverlap) return false;
    int offset = 0;
    int hit = SearchChunk(data + position, count, &offset);
    if (hit < 0) return false;
    if (hit > 0) {
      size_t start = static_cast<size_t>(position) + offset;
      const size_t limit = kCatalogBlockLimit;
      // The copy starts at the marker itself and takes at most kCatalogBlockLimit bytes.
      size_t n = size - start < limit ? size - start : limit;
      char* block = static_cast<char*>(MemAlloc(kCatalogBlockLimit + 1024));
      if (block == nullptr) return false;
      std::memcpy(block, data + start, n);
      // The catalog now holds block as its text; FreeCatalog releases it.
      Install(catalog, block, static_cast<int>(n));
      return true;
    }
    position += count - kChunkOverlap;
  }
  return false;
}

void LoadCatalog(MessageCatalog* catalog, const char* fileName, const char16_t* wideFileName) {
  char path[1024];
  // A name without a backslash is resolved to the module's folder. The wide name no longer
  // describes that path, so it is dropped.
  if (std::strchr(fileName, '\\') == nullptr) {
    if (!CatalogFilePath(fileName, path, sizeof(path))) return;
    wideFileName = nullptr;
  } else {
    StrCopyBounded(path, fileName, sizeof(path));
  }
  OsHandle file = OsOpenFile(path, wideFileName, false, true);
  if (file == OsInvalidHandle) return;
  char* chunk = static_cast<char*>(MemAlloc(kChunkSize));
  int64_t start = -1;
  if (chunk != nullptr) {
    int64_t position = 0;
    for (int i = 0; i < kChunkCount; ++i) {
      if (!OsSeekFile(file, position, OsSeekBegin, nullptr)) break;
      uint32_t count = 0;
      // A read failure, the end of the file or a last piece shorter than the overlap stops the
      // search without a block.
      if (!OsReadFile(file, chunk, kChunkSize, &count) || count < kChunkOverlap) break;
      int offset = 0;
      int hit = SearchChunk(chunk, static_cast<int>(count), &offset);
      if (hit < 0) break;
      if (hit > 0) {
        start = position + offset;
        break;
      }
      position += count - kChunkOverlap;
    }
    MemFree(chunk);
  }
  char* block = start >= 0 ? static_cast<char*>(MemAlloc(kCatalogBlockLimit + 1024)) : nullptr;
  if (block != nullptr) {
    uint32_t total = 0;
    if (OsSeekFile(file, start, OsSeekBegin, nullptr)) {
      // Reading repeats until the limit, an error or the end of the file, since one read may
      // return fewer bytes than asked.
      while (total < kCatalogBlockLimit) {
        uint32_t count = 0;
        if (!OsReadFile(file, block + total, kCatalogBlockLimit - total, &count) || count == 0) break;
        total += count;
      }
    }
    Install(catalog, block, static_cast<int>(total));
  }
  OsCloseFile(file);
}

// Returns the catalog to its zero state; a second call finds text null and frees nothing.
void FreeCatalog(MessageCatalog* catalog) {
  if (catalog->text != nullptr) MemFree(catalog->text);
  catalog->text = nullptr;
  catalog->length = 0;
  catalog->rightToLeft = false;
}
