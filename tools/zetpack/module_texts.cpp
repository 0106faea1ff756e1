/*
 * Extracts the texts of a PE image's string-table and dialog resources, converted from UTF-16 to a
 * single-byte code page. Reader walks one resource's bytes little-endian. On any overrun it clears
 * ok and moves to the end, so every later read returns 0 and callers need to check ok only once.
 * ReadModuleTexts collects strings by id, and the texts of each distinct named dialog.
 */
#include "tools/zetpack/module_texts.h"

#include <algorithm>

#include "pack/pe_resources.h"
#include "tools/zetpack/code_pages.h"

namespace {

// A reader over one resource's bytes that never runs past them.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& data, int codePage) : data_(data), codePage_(codePage) {}
  bool ok = true;
  size_t at = 0;

  uint32_t U16() {
    if (at + 2 > data_.size()) return Bad();
    uint32_t v = data_[at] | data_[at + 1] << 8;
    at += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t lo = U16();
    // The two U16 reads sit in separate statements, so the low half is always read first; bytes 01
    // 00 02 00 give 0x00020001.
    return lo | U16() << 16;
  }
  void Skip(size_t n) {
    if (at + n > data_.size()) Bad();
    else at += n;
  }
  // A zero-terminated UTF-16 string, converted.
  std::string Text() {
    std::string s;
    for (;;) {
      uint32_t u = U16();
      if (!ok || u == 0) return s;
      s += Char(u);
    }
  }
  // A counted UTF-16 string (the string table's form).
  std::string Counted(uint32_t n) {
    std::string s;
    for (uint32_t i = 0; i < n && ok; ++i) {
      uint32_t u = U16();
      if (ok) s += Char(u);
    }
    return s;
  }
  // A name or an ordinal (0xFFFF and a number): the text, empty for an
  // ordinal or an empty string.
  std::string NameOrOrdinal() {
    if (at + 2 <= data_.size() && data_[at] == 0xFF && data_[at + 1] == 0xFF) {
      Skip(4);
      return std::string();
    }
    return Text();
  }

 private:
  uint32_t Bad() {
    ok = false;
    at = data_.size();
    return 0;
  }
  char Char(uint32_t u) {
    int b = UnicodeToCodePage(codePage_, u);
    return static_cast<char>(b < 0 ? '?' : b);
  }
  const std::vector<uint8_t>& data_;
  int codePage_;
};

const uint32_t kDsSetFont = 0x40;
const uint32_t kDsShellFont = 0x48;

// A DLGTEMPLATE or DLGTEMPLATEEX: its caption and the texts of its controls.
bool ReadDialog(const std::vector<uint8_t>& data, int codePage, std::vector<std::string>* texts) {
  Reader r(data, codePage);
  // An extended template starts with version 1 and signature 0xFFFF; a plain one starts with its
  // style.
  bool extended = data.size() >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF;
  uint32_t style, count;
  if (extended) {
    r.Skip(8);  // version, signature, help id
    r.U32();    // extended style
    style = r.U32();
  } else {
    style = r.U32();
    r.U32();
  }
  count = r.U16();
  r.Skip(8);  // x, y, cx, cy
  r.NameOrOrdinal();  // menu
  r.NameOrOrdinal();  // class
  texts->push_back(r.Text());
  // A font block follows only when the style asks for one. Extended templates carry weight, italic
  // and charset after the point size, hence 6 bytes against 2, and then the face name follows.
  if ((style & kDsSetFont) != 0 || (extended && (style & kDsShellFont) == kDsShellFont)) {
    r.Skip(extended ? 6 : 2);
    r.Text();
  }
  for (uint32_t i = 0; i < count && r.ok; ++i) {
    // Each control item starts on a 4-byte boundary; at = 61 becomes 64.
    r.at = (r.at + 3) & ~static_cast<size_t>(3);
    // Skips the fixed fields: 18 bytes in a plain item, 24 in an extended one, which adds a help
    // id and a 32-bit control id.
    r.Skip(extended ? 24 : 18);
    r.NameOrOrdinal();  // class
    texts->push_back(r.NameOrOrdinal());
    r.Skip(r.U16());  // creation data
  }
  return r.ok;
}

// Only ASCII is kept and other units become '?'. Two names that differ only there map to the same
// name, and the later one is dropped as a duplicate below.
std::string Narrow(const std::u16string& s) {
  std::string r;
  for (char16_t c : s) r += c < 0x80 ? static_cast<char>(c) : '?';
  return r;
}

}  // namespace

bool ReadModuleTexts(const uint8_t* bytes, size_t size, int codePage, ModuleTexts* out) {
  *out = ModuleTexts();
  PeModule pe;
  std::vector<PeResource> resources;
  if (!pe.Parse(std::vector<uint8_t>(bytes, bytes + size)) || !pe.ReadResources(&resources)) return false;
  std::vector<ModuleText> strings, dialogs;
  for (const PeResource& res : resources) {
    if (res.type.IsName()) continue;
    if (res.type.id == kPeResourceString && !res.name.IsName() && res.name.id > 0) {
      // A block of 16 strings, each a count and that many UTF-16 units.
      Reader r(res.data, codePage);
      for (uint32_t i = 0; i < 16 && r.ok; ++i) {
        uint32_t n = r.U16();
        std::string text = r.Counted(n);
        if (!r.ok || n == 0) continue;
        ModuleText t;
        // Block n holds ids (n-1)*16 to (n-1)*16+15; block 3, slot 5 gives id 37.
        t.id = static_cast<int>((res.name.id - 1) * 16 + i);
        t.text = text;
        strings.push_back(t);
      }
    } else if (res.type.id == kPeResourceDialog && res.name.IsName()) {
      std::string name = Narrow(res.name.name);
      if (std::find(out->dialogs.begin(), out->dialogs.end(), name) != out->dialogs.end()) continue;
      std::vector<std::string> texts;
      if (!ReadDialog(res.data, codePage, &texts)) continue;
      out->dialogs.push_back(name);
      for (const std::string& text : texts) {
        bool seen = false;
        for (const ModuleText& d : dialogs) seen = seen || (d.dialog == name && d.text == text);
        // Empty texts, and a text already listed for the same dialog, are dropped, so each
        // dialog/text pair appears once.
        if (text.empty() || seen) continue;
        ModuleText t;
        t.dialog = name;
        t.text = text;
        dialogs.push_back(t);
      }
    }
  }
  // Resources need not come in id order. Sorting makes the strings ascend by id, and stable_sort
  // keeps the resource order of equal ids.
  std::stable_sort(strings.begin(), strings.end(),
                   [](const ModuleText& a, const ModuleText& b) { return a.id < b.id; });
  out->texts = strings;
  out->texts.insert(out->texts.end(), dialogs.begin(), dialogs.end());
  return true;
}

std::string QuoteMessagesText(const std::string& text) {
  std::string r = "\"";
  for (char c : text) {
    switch (c) {
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      default: r += c;
    }
  }
  return r + "\"";
}
