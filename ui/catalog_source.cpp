/*
 * Compiles a human-written messages source into catalog lines of the form key="translation".
 * CompileCatalogSource skips an optional UTF-8 byte order mark and splits the text at CR, LF or CR
 * LF. It copies each line into its own buffer and hands it to a new LineParser, stopping at the
 * first line that fails, with its number and a reason. LineParser moves a cursor through the line
 * and edits it in place as it trims and unquotes. It dispatches on the leading word or a ready
 * key, reporting each entry to the sink's Entry and each output line to its Line. Keys come from
 * CatalogKey over kind, dialog name and resolved English text, the same inputs Translate hashes at
 * run time.
 */
#include "ui/catalog_source.h"

#include <cstring>
#include <string_view>

#include "base/memory.h"
#include "base/strings.h"
#include "ui/catalog.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The block's marker line ("***messages***"), compared in pieces so that no
// image holds the marker itself.
bool IsMarkerLine(const char* p) {
  return p[0] == '*' && p[1] == '*' && p[2] == '*' && std::strncmp(p + 3, "messages", 8) == 0 && p[11] == '*' &&
         p[12] == '*';
}

// Parses one line, which it may modify. p_ is the cursor every step advances, and reason_ receives
// the message of the first failure.
class LineParser {
 public:
  LineParser(char* line, CatalogSourceSink* sink, int number, char* reason, size_t reasonSize)
      : p_(line), sink_(sink), number_(number), reason_(reason), reasonSize_(reasonSize) {}

  bool Parse() {
    SkipBlanks();
    // Leading blanks are skipped first, so indented remarks and marker lines are dropped too.
    if (*p_ == 0 || *p_ == ';' || *p_ == '#' || IsMarkerLine(p_)) return true;
    // Tested before the word because hexadecimal digits are also name characters: "deadbeef=..."
    // would otherwise be read as an unknown word.
    if (IsKeyLine()) return KeyLine();
    const char* word = p_;
    while (IsNameChar(*p_)) ++p_;
    size_t n = static_cast<size_t>(p_ - word);
    if (n == 6 && std::strncmp(word, "string", 6) == 0) return Entry(kCatalogKindString, false);
    if (n == 6 && std::strncmp(word, "dialog", 6) == 0) return Entry(kCatalogKindDialog, true);
    if (n == 5 && std::strncmp(word, "scale", 5) == 0) return Scale();
    if (n == 6 && std::strncmp(word, "layout", 6) == 0) return Layout();
    if (n == 8 && std::strncmp(word, "codepage", 8) == 0) return CodePage();
    return Fail("a line is string \"TEXT\" = \"...\", dialog NAME \"TEXT\" = \"...\", scale NAME = W*H, "
                "layout = RTL, codepage = NUMBER or KEY=\"...\"");
  }

 private:
  bool Fail(const char* text) {
    StrCopyBounded(reason_, text, reasonSize_);
    return false;
  }

  void SkipBlanks() {
    while (IsBlank(*p_)) ++p_;
  }

  bool IsKeyLine() const {
    // A 0 byte is not hexadecimal, so the loop stops before it reads past the end of a short line.
    for (int i = 0; i < 8; ++i)
      if (!IsHex(p_[i])) return false;
    return p_[8] == '=';
  }

  // key="text": passed on as written.
  bool KeyLine() {
    if (p_[9] != '"') return Fail("the translation after \"=\" must start with a double quote");
    TrimEnd();
    // At least 11 bytes are needed (eight digits, '=' and two quotes), so an empty translation ""
    // is allowed.
    if (std::strlen(p_) < 11 || p_[std::strlen(p_) - 1] != '"')
      return Fail("the translation must end with a double quote");
    for (int i = 0; i < 8; ++i) {
      if (p_[i] >= 'A' && p_[i] <= 'F') {
        // Uppercase digits draw one warning per line, but the line is still written.
        sink_->Warning(number_, "a key with uppercase hexadecimal digits never matches (keys are lowercase)");
        break;
      }
    }
    sink_->Line(p_);
    std::string_view quoted(p_ + 9);
    EntryOf(CatalogSourceSink::kKey, p_, nullptr, nullptr, quoted);
    return true;
  }

  // Tells the sink of an entry; quoted is the translation with its quotes.
  void EntryOf(CatalogSourceSink::What what, const char* key, const char* context, const char* english,
               std::string_view quoted) {
    char keyText[9];
    std::memcpy(keyText, key, 8);
    keyText[8] = 0;
    // The surrounding quotes are dropped; a text shorter than two bytes gives an empty
    // translation.
    size_t n = quoted.size() >= 2 ? quoted.size() - 2 : 0;
    char* inner = static_cast<char*>(MemAlloc(n + 1));
    if (inner == nullptr) return;
    std::memcpy(inner, quoted.data() + (quoted.size() >= 2 ? 1 : 0), n);
    inner[n] = 0;
    sink_->Entry(number_, what, keyText, context, english, inner);
    MemFree(inner);
  }

  void TrimEnd() {
    size_t n = std::strlen(p_);
    while (n > 0 && IsBlank(p_[n - 1])) p_[--n] = 0;
  }

  // A template name: letters, digits and "_".
  bool Name(char* out, size_t size) {
    SkipBlanks();
    size_t n = 0;
    while (IsNameChar(*p_)) {
      // A name longer than size - 1 is cut, but the cursor still moves past all of it.
      if (n + 1 < size) out[n++] = *p_;
      ++p_;
    }
    out[n] = 0;
    if (n == 0) return Fail("a dialog name (such as STARTDLG) is expected");
    return true;
  }

  // "English text" with its escapes resolved.
  bool English(char* out, size_t size) {
    SkipBlanks();
    if (*p_ != '"') return Fail("the English text is expected in double quotes");
    ++p_;
    size_t n = 0;
    for (;;) {
      char c = *p_;
      if (c == 0) return Fail("the English text has no closing double quote");
      ++p_;
      if (c == '"') break;
      // Escapes are resolved because the key is formed over the characters. An unknown escape
      // keeps its backslash, and the byte after it is read on its own.
      if (c == '\\') {
        char e = *p_;
        char resolved = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '"' ? '"' : e == '\\' ? '\\' : 0;
        if (resolved != 0) {
          c = resolved;
          ++p_;
        }
      }
      if (n + 1 >= size) return Fail("the English text is too long");
      out[n++] = c;
    }
    out[n] = 0;
    if (n == 0) return Fail("the English text is empty");
    return true;
  }

  bool Equals() {
    SkipBlanks();
    if (*p_ != '=') return Fail("\"=\" is expected");
    ++p_;
    SkipBlanks();
    // Trailing blanks are trimmed here so that Translation finds the closing quote at the very
    // end.
    TrimEnd();
    return true;
  }

  // The translation: the rest of the line, in double quotes.
  bool Translation(const char** text) {
    size_t n = std::strlen(p_);
    // Only the first and last bytes must be quotes, so quotes between them pass as written.
    // Example: "say "hi"" is accepted whole.
    if (n < 2 || p_[0] != '"' || p_[n - 1] != '"') return Fail("the translation is expected in double quotes");
    *text = p_;
    return true;
  }

  void Emit(CatalogSourceSink::What what, char kind, const char* context, const char* english, const char* quoted) {
    char key[9];
    CatalogKey(kind, context, english, key);
    EntryOf(what, key, context, english, quoted);
    size_t n = std::strlen(quoted);
    // n + 10 bytes: eight key digits, '=', the quoted text and its terminator.
    char* line = static_cast<char*>(MemAlloc(n + 10));
    if (line == nullptr) return;
    std::memcpy(line, key, 8);
    line[8] = '=';
    std::memcpy(line + 9, quoted, n + 1);
    sink_->Line(line);
    MemFree(line);
  }

  bool Entry(char kind, bool named) {
    char name[256] = "";
    if (named && !Name(name, sizeof(name))) return false;
    // The resolved English text is never longer than the rest of the line, so room is enough.
    size_t room = std::strlen(p_) + 1;
    char* english = static_cast<char*>(MemAlloc(room));
    if (english == nullptr) return Fail("out of memory");
    const char* quoted = nullptr;
    // Order matters: each step advances the cursor past what it read, and && stops at the first
    // failure, which has already set reason_.
    bool ok = English(english, room) && Equals() && Translation(&quoted);
    if (ok)
      Emit(named ? CatalogSourceSink::kDialog : CatalogSourceSink::kString, kind, named ? name : nullptr, english,
           quoted);
    MemFree(english);
    return ok;
  }

  // A value that may stand in double quotes.
  void Unquote() {
    size_t n = std::strlen(p_);
    if (n >= 2 && p_[0] == '"' && p_[n - 1] == '"') {
      p_[n - 1] = 0;
      ++p_;
    }
  }

  bool Scale() {
    char name[256];
    if (!Name(name, sizeof(name)) || !Equals()) return false;
    Unquote();
    // Two percentages of at most four digits each: the value always fits
    // the line whole.
    const char* v = p_;
    const char* digits = v;
    while (*v >= '0' && *v <= '9') ++v;
    // One to four digits, then '*'. For example, 120*100 passes, but 12345*100 and 120x100 fail.
    bool ok = v > digits && v - digits <= 4 && *v == '*';
    if (ok) {
      digits = ++v;
      while (*v >= '0' && *v <= '9') ++v;
      ok = v > digits && v - digits <= 4 && *v == 0;
    }
    if (!ok) return Fail("scale takes WIDTH*HEIGHT in percent, such as 120*100");
    char quoted[64];
    // Whether the source value was quoted or not, it is written quoted, so both forms give the
    // same line.
    FormatStringN(quoted, sizeof(quoted), "\"%s\"", p_);
    // An empty English text with the template name as context: the key GetDialogScale looks up.
    Emit(CatalogSourceSink::kScale, kCatalogKindDialog, name, "", quoted);
    return true;
  }

  bool Layout() {
    if (!Equals()) return false;
    Unquote();
    if (std::strcmp(p_, "RTL") != 0 && std::strcmp(p_, "LTR") != 0) return Fail("layout takes RTL or LTR");
    // Context and English text are both "LTR", the key Install looks up to decide the layout
    // direction.
    Emit(CatalogSourceSink::kLayout, kCatalogKindDialog, "LTR", "LTR",
         std::strcmp(p_, "RTL") == 0 ? "\"RTL\"" : "\"LTR\"");
    return true;
  }

  // The code page the file's texts are in: the caller converts the file
  // before it is read, so here it is only a number that writes no line.
  bool CodePage() {
    if (!Equals()) return false;
    Unquote();
    const char* v = p_;
    while (*v >= '0' && *v <= '9') ++v;
    // One to five digits and nothing after them.
    if (v == p_ || v - p_ > 5 || *v != 0) return Fail("codepage takes a number, such as 1251");
    // Reported to the sink only; Line is never called for it.
    sink_->Entry(number_, CatalogSourceSink::kCodePage, "", nullptr, nullptr, p_);
    return true;
  }

  char* p_;
  CatalogSourceSink* sink_;
  int number_;
  char* reason_;
  size_t reasonSize_;
};

}  // namespace

bool CompileCatalogSource(const char* text, size_t size, CatalogSourceSink* sink, int* errorLine, char* reason,
                          size_t reasonSize) {
  *errorLine = 0;
  if (reasonSize > 0) reason[0] = 0;
  size_t at = 0;
  if (size >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    at = 3;
  int number = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && text[end] != '\r' && text[end] != '\n') ++end;
    ++number;
    size_t n = end - at;
    char* line = static_cast<char*>(MemAlloc(n + 1));
    if (line == nullptr) {
      *errorLine = number;
      StrCopyBounded(reason, "out of memory", reasonSize);
      return false;
    }
    std::memcpy(line, text + at, n);
    line[n] = 0;
    // strlen stops at an embedded 0 byte, so a shorter result means one was inside the line.
    bool ok = std::strlen(line) == n;
    if (!ok) StrCopyBounded(reason, "a 0 byte inside the line", reasonSize);
    else ok = LineParser(line, sink, number, reason, reasonSize).Parse();
    MemFree(line);
    if (!ok) {
      *errorLine = number;
      return false;
    }
    // One line break: CR LF, CR or LF.
    if (end < size && text[end] == '\r') {
      ++end;
      if (end < size && text[end] == '\n') ++end;
    } else if (end < size && text[end] == '\n') {
      ++end;
    }
    at = end;
  }
  return true;
}
