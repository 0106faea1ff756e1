// Reading the installer script: lines, fields, text blocks and the command
// table, shared by the passes and by the checker zetpack runs.
#include <cstdlib>
#include <cstring>

#include "script/installer_script.h"
#include "script/script_system.h"

const char* ReadScriptLine(const char* pos, char* name, char* value, bool* hasValue) {
  if (pos == nullptr || *pos == 0) return nullptr;
  bool seenEquals = false;
  size_t equalsAt = 0;
  size_t n = 0;
  while (*pos != 0 && *pos != '\r' && *pos != '\n') {
    char c = *pos++;
    if (n >= kScriptLineSize - 1) continue;  // longer lines are cut
    if (value != nullptr && c == '=' && !seenEquals) {
      seenEquals = true;
      equalsAt = n;
    }
    name[n++] = c;
  }
  name[n] = 0;
  if (*pos == '\n') {
    ++pos;
  } else if (*pos == '\r') {
    ++pos;
    // Only the line feed of a CR LF pair goes with it: a text with bare
    // carriage returns keeps the first character of every line.
    if (*pos == '\n') ++pos;
  }
  if (hasValue != nullptr) *hasValue = seenEquals;
  if (value != nullptr) {
    value[0] = 0;
    if (seenEquals) {
      ExpandEnvironment(name + equalsAt + 1, value, kScriptLineSize);
      name[equalsAt] = 0;
    }
  }
  return pos;
}

const char* SplitField(const char* pos, char* field) {
  field[0] = 0;
  if (pos == nullptr || *pos == 0) return nullptr;
  const char* start = pos;
  bool inQuotes = false;
  size_t n = 0;
  auto put = [&](char c) {
    if (n < kScriptLineSize - 1) field[n++] = c;
  };
  while (*pos != 0) {
    char c = *pos;
    if (c == '"' && pos[1] == '"') {
      if (!inQuotes && pos == start && (pos[2] == ',' || pos[2] == 0)) {
        pos += 2;  // an empty quoted field
        continue;
      }
      put('"');
      pos += 2;
      continue;
    }
    if (c == '"') {
      if (inQuotes) {
        inQuotes = false;
      } else if (std::strchr(pos + 1, '"') != nullptr) {
        inQuotes = true;
      } else {
        put('"');
      }
      ++pos;
      continue;
    }
    if (c == ',' && !inQuotes) {
      ++pos;
      while (*pos == ' ' || *pos == '\t') ++pos;
      field[n] = 0;
      return pos;
    }
    put(c);
    ++pos;
  }
  field[n] = 0;
  return pos;
}

char* ReadTextBlock(const char* pos) {
  char* text = static_cast<char*>(std::malloc(kTextBlockSize));
  if (text == nullptr) return nullptr;
  text[0] = 0;
  size_t used = 0;
  char line[kScriptLineSize];
  while ((pos = ReadScriptLine(pos, line, nullptr, nullptr)) != nullptr) {
    if (used == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    size_t n = std::strlen(line);
    if (used + n >= kTextBlockSize) n = kTextBlockSize - 1 - used;
    std::memcpy(text + used, line, n);
    used += n;
    while (used > 0 && text[used - 1] == ' ') --used;
    // The block buffer is all there is: a line that no longer fits with its
    // line break is the last one kept.
    if (used + 2 < kTextBlockSize) {
      text[used++] = '\r';
      text[used++] = '\n';
    }
    text[used] = 0;
  }
  return text;
}

void FreeScriptText(char* text) { std::free(text); }

void UnescapeMessage(char* text) {
  char* out = text;
  for (const char* in = text; *in != 0; ++in) {
    if (in[0] == '\\' && in[1] == '\\') {
      *out++ = '\\';
      ++in;
    } else if (in[0] == '\\' && in[1] == 'n') {
      *out++ = '\n';
      ++in;
    } else {
      *out++ = *in;
    }
  }
  *out = 0;
}

namespace {

const char* const kCommandNames[CmdCount] = {
    "Delete", "Text",     "Title",  "Path",     "Silent",   "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath",
};

bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
    if (x == 0) return true;
  }
}


}  // namespace

int FindScriptCommand(const char* name) {
  for (int i = 0; i < CmdCount; ++i)
    if (EqualNoCase(name, kCommandNames[i])) return i;
  return -1;
}

const char* ScriptCommandName(int command) {
  return command >= 0 && command < CmdCount ? kCommandNames[command] : "";
}

