// The messages file of `a --messages`: readable entries turned into the
// catalog's lines, which follow the module as its messages block.  The file
// is checked against the module's own texts, and a file in UTF-8 is
// converted to the installer's ANSI code page first.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/error_state.h"
#include "tools/zetpack/code_pages.h"
#include "tools/zetpack/commands.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"
#include "tools/zetpack/module_texts.h"
#include "ui/catalog.h"
#include "ui/catalog_source.h"

namespace {

const int kDefaultCodePage = 1252;

// A text of the installer's code page as UTF-8, quoted and escaped as in a
// messages file, for the console.
std::string Shown(const std::string& text, int codePage) {
  std::string quoted = QuoteMessagesText(text), r;
  for (unsigned char c : quoted) {
    uint32_t u = CodePageToUnicode(codePage, c);
    if (u == 0) u = '?';
    if (u < 0x80) {
      r += static_cast<char>(u);
    } else if (u < 0x800) {
      r += static_cast<char>(0xC0 | u >> 6);
      r += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      r += static_cast<char>(0xE0 | u >> 12);
      r += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return r;
}

// One UTF-8 sequence at p (end: the end of the text): its length and
// code point, 0 when it is not well formed (overlong forms, surrogates and
// values beyond U+10FFFF included).
int DecodeOne(const unsigned char* p, const unsigned char* end, uint32_t* cp) {
  unsigned char c = p[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  int n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 0) : c >= 0xC2 ? 2 : 0;
  if (n == 0 || end - p < n) return 0;
  uint32_t v = c & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = v << 6 | (p[i] & 0x3F);
  }
  static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

int LineAt(const std::string& text, size_t at) {
  int line = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

// The code page a "codepage = N" line names, with the line's number; 0 when
// no line names one.  Two lines that name different ones: -1, the second's
// number in *line.
int NamedCodePage(const std::string& text, int* line) {
  int found = 0, number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    ++number;
    size_t p = text.find_first_not_of(" \t", at);
    if (p != std::string::npos && p < end && text.compare(p, 8, "codepage") == 0) {
      p = text.find_first_not_of(" \t", p + 8);
      if (p < end && text[p] == '=') {
        p = text.find_first_not_of(" \t\"", p + 1);
        int value = 0;
        while (p < end && text[p] >= '0' && text[p] <= '9' && value < 100000) value = value * 10 + (text[p++] - '0');
        if (value > 0 && found == 0) {
          found = value;
          *line = number;
        } else if (value > 0 && value != found) {
          *line = number;
          return -1;
        }
      }
    }
    // One line break: CR LF, CR or LF.
    at = end;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n' && text[at - 1] != '\n') ++at;
  }
  return found;
}

class BlockSink : public CatalogSourceSink {
 public:
  BlockSink(const ModuleTexts* module, int codePage) : module_(module), codePage_(codePage) {
    if (module_ == nullptr) return;
    for (const ModuleText& t : module_->texts) {
      char key[9];
      CatalogKey(t.id != 0 ? kCatalogKindString : kCatalogKindDialog, t.id != 0 ? nullptr : t.dialog.c_str(),
                 t.text.c_str(), key);
      keys_.push_back(key);
    }
    for (const std::string& d : module_->dialogs) {
      char key[9];
      CatalogKey(kCatalogKindDialog, d.c_str(), "", key);
      scaleKeys_.push_back(key);
    }
  }

  void Line(const char* text) override {
    block += text;
    block += "\r\n";
  }
  void Warning(int line, const char* text) override { problems.push_back({line, text}); }

  void Entry(int line, What what, const char* key, const char* context, const char* english,
             const char* translation) override {
    if (what == kString) {
      CheckConversions(line, english, translation);
      if (module_ != nullptr && Find(english, nullptr) < 0)
        Warning(line, ("no text of the module reads " + Shown(english, codePage_) + "; the line has no effect").c_str());
    } else if (what == kDialog || what == kScale) {
      if (module_ == nullptr) return;
      if (!HasDialog(context))
        Warning(line, ("the module has no dialog " + std::string(context) + " (it has " + Dialogs() +
                       "); the line has no effect").c_str());
      else if (what == kDialog && Find(english, context) < 0)
        Warning(line, ("dialog " + std::string(context) + " has no text " + Shown(english, codePage_) +
                       "; the line has no effect").c_str());
    } else if (what == kKey && module_ != nullptr) {
      for (int i = 0; i < 8; ++i)
        if (key[i] >= 'A' && key[i] <= 'F') return;  // already said: never matches
      for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] != key) continue;
        const ModuleText& t = module_->texts[i];
        if (t.id != 0) CheckConversions(line, t.text.c_str(), translation);
        return;
      }
      char layout[9];
      CatalogKey(kCatalogKindDialog, "LTR", "LTR", layout);
      for (const std::string& k : scaleKeys_)
        if (k == key) return;
      if (std::strcmp(key, layout) == 0) return;
      Warning(line, ("the key " + std::string(key) + " matches no text of the module; the line has no effect").c_str());
    }
  }

  struct Problem {
    int line;
    std::string text;
  };
  std::vector<Problem> problems;
  std::string block;

 private:
  // A string translation is a format for the installer: one that reads
  // other arguments than the English text is never used.
  void CheckConversions(int line, const char* english, const char* translation) {
    if (SameConversions(english, std::strlen(english), translation, std::strlen(translation))) return;
    Warning(line, ("the translation's % conversions differ from those of " + Shown(english, codePage_) +
                   "; the installer shows the English text").c_str());
  }
  int Find(const char* text, const char* dialog) const {
    for (size_t i = 0; i < module_->texts.size(); ++i) {
      const ModuleText& t = module_->texts[i];
      if (t.text == text && (dialog == nullptr ? t.id != 0 : t.id == 0 && t.dialog == dialog)) return int(i);
    }
    return -1;
  }
  bool HasDialog(const char* name) const {
    for (const std::string& d : module_->dialogs)
      if (d == name) return true;
    return false;
  }
  std::string Dialogs() const {
    std::string r;
    for (const std::string& d : module_->dialogs) r += (r.empty() ? "" : ", ") + d;
    return r;
  }
  const ModuleTexts* module_;
  int codePage_;
  std::vector<std::string> keys_, scaleKeys_;
};

int Refuse(ConsoleHost* host, const char* file, int line, const std::string& text) {
  std::string shown = std::string("zetpack: ") + file + ":" + std::to_string(line) + ": " + text;
  host->PrintError(shown.c_str());
  return ExitFatal;
}

// Converts a UTF-8 file to the code page in place.  Returns 0, or the exit
// code after saying which line holds what the code page lacks.
int ConvertUtf8(const char* file, int codePage, bool named, std::string* text, ConsoleHost* host) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text->data());
  const unsigned char* end = p + text->size();
  bool lineStart = true, remark = false;
  for (const unsigned char* at = p; at < end;) {
    uint32_t cp = 0;
    int n = DecodeOne(at, end, &cp);
    // Remarks are dropped unread: they may hold any character.
    if (cp == '\r' || cp == '\n') lineStart = true, remark = false;
    else if (lineStart && cp != ' ' && cp != '\t') lineStart = false, remark = cp == ';' || cp == '#';
    if (remark) {
      out.append(reinterpret_cast<const char*>(at), static_cast<size_t>(n));
      at += n;
      continue;
    }
    int b = UnicodeToCodePage(codePage, cp);
    if (b < 0) {
      char what[64];
      std::snprintf(what, sizeof what, "U+%04X", static_cast<unsigned>(cp));
      std::string character(reinterpret_cast<const char*>(at), static_cast<size_t>(n));
      return Refuse(host, file, LineAt(*text, static_cast<size_t>(at - p)),
                    "\"" + character + "\" (" + what + ") is not in code page " + std::to_string(codePage) +
                        (named ? "" : " (the default; name the installer's code page with a line codepage = NUMBER)"));
    }
    out += static_cast<char>(b);
    at += n;
  }
  *text = out;
  return 0;
}

}  // namespace

int AppendMessages(const char* file, int codePageOption, bool strict, GrowableArray<uint8_t>* module,
                   ConsoleHost* host) {
  GrowableArray<uint8_t> messages;
  if (!ReadWholeFile(file, &messages)) {
    ReportSystemError(host, "open", file);
    return ExitOpen;
  }
  std::string text(reinterpret_cast<const char*>(messages.items), messages.count);
  bool bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (bom) text.erase(0, 3);

  // A file in UTF-8 is converted to the installer's code page: the one a
  // codepage line or --codepage names, else Windows-1252.  A file that is
  // not UTF-8 is taken as written in that code page already.
  int codePageLine = 0;
  int named = NamedCodePage(text, &codePageLine);
  if (named < 0) return Refuse(host, file, codePageLine, "a second codepage line names another code page");
  if (codePageOption != 0 && named != 0 && named != codePageOption)
    return Refuse(host, file, codePageLine,
                  "codepage = " + std::to_string(named) + " and --codepage " + std::to_string(codePageOption) +
                      " disagree");
  int codePage = codePageOption != 0 ? codePageOption : named;
  size_t bad = std::string::npos;
  bool ascii = true;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    int n = DecodeOne(p + i, p + text.size(), &cp);
    if (n == 0) {
      bad = i;
      break;
    }
    ascii = ascii && cp < 0x80;
    i += static_cast<size_t>(n);
  }
  if (bad != std::string::npos && bom)
    return Refuse(host, file, LineAt(text, bad), "the file starts as UTF-8 (byte-order mark) but this line is not UTF-8");
  if (bad == std::string::npos && !ascii) {
    if (codePage != 0 && !IsKnownCodePage(codePage))
      return Refuse(host, file, codePageLine,
                    "a UTF-8 file can be converted to code page " + std::string(KnownCodePages()) + ", not " +
                        std::to_string(codePage));
    int code = ConvertUtf8(file, codePage != 0 ? codePage : kDefaultCodePage, codePage != 0, &text, host);
    if (code != 0) return code;
  }

  // The module's own texts, to find lines that match none of them.
  ModuleTexts texts;
  int textsCodePage = codePage != 0 && IsKnownCodePage(codePage) ? codePage : kDefaultCodePage;
  bool haveTexts = ReadModuleTexts(module->items, module->count, textsCodePage, &texts) && !texts.Empty();
  BlockSink sink(haveTexts ? &texts : nullptr, textsCodePage);
  // The block starts with its marker line (written in two pieces so that
  // zetpack's own image never holds it).
  sink.block = std::string("**") + "*messages***\r\n";
  int errorLine = 0;
  char reason[512];
  if (!CompileCatalogSource(text.data(), text.size(), &sink, &errorLine, reason, sizeof reason))
    return Refuse(host, file, errorLine, reason);
  for (const BlockSink::Problem& problem : sink.problems) {
    std::string shown = std::string("zetpack: ") + file + ":" + std::to_string(problem.line) +
                        (strict ? ": error: " : ": warning: ") + problem.text;
    host->PrintError(shown.c_str());
  }
  if (strict && !sink.problems.empty()) {
    host->PrintError("zetpack: the messages file has problems (--strict); nothing was written");
    return ExitFatal;
  }
  // It ends with a 0 byte, so the archive's bytes are never read as text.
  uint32_t start = module->count;
  uint32_t extra = static_cast<uint32_t>(sink.block.size()) + 1;
  module->Grow(extra);
  std::memcpy(module->items + start, sink.block.c_str(), extra);
  return 0;
}

int RunTexts(const char* moduleFile, ConsoleHost* host) {
  GrowableArray<uint8_t> bytes;
  if (!ReadWholeFile(moduleFile, &bytes)) {
    ReportSystemError(host, "open", moduleFile);
    return ExitOpen;
  }
  ModuleTexts texts;
  if (!ReadModuleTexts(bytes.items, bytes.count, kDefaultCodePage, &texts) || texts.Empty()) {
    host->PrintError((std::string("zetpack: ") + moduleFile + " has no string table or dialogs to translate").c_str());
    return ExitFatal;
  }
  for (const ModuleText& t : texts.texts) {
    std::string quoted = Shown(t.text, kDefaultCodePage);
    if (t.id != 0) host->Print(("string " + quoted + " = " + quoted).c_str());
    else host->Print(("dialog " + t.dialog + " " + quoted + " = " + quoted).c_str());
  }
  return 0;
}
