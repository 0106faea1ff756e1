#include "script/script_check.h"

#include <cstdarg>
#include <cstring>

#include "base/paths.h"
#include "base/strings.h"
#include "script/actions.h"
#include "script/installer_script.h"

namespace {

const int kProblemSize = kScriptLineSize + 256;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A word that looks like a command: a letter, then letters, digits or "_".
bool IsWord(const char* s) {
  if (!IsLetter(*s)) return false;
  for (++s; *s != 0; ++s)
    if (!IsLetter(*s) && !IsDigit(*s) && *s != '_') return false;
  return true;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Edit distance without regard to case, for words of a line's length.
int Distance(const char* a, const char* b) {
  int la = static_cast<int>(std::strlen(a)), lb = static_cast<int>(std::strlen(b));
  if (la > 32 || lb > 32) return 99;
  int row[33];
  for (int j = 0; j <= lb; ++j) row[j] = j;
  for (int i = 1; i <= la; ++i) {
    int diagonal = row[0];
    row[0] = i;
    for (int j = 1; j <= lb; ++j) {
      int above = row[j];
      int cost = Upper(a[i - 1]) == Upper(b[j - 1]) ? 0 : 1;
      int best = diagonal + cost;
      if (row[j] + 1 < best) best = row[j] + 1;
      if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
      row[j] = best;
      diagonal = above;
    }
  }
  return row[lb];
}

// The command a misspelt word most likely meant, or null.
const char* Suggest(const char* word) {
  const char* best = nullptr;
  int bestDistance = 3;
  for (int i = 0; i < CmdCount; ++i) {
    int d = Distance(word, ScriptCommandName(i));
    if (d < bestDistance) {
      bestDistance = d;
      best = ScriptCommandName(i);
    }
  }
  return best;
}

// Names the module resolves against something other than the archive.
bool IsOutsideArchive(const char* name) {
  return std::strchr(name, '%') != nullptr || name[0] == '\\' || name[0] == '/' || (name[0] != 0 && name[1] == ':');
}

const char* StripDotSlash(const char* name) {
  while (name[0] == '.' && (name[1] == '\\' || name[1] == '/')) name += 2;
  return name;
}

class Checker {
 public:
  explicit Checker(ScriptCheckSink* sink) : sink_(sink) {}

  int Run(const char* script) {
    const char* pos = script;
    const char* next;
    while ((next = ReadScriptLine(pos, line_, nullptr, nullptr)) != nullptr) {
      ++lineNumber_;
      nextLineOpensBlock_ = false;
      char following[kScriptLineSize];
      if (ReadScriptLine(next, following, nullptr, nullptr) != nullptr) nextLineOpensBlock_ = following[0] == '{';
      if (blockLine_ != 0) {
        BlockLine();
      } else {
        Line();
      }
      pos = next;
    }
    if (blockLine_ != 0) {
      Report(blockLine_, "the %s block opened here has no closing \"}\": it runs to the end of the script", blockName_);
    }
    if (strayLine_ != 0) Report(strayLine_, "this \"{\" is never closed");
    return problems_;
  }

 private:
  void Report(int line, const char* format, ...) {
    char text[kProblemSize];
    va_list args;
    va_start(args, format);
    FormatStringNV(text, sizeof(text), format, args);
    va_end(args);
    sink_->Problem(line, text);
    ++problems_;
  }

  // Splits the current line as the module does: the name before the first
  // "=", the value after it.
  void Split() {
    char* equals = std::strchr(line_, '=');
    hasValue_ = equals != nullptr;
    name_ = line_;
    value_ = "";
    if (equals != nullptr) {
      *equals = 0;
      value_ = equals + 1;
    }
  }

  // A line of a Text or License block.  The module reads it as a command
  // too, so a line that has a command's form is both text and command.
  void BlockLine() {
    if (!blockStarted_ && line_[0] == '{') return;
    if (line_[0] == '}') {
      blockLine_ = 0;
      return;
    }
    blockStarted_ = true;
    Split();
    int command = FindScriptCommand(name_);
    if (command >= 0) {
      Report(lineNumber_, "%s inside the %s block of line %d is carried out as a command too", ScriptCommandName(command),
             blockName_, blockLine_);
      // A Text or License line here reads a block of its own; the
      // enclosing one still ends at the first "}".
    }
  }

  void OpenBlock(const char* name) {
    blockLine_ = lineNumber_;
    blockName_ = name;
    blockStarted_ = false;
  }

  void Line() {
    if (line_[0] == 0 || line_[0] == ';' || line_[0] == '#' || (line_[0] == '/' && line_[1] == '/')) return;
    if (line_[0] == '{') {
      if (strayLine_ == 0) {
        Report(lineNumber_,
               "\"{\" opens a block that no command reads (only Text without \"=\" and License take one); its lines "
               "are read as commands");
        strayLine_ = lineNumber_;
      }
      return;
    }
    if (line_[0] == '}') {
      if (strayLine_ != 0) strayLine_ = 0;
      else Report(lineNumber_, "\"}\" without an open block");
      return;
    }
    Split();
    int command = FindScriptCommand(name_);
    if (command < 0) {
      Unknown();
      return;
    }
    Command(command);
  }

  void Unknown() {
    if (hasValue_) {
      // "Title = x": the blanks belong to the name, which is then no command.
      char trimmed[kScriptLineSize];
      const char* start = name_;
      while (*start == ' ' || *start == '\t') ++start;
      StrCopyBounded(trimmed, start, sizeof(trimmed));
      size_t n = std::strlen(trimmed);
      while (n > 0 && (trimmed[n - 1] == ' ' || trimmed[n - 1] == '\t')) trimmed[--n] = 0;
      int command = FindScriptCommand(trimmed);
      if (command >= 0) {
        Report(lineNumber_, "\"%s\" is not a command: blanks around the name are part of it (write %s=...); the line is ignored",
               name_, ScriptCommandName(command));
        return;
      }
      if (IsWord(name_)) ReportUnknown();
      return;
    }
    // A line without "=" is text unless it looks like a misspelt command,
    // or stands before a block as Text and License do.
    if (IsWord(name_) && (nextLineOpensBlock_ || Suggest(name_) != nullptr)) ReportUnknown();
  }

  void ReportUnknown() {
    const char* suggestion = Suggest(name_);
    if (suggestion != nullptr) {
      Report(lineNumber_, "unknown command \"%s\" (did you mean %s?); the line is ignored", name_, suggestion);
    } else {
      Report(lineNumber_, "unknown command \"%s\"; the line is ignored", name_);
    }
    // A block after it belongs to nothing: it is reported as such.
  }

  void NeedsValue(const char* what) {
    if (value_[0] == 0) Report(lineNumber_, "%s needs %s; this line does nothing", name_, what);
  }

  void Command(int command) {
    switch (command) {
      case CmdText:
        if (!hasValue_) OpenBlock("Text");
        else if (nextLineOpensBlock_)
          Report(lineNumber_, "Text= takes the text on its own line; for the block below write Text without \"=\"");
        break;
      case CmdLicense:
        OpenBlock("License");
        break;
      case CmdTitle:
        NeedsValue("a caption");
        break;
      case CmdPath:
        if (PathNamesNoFolder(value_)) Report(lineNumber_, "%s needs a folder; this line does nothing", name_);
        break;
      case CmdDelete:
        NeedsValue("a file name or mask");
        CheckDeleteMask();
        break;
      case CmdPresetup:
        NeedsValue("a program");
        break;
      case CmdSetup:
        NeedsValue("a program");
        if (value_[0] != 0) CheckSetupProgram();
        CheckQuotes();
        break;
      case CmdSilent:
        if (!IsOneOf(value_) && std::strchr(value_, '%') == nullptr) {
          int mode = IsDigit(value_[0]) ? value_[0] - '0' : 2;
          Report(lineNumber_,
                 "Silent=%s: the value is 1 (no dialog), 2 or none (the dialog shows and installs at once) or 0; "
                 "this one counts as %d",
                 value_, mode);
        }
        break;
      case CmdOverwrite:
        if (!IsOneOf(value_) && std::strchr(value_, '%') == nullptr) {
          if (value_[0] >= '0' && value_[0] <= '2') {
            Report(lineNumber_, "Overwrite=%s: only the first character counts (%c)", value_, value_[0]);
          } else {
            Report(lineNumber_,
                   "Overwrite=%s is ignored: the value is 0 (ask), 1 or none (replace) or 2 (keep existing files)",
                   value_);
          }
        }
        break;
      case CmdShortcut:
        CheckShortcut();
        break;
      default:  // TempMode, SavePath, ExtSign: any value will do
        break;
    }
  }

  static bool IsOneOf(const char* value) {
    return value[0] == 0 || (value[0] >= '0' && value[0] <= '2' && value[1] == 0);
  }

  // The program of a Setup line, cut as the program runner cuts it: at the
  // closing quote of a quoted name, else at the first blank, or at a "/"
  // after a program's name (a "/" after a folder belongs to the path).
  void CheckSetupProgram() {
    static char command[kScriptLineSize];
    StrCopyBounded(command, value_, sizeof(command));
    static SetupCommand split;
    probeSink = sink_;
    SplitSetupCommand(command, &split, ProbeArchive);
    probeSink = nullptr;
    bool quoted = value_[0] == '"';
    const char* name = StripDotSlash(split.file);
    if (name[0] == 0 || IsOutsideArchive(name) || sink_->HasFile(name)) return;
    if (!quoted && std::strchr(value_, ' ') != nullptr && HasPrefixInArchive(StripDotSlash(value_), false)) {
      Report(lineNumber_, "Setup runs \"%s\": a program name with blanks must be quoted", name);
      return;
    }
    // Names without an extension are usually the system's own programs
    // (notepad, cmd), found on its search path.
    if (FindExtension(name) == nullptr) return;
    Report(lineNumber_, "Setup runs \"%s\", which is not in the archive", name);
  }

  static ScriptCheckSink* probeSink;
  static int ProbeArchive(const char* name) {
    const char* shown = StripDotSlash(name);
    return probeSink != nullptr && shown[0] != 0 ? probeSink->NameKind(shown) : kSetupNameNone;
  }

  // An odd number of double quotes: the program name runs to the end of
  // the line or stops where the publisher did not mean it to.
  void CheckQuotes() {
    int quotes = 0;
    for (const char* p = value_; *p != 0; ++p) quotes += *p == '"';
    if (quotes % 2 != 0)
      Report(lineNumber_, "Setup=%s has an unbalanced double quote: the program name and its parameters are not cut where meant",
             value_);
  }

  // "*" or "*.*" directly in the destination deletes everything there,
  // including the user's own files when the destination is a folder that
  // already held them.
  void CheckDeleteMask() {
    const char* mask = StripDotSlash(value_);
    if (std::strcmp(mask, "*") == 0 || std::strcmp(mask, "*.*") == 0)
      Report(lineNumber_,
             "Delete=%s deletes every file and folder at the root of the destination, the user's own ones too when "
             "the destination is an existing folder; name the files or a subfolder instead",
             value_);
  }

  // Whether text, or some part of it before a blank (or a "/", when
  // slashes count), names a file of the archive.
  bool HasPrefixInArchive(const char* text, bool slashes) {
    char prefix[kScriptLineSize];
    for (size_t i = 1; text[i] != 0 && i + 1 < sizeof(prefix); ++i) {
      if (text[i] != ' ' && !(slashes && text[i] == '/')) continue;
      std::memcpy(prefix, text, i);
      prefix[i] = 0;
      if (sink_->HasFile(StripDotSlash(prefix))) return true;
    }
    return sink_->HasFile(text);
  }

  void CheckShortcut() {
    char fields[kScriptFieldCount + 1][kScriptTextSize];
    const char* field = value_;
    for (int i = 0; i <= kScriptFieldCount; ++i) field = SplitField(field, fields[i]);
    char location = Upper(fields[0][0]);
    if (location != 'P' && location != 'S' && location != 'T' && location != 'D') {
      Report(lineNumber_, "Shortcut: the place \"%s\" is not P (programs), S (start menu), T (startup) or D (desktop); the desktop is used",
             fields[0]);
    }
    if (fields[kScriptFieldCount][0] != 0)
      Report(lineNumber_, "Shortcut takes six fields (place, target, folder, description, name, icon); the rest is ignored");
    const char* icon = fields[5];
    // An installed icon file is stored by its full path; any other
    // relative name stays as written and points nowhere from the link.
    // Without the archive's names every relative icon is named.
    if (icon[0] != 0 && !IsOutsideArchive(icon) && sink_->NameKind(StripDotSlash(icon)) != kSetupNameFile)
      Report(lineNumber_,
             "Shortcut icon \"%s\" is a relative path: unless it is one of the installed files, the shortcut stores "
             "it as written and shows no icon; give a full path (for example %%ProgramFiles%%\\App\\app.ico or the "
             "Path= folder)",
             icon);
    const char* target = fields[1];
    if (target[0] == 0) {
      Report(lineNumber_, "Shortcut needs a target (its second field); no shortcut is made");
      return;
    }
    char name[kScriptTextSize];
    StrCopyBounded(name, target[0] == '"' ? target + 1 : target, sizeof(name));
    if (target[0] == '"') {
      char* close = std::strchr(name, '"');
      if (close != nullptr) *close = 0;
    }
    const char* shown = StripDotSlash(name);
    if (shown[0] == 0 || IsOutsideArchive(shown) || sink_->HasFile(shown)) return;
    // An unquoted target may carry parameters after a blank or "/".
    if (target[0] != '"' && HasPrefixInArchive(shown, true)) return;
    Report(lineNumber_, "Shortcut target \"%s\" is not in the archive", shown);
  }

  ScriptCheckSink* sink_;
  char line_[kScriptLineSize];
  const char* name_ = "";
  const char* value_ = "";
  bool hasValue_ = false;
  int lineNumber_ = 0;
  bool nextLineOpensBlock_ = false;
  int blockLine_ = 0;  // the Text or License line whose block is being read
  const char* blockName_ = "";
  bool blockStarted_ = false;
  int strayLine_ = 0;  // a "{" that no command reads
  int problems_ = 0;
};

ScriptCheckSink* Checker::probeSink = nullptr;

}  // namespace

int CheckInstallerScript(const char* script, ScriptCheckSink* sink) {
  if (script == nullptr) return 0;
  Checker checker(sink);
  return checker.Run(script);
}
