// The installer script checked before it ships: `check-script` on its own,
// and `a` whenever it writes an installer with a script (-z).
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/error_state.h"
#include "base/memory.h"
#include "script/actions.h"
#include "script/script_check.h"
#include "tools/zetpack/archive_update.h"
#include "tools/zetpack/commands.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"

namespace {

// A name as the checker compares it: "/" separated, ASCII letters in
// lower case, other characters as UTF-8.
std::string Comparable(const char* name) {
  std::string s;
  // Backslashes become "/" and ASCII capitals are folded; trailing slashes are then dropped, so
  // "Data\Sub\" compares as "data/sub".
  for (; *name != 0; ++name) {
    char c = *name == '\\' ? '/' : *name;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    s += c;
  }
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string Comparable(const std::u16string& name) {
  std::string utf8;
  for (size_t i = 0; i < name.size(); ++i) {
    uint32_t c = name[i];
    // A high surrogate followed by another unit is merged into one code point: 0xD83D 0xDE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a high surrogate in the last position is encoded
    // on its own.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < name.size()) c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
    // Code points below 0x80, 0x800 and 0x10000 take one, two and three UTF-8 bytes; all others
    // take four.
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // The UTF-8 goes through the char form so it gets the same slash, case and trailing-slash rules;
  // only ASCII bytes change there, because every multi-byte UTF-8 byte is 0x80 or above.
  return Comparable(utf8.c_str());
}

// Prints each problem as an error in strict mode and as a warning otherwise, and answers the
// checker's name questions from the archive's entry names.
class PrintingSink : public ScriptCheckSink {
 public:
  PrintingSink(const char* file, bool strict, const std::vector<std::u16string>* names, ConsoleHost* host)
      : file(file), strict(strict), host(host), knowsNames(names != nullptr) {
    // Names are stored in compared form so lookups need only fold the asked name.
    if (names != nullptr)
      for (const std::u16string& n : *names) this->names.insert(Comparable(n));
  }
  void Problem(int line, const char* text) override {
    std::string shown = std::string("zetpack: ") + file + ":" + std::to_string(line) + ": " +
                        (strict ? "error: " : "warning: ") + text;
    host->PrintError(shown.c_str());
  }
  // With no archive given, every name counts as present.
  bool HasFile(const char* name) override { return !knowsNames || names.count(Comparable(name)) > 0; }
  int NameKind(const char* name) override {
    if (!knowsNames) return kSetupNameNone;
    std::string n = Comparable(name);
    // A name with entries below it is a folder, whether or not the
    // archive holds an entry for the folder itself.
    auto below = names.lower_bound(n + "/");
    // lower_bound finds the first stored name at or after "n/"; if it starts with "n/", n has
    // something below it. For n "data", a stored "data/a.txt" makes it a folder, while "data-x"
    // sorts before "data/" and is skipped.
    if (below != names.end() && below->compare(0, n.size() + 1, n + "/") == 0) return kSetupNameFolder;
    return names.count(n) > 0 ? kSetupNameFile : kSetupNameNone;
  }

 private:
  const char* file;
  bool strict;
  ConsoleHost* host;
  bool knowsNames;
  std::set<std::string> names;
};

// The script as the checker reads it: UTF-16 (with its byte-order mark)
// with every unit outside ASCII as "?", else the bytes after a UTF-8
// byte-order mark; ends with a 0 byte.
std::string ScriptText(const uint8_t* bytes, uint32_t size) {
  std::string text;
  // A UTF-16 little-endian byte-order mark; reading stops at the first zero unit, and an odd last
  // byte is dropped.
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    for (uint32_t i = 2; i + 1 < size; i += 2) {
      unsigned unit = bytes[i] | (bytes[i + 1] << 8);
      if (unit == 0) break;
      text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return text;
  }
  // Without a UTF-16 mark, the bytes are taken as they are after an optional UTF-8 mark, cut at
  // the first 0 byte.
  uint32_t skip = size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  text.assign(reinterpret_cast<const char*>(bytes) + skip, size - skip);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace

int CheckShippedScript(const char* file, const uint8_t* bytes, uint32_t size,
                       const std::vector<std::u16string>* names, bool strict, ConsoleHost* host) {
  std::string text = ScriptText(bytes, size);
  PrintingSink sink(file, strict, names, host);
  // Returns what CheckInstallerScript returns; RunCheckScript takes it as the problem count. With
  // names null, the sink does no archive lookups.
  return CheckInstallerScript(text.c_str(), &sink);
}

int RunCheckScript(const ZetpackOptions& o, ConsoleHost* host) {
  GrowableArray<uint8_t> bytes;
  // The script is read from commentFile.
  if (!ReadWholeFile(o.commentFile, &bytes)) {
    ReportSystemError(host, "open", o.commentFile);
    return ExitOpen;
  }
  std::vector<std::u16string> names;
  if (o.archive != nullptr) {
    ExistingArchive archive;
    TargetKind kind = kTargetAbsent;
    // A failed open returns its own exit code unchanged.
    int code = archive.Open(o.archive, o.password, host, &kind);
    if (code != 0) return code;
    if (kind != kTargetArchive) {
      std::string line = std::string("zetpack: ") + o.archive + " is not an archive";
      host->PrintError(line.c_str());
      return ExitOpen;
    }
    // Only entry names are kept, for the sink's HasFile and NameKind lookups.
    for (const StoredEntry& e : archive.entries) names.push_back(e.name);
  }
  int problems = CheckShippedScript(o.commentFile, bytes.items, bytes.count, o.archive != nullptr ? &names : nullptr,
                                    o.strictScript, host);
  if (problems == 0) {
    std::string line = std::string(o.commentFile) + ": no problems found";
    host->Print(line.c_str());
    return 0;
  }
  std::string line = std::string(o.commentFile) + ": " + std::to_string(problems) + " problem" +
                     (problems == 1 ? "" : "s");
  host->Print(line.c_str());
  // Any problem gives ExitFatal in strict mode and ExitWarning otherwise; the summary says "1
  // problem" or "N problems".
  return o.strictScript ? ExitFatal : ExitWarning;
}
