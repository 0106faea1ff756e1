// zetpack d: deletes the entries that the given names or masks select and
// writes the rest into a new copy of the archive, which replaces the old
// one only when it is complete.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/error_state.h"
#include "pack/pack_format.h"
#include "tools/zetpack/archive_update.h"
#include "tools/zetpack/commands.h"
#include "tools/zetpack/console_host.h"
#include "tools/zetpack/console_text.h"
#include "tools/zetpack/name_selection.h"

namespace {

char16_t Fold(char16_t c) {
  if (c == u'/') return u'\\';
#if ZET_WINDOWS
  // Names on Windows differ in more than case only.
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
#endif
  return c;
}

// A name or mask as typed, in the form names are stored: '\' separated,
// without a leading "./" or a trailing separator.
std::u16string StoredMask(const char* typed) {
  char narrow[MaxNameSize];
  WChar wide[MaxNameSize];
  std::u16string mask;
  if (ArgumentToNames(typed, narrow, wide)) mask = wide;
  if (mask.empty()) mask = std::u16string(narrow, narrow + std::strlen(narrow));
  for (char16_t& c : mask) c = Fold(c);
  while (mask.size() >= 2 && mask[0] == u'.' && mask[1] == u'\\') mask.erase(0, 2);
  while (mask.size() > 1 && mask.back() == u'\\') mask.pop_back();
  return mask;
}

// The mask (folded) selects the entry itself or a folder above it.
bool Selects(const std::u16string& mask, const std::u16string& stored) {
  std::u16string name = stored;
  for (char16_t& c : name) c = Fold(c);
  if (WildcardMatch(mask.c_str(), name.c_str())) return true;
  for (size_t i = name.size(); i-- > 0;)
    if (name[i] == u'\\' && WildcardMatch(mask.c_str(), name.substr(0, i).c_str())) return true;
  return false;
}

}  // namespace

int RunDelete(const ZetpackOptions& o, ConsoleHost* host) {
  char line[4400];
  ExistingArchive old;
  TargetKind kind = kTargetAbsent;
  int code = old.Open(o.archive, o.password, host, &kind);
  if (code != 0) return code;
  if (kind != kTargetArchive) {
    std::snprintf(line, sizeof line, "zetpack: %s: %s", o.archive,
                  kind == kTargetAbsent ? "no such archive" : "empty file, not an archive");
    host->PrintError(line);
    return kind == kTargetAbsent ? ExitOpen : ExitFatal;
  }
  std::vector<std::u16string> masks;
  for (const char* p : o.paths) masks.push_back(StoredMask(p));
  std::vector<bool> drop(old.entries.size(), false), used(masks.size(), false);
  int deleted = 0;
  for (size_t i = 0; i < old.entries.size(); i++) {
    for (size_t m = 0; m < masks.size(); m++) {
      if (!Selects(masks[m], old.entries[i].name)) continue;
      drop[i] = true;
      used[m] = true;
    }
    if (drop[i]) deleted++;
  }
  for (size_t m = 0; m < masks.size(); m++) {
    if (used[m]) continue;
    std::snprintf(line, sizeof line, "zetpack: %s: no entry of %s matches", o.paths[m], o.archive);
    host->PrintError(line);
  }
  if (deleted == 0) {
    std::snprintf(line, sizeof line, "zetpack: nothing to delete; %s is left as it is", o.archive);
    host->PrintError(line);
    return ExitFatal;
  }
  if (!old.KeepsSolidChains(drop, host)) return ExitFatal;

  // The copy keeps the archive's kind: solid, encrypted headers (with the
  // password that read them), the module of an installer.
  PackOptions po;
  po.solid = old.solid;
  std::memcpy(po.password, old.options.password, sizeof po.password);
  po.encryptHeaders = old.encryptedHeaders;
  po.unpackVersion = old.encryptVersion >= kPackVersion36 ? kPackVersion36 : kPackVersion29;
  po.progressTotal = old.KeptBytes(drop);
  GrowableArray<uint8_t> module;
  if (!old.ReadModule(&module)) {
    std::snprintf(line, sizeof line, "zetpack: cannot read the module in front of %s", o.archive);
    host->PrintError(line);
    return ExitFatal;
  }
  po.module = module.items;
  po.moduleSize = module.count;

  NewArchive out(po, true);
  code = out.Create(o.archive, host);
  if (code != 0) return code;
  if (!old.CopyKept(&out.writer, drop, true)) return out.Failed(o.archive, old.problem, host);
  code = out.Finish(o.archive, &old, host);
  if (code != 0) return code;
  for (size_t i = 0; i < old.entries.size(); i++) {
    if (!drop[i]) continue;
    char shown[4096];
    WideToConsole(reinterpret_cast<const WChar*>(old.entries[i].name.c_str()), shown, sizeof shown);
    std::snprintf(line, sizeof line, "Deleted %s", shown);
    host->Note(line);
  }
  int kept = static_cast<int>(old.entries.size()) - deleted;
  std::snprintf(line, sizeof line, "Done: %d entr%s deleted, %d kept", deleted, deleted == 1 ? "y" : "ies", kept);
  host->Note(line);
  for (bool u : used)
    if (!u) SetErrorCode(ExitWarning);
  return GetErrorCode();
}
