/*
 * Edits a module's resource list so the installer shows a chosen icon, side picture, version block
 * and elevation request, and parses or builds the version block bytes. ApplyInstallerIdentity
 * drives the edits in a fixed order: icon, picture, large picture, version resource, then the
 * manifest's execution level. It stops at the first failing input, leaving earlier edits in place.
 * Version blocks are written as nested nodes whose lengths are patched after their children
 * (BeginNode then EndNode). ReadVersionStrings walks the same layout back. Every resource lookup
 * matches numeric type and name only, in any language.
 */
#include "pack/installer_identity.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian readers; the caller guarantees that 2 or 4 bytes are there.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// Appends the low 16 bits of v, low byte first; higher bits are dropped.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// Overwrites two bytes already written, so a node's length can be filled in once its size is
// known.
void Set16(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  (*out)[at] = static_cast<uint8_t>(v);
  (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Alignment counts from the start of out, which is the start of the version block, so nodes land
// on 4-byte boundaries of the block.
void PadTo4(std::vector<uint8_t>* out) {
  while (out->size() % 4) out->push_back(0);
}
// Writes UTF-16LE code units followed by a zero terminator.
void PutText(std::vector<uint8_t>* out, const std::u16string& text) {
  for (char16_t c : text) Put16(out, c);
  Put16(out, 0);
}
// Widens each byte by value, so only ASCII text comes out as the same characters.
std::u16string Wide(const char* ascii) {
  std::u16string w;
  for (; *ascii; ascii++) w += static_cast<char16_t>(*ascii);
  return w;
}

const char* const kVersionKeys[] = {"ProductName",     "CompanyName",  "FileDescription", "FileVersion",
                                    "ProductVersion",  "LegalCopyright", "LegalTrademarks", "Comments",
                                    "InternalName",    "OriginalFilename", "PrivateBuild",  "SpecialBuild"};

// A version block node: wLength, wValueLength, wType, key, padding, value,
// padding, children.  Returns where it starts; the caller fills the
// children and then closes it (EndNode sets wLength).
size_t BeginNode(std::vector<uint8_t>* out, const char* key, uint32_t valueLength, bool text) {
  // Padding comes before the header so the node itself starts aligned; wLength is written as 0
  // here and patched by EndNode.
  PadTo4(out);
  size_t start = out->size();
  Put16(out, 0);
  Put16(out, valueLength);
  Put16(out, text ? 1 : 0);
  PutText(out, Wide(key));
  PadTo4(out);
  return start;
}
// wLength covers the header, key, value and all children written since start; for example, a node
// begun at 8 and closed when out holds 100 bytes gets 92.
void EndNode(std::vector<uint8_t>* out, size_t start) { Set16(out, start, static_cast<uint32_t>(out->size() - start)); }

// Returns the first match in list order; the pointer stays valid only until the vector is changed.
PeResource* Find(std::vector<PeResource>* resources, uint32_t type, uint32_t name) {
  for (PeResource& r : *resources)
    if (r.type == PeResourceKey::Number(type) && r.name == PeResourceKey::Number(name)) return &r;
  return nullptr;
}

bool ReplaceIcon(const std::vector<uint8_t>& ico, const std::string& file, std::vector<PeResource>* resources,
                 std::string* error) {
  // ICONDIR: reserved 0, type 1, count; then 16-byte entries pointing at
  // the images (a bitmap with its header, or a PNG).
  if (ico.size() < 6 || Read16(&ico[0]) != 0 || Read16(&ico[2]) != 1) {
    *error = file + " is not an icon file (.ico)";
    return false;
  }
  // Each ICONDIRENTRY takes 16 bytes after the 6-byte header, so 3 images need at least 54 bytes.
  uint32_t count = Read16(&ico[4]);
  if (count == 0 || ico.size() < 6 + 16 * count) {
    *error = file + " is not an icon file (its directory is empty or cut short)";
    return false;
  }
  PeResource* group = Find(resources, kPeResourceGroupIcon, kModuleIconGroup);
  if (group == nullptr) {
    *error = "cannot replace the icon: the module has no icon group 100";
    return false;
  }
  // The new icon images take the group's language.
  uint16_t language = group->language;
  // The module's own images go; the new ones take the lowest free numbers.
  std::vector<uint32_t> old;
  // GRPICONDIRENTRY records are 14 bytes, with the image's resource number in their last two
  // bytes; the loop stops at the stored count or where the data runs out, whichever is first.
  for (size_t k = 0; 6 + 14 * (k + 1) <= group->data.size() && k < Read16(&group->data[4]); k++)
    old.push_back(Read16(&group->data[6 + 14 * k + 12]));
  // Only icons with numeric type and names listed by the group are removed; icons that other
  // groups use stay.
  resources->erase(std::remove_if(resources->begin(), resources->end(),
                                  [&](const PeResource& r) {
                                    return r.type == PeResourceKey::Number(kPeResourceIcon) && !r.type.IsName() &&
                                           std::find(old.begin(), old.end(), r.name.id) != old.end();
                                  }),
                   resources->end());
  std::vector<uint8_t> groupData;
  Put16(&groupData, 0);
  Put16(&groupData, 1);
  Put16(&groupData, count);
  uint32_t nextId = 1;
  for (uint32_t k = 0; k < count; k++) {
    const uint8_t* e = &ico[6 + 16 * k];
    uint32_t length = Read32(e + 8), offset = Read32(e + 12);
    // The size test is written as a subtraction so that offset + length cannot wrap.
    if (offset > ico.size() || ico.size() - offset < length || length < 40) {
      *error = file + " is not an icon file (an image lies outside the file)";
      return false;
    }
    const uint8_t* image = &ico[offset];
    bool png = length >= 8 && std::memcmp(image, "\x89PNG\r\n\x1a\n", 8) == 0;
    // A bitmap image must begin with a 40-byte BITMAPINFOHEADER, whose first field is its size.
    if (!png && Read32(image) != 40) {
      *error = file + " is not an icon file (an image is neither a bitmap nor a PNG)";
      return false;
    }
    while (Find(resources, kPeResourceIcon, nextId) != nullptr) nextId++;
    PeResource r;
    r.type = PeResourceKey::Number(kPeResourceIcon);
    r.name = PeResourceKey::Number(nextId);
    r.language = language;
    r.data.assign(image, image + length);
    resources->push_back(std::move(r));
    // GRPICONDIRENTRY: the ICONDIRENTRY with the image's number in place
    // of its offset.
    groupData.insert(groupData.end(), e, e + 12);
    Put16(&groupData, nextId);
  }
  // Looked up again because the erase and push_backs above may have moved the vector's elements.
  group = Find(resources, kPeResourceGroupIcon, kModuleIconGroup);
  group->data = std::move(groupData);
  return true;
}

bool ReplacePicture(const std::vector<uint8_t>& bmp, const std::string& file, std::vector<PeResource>* resources,
                    std::string* error, uint32_t id = kModulePicture) {
  // A bitmap resource is the file without its 14-byte file header.
  if (bmp.size() < 14 + 40 || bmp[0] != 'B' || bmp[1] != 'M') {
    *error = file + " is not a bitmap file (.bmp)";
    return false;
  }
  uint32_t header = Read32(&bmp[14]);
  int32_t width = static_cast<int32_t>(Read32(&bmp[18])), height = static_cast<int32_t>(Read32(&bmp[22]));
  uint32_t bits = Read16(&bmp[28]);
  // A negative height is a top-down bitmap; header may exceed 40 but must fit in the file after
  // the 14-byte file header.
  if (header < 40 || header > bmp.size() - 14 || width <= 0 || width > 4096 || height == 0 || height > 4096 ||
      height < -4096 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    *error = file + " is not a bitmap the module can show (a BITMAPINFOHEADER, 1 to 32 bits, at most 4096 px a side)";
    return false;
  }
  PeResource* picture = Find(resources, kPeResourceBitmap, kModulePicture);
  if (picture == nullptr) {
    *error = "cannot replace the picture: the module has no bitmap 101";
    return false;
  }
  if (id != kModulePicture) {
    // The large picture is added beside the first, in its language.
    PeResource* large = Find(resources, kPeResourceBitmap, id);
    if (large == nullptr) {
      PeResource r;
      r.type = picture->type;
      r.name = PeResourceKey::Number(id);
      r.language = picture->language;
      resources->push_back(std::move(r));
      // The new element is at the back; the earlier picture pointer is not used after this
      // push_back.
      large = &resources->back();
    }
    picture = large;
  }
  // Everything after the file header is kept, including any colour table and pixel data.
  picture->data.assign(bmp.begin() + 14, bmp.end());
  return true;
}

bool RequireAdministrator(std::vector<PeResource>* resources, std::string* error) {
  PeResource* manifest = Find(resources, kPeResourceManifest, 1);
  if (manifest == nullptr) {
    *error = "cannot request elevation: the module has no manifest";
    return false;
  }
  std::string text(manifest->data.begin(), manifest->data.end());
  // Finds the first requestedExecutionLevel element and the quoted value of its level attribute.
  size_t element = text.find("<requestedExecutionLevel");
  size_t level = element == std::string::npos ? element : text.find("level=\"", element);
  size_t end = level == std::string::npos ? level : text.find('"', level + 7);
  // The closing quote must come before the element's first '>', so an attribute of a later element
  // is not taken.
  if (end == std::string::npos || end > text.find('>', element)) {
    *error = "cannot request elevation: the manifest has no requestedExecutionLevel";
    return false;
  }
  // Only the value between the quotes changes, for example level="asInvoker" becomes
  // level="requireAdministrator"; other attributes stay.
  text.replace(level + 7, end - level - 7, "requireAdministrator");
  manifest->data.assign(text.begin(), text.end());
  return true;
}

}  // namespace

// Compares with ASCII case folding only, so "fileversion" returns "FileVersion"; lengths must
// match exactly.
const char* CanonicalVersionKey(const char* key) {
  for (const char* k : kVersionKeys) {
    size_t n = std::strlen(k);
    if (std::strlen(key) != n) continue;
    bool same = true;
    for (size_t i = 0; i < n && same; i++) {
      char a = key[i], b = k[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
      same = a == b;
    }
    if (same) return k;
  }
  return nullptr;
}

bool ParseVersionNumber(const std::u16string& text, uint32_t* high, uint32_t* low) {
  uint32_t parts[4] = {0, 0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (true) {
    // Each part must start with a digit, so "", "1." and "1..2" fail, as does a fifth part.
    if (count == 4 || i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    uint32_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + (text[i++] - '0');
      // The test runs after each digit, so a part cannot pass 65535 and the arithmetic cannot
      // overflow.
      if (v > 0xFFFF) return false;
    }
    parts[count++] = v;
    if (i == text.size()) break;
    if (text[i++] != '.') return false;
  }
  *high = parts[0] << 16 | parts[1];
  *low = parts[2] << 16 | parts[3];
  return true;
}

bool IsInstallerModule(const std::vector<PeResource>& resources) {
  bool dialog = false, manifest = false;
  for (const PeResource& r : resources) {
    // The module counts as the installer only when both the named dialog and a manifest with the
    // expected name attribute are present.
    if (r.type == PeResourceKey::Number(kPeResourceDialog) && r.name == PeResourceKey::Text("STARTDLG")) dialog = true;
    if (r.type == PeResourceKey::Number(kPeResourceManifest)) {
      std::string text(r.data.begin(), r.data.end());
      manifest = manifest || text.find("name=\"Orvex.SFX.Module\"") != std::string::npos;
    }
  }
  return dialog && manifest;
}

std::vector<uint8_t> BuildVersionResource(const std::vector<std::pair<std::string, std::u16string>>& strings) {
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  bool file = false, product = false;
  for (const auto& s : strings) {
    if (s.first == "FileVersion") file = ParseVersionNumber(s.second, &fileHigh, &fileLow);
    if (s.first == "ProductVersion") product = ParseVersionNumber(s.second, &productHigh, &productLow);
  }
  // Each version falls back to the other; with neither, both remain 0.
  if (!file && product) fileHigh = productHigh, fileLow = productLow;
  if (!product && file) productHigh = fileHigh, productLow = fileLow;

  std::vector<uint8_t> out;
  // The value length 52 is the 13 32-bit fields of the fixed part.
  size_t root = BeginNode(&out, "VS_VERSION_INFO", 52, false);
  // VS_FIXEDFILEINFO: signature, structure version, the two versions,
  // flags mask and flags, OS (NT, 32-bit Windows), type (application),
  // subtype and date.
  const uint32_t fixed[13] = {0xFEEF04BDu, 0x00010000u, fileHigh, fileLow, productHigh, productLow, 0x3F, 0,
                              0x00040004u, 1, 0, 0, 0};
  for (uint32_t v : fixed) Put32(&out, v);
  size_t fileInfo = BeginNode(&out, "StringFileInfo", 0, true);
  size_t table = BeginNode(&out, "000004b0", 0, true);  // language neutral, Unicode
  // String nodes are built by hand because their value length counts characters with the
  // terminator: "1.0" gives 4.
  for (const auto& s : strings) {
    PadTo4(&out);
    size_t node = out.size();
    Put16(&out, 0);
    Put16(&out, static_cast<uint32_t>(s.second.size() + 1));  // in characters, with the terminator
    Put16(&out, 1);
    PutText(&out, Wide(s.first.c_str()));
    PadTo4(&out);
    PutText(&out, s.second);
    EndNode(&out, node);
  }
  EndNode(&out, table);
  EndNode(&out, fileInfo);
  size_t varInfo = BeginNode(&out, "VarFileInfo", 0, true);
  size_t translation = BeginNode(&out, "Translation", 4, false);
  // Language 0 with code page 1200, matching the table key "000004b0".
  Put16(&out, 0x0000);
  Put16(&out, 0x04B0);
  EndNode(&out, translation);
  EndNode(&out, varInfo);
  EndNode(&out, root);
  return out;
}

namespace {

// One node of a version block at pos (4-aligned) within [pos, end): its
// length, key and where its value and children start.
struct VersionNode {
  size_t length = 0, value = 0, valueLength = 0, type = 0;
  std::u16string key;
};
// Fails when the header does not fit, wLength is below 6 or passes end, or the key has no
// terminator inside the node.
bool ReadNode(const std::vector<uint8_t>& b, size_t pos, size_t end, VersionNode* n) {
  if (end > b.size() || pos + 6 > end) return false;
  n->length = Read16(&b[pos]);
  n->valueLength = Read16(&b[pos + 2]);
  n->type = Read16(&b[pos + 4]);
  if (n->length < 6 || n->length > end - pos) return false;
  size_t p = pos + 6;
  n->key.clear();
  while (true) {
    if (p + 2 > pos + n->length) return false;
    char16_t c = Read16(&b[p]);
    p += 2;
    if (c == 0) break;
    n->key += c;
  }
  // The value starts at the next 4-byte boundary of the block: key "VS_VERSION_INFO" ends at 38,
  // so its value starts at 40.
  n->value = (p + 3) & ~size_t(3);
  return true;
}

}  // namespace

bool ReadVersionStrings(const std::vector<uint8_t>& b, std::vector<std::pair<std::u16string, std::u16string>>* out) {
  out->clear();
  VersionNode root;
  if (!ReadNode(b, 0, b.size(), &root) || root.key != u"VS_VERSION_INFO") return false;
  size_t end = root.length;
  // Children follow the fixed value, aligned: 40 + 52 = 92.
  size_t pos = (root.value + root.valueLength + 3) & ~size_t(3);
  while (pos < end) {
    VersionNode child;
    if (!ReadNode(b, pos, end, &child)) return false;
    if (child.key == u"StringFileInfo") {
      VersionNode table;
      size_t tablePos = child.value;
      // Only the first table of a StringFileInfo is read; a table that does not parse is skipped,
      // not treated as damage.
      if (tablePos < pos + child.length && ReadNode(b, tablePos, pos + child.length, &table)) {
        size_t s = table.value, tableEnd = tablePos + table.length;
        while (s < tableEnd) {
          VersionNode str;
          if (!ReadNode(b, s, tableEnd, &str)) return false;
          std::u16string value;
          // A value ends at its terminator or at the end of its node, whichever comes first.
          for (size_t p = str.value; p + 2 <= s + str.length; p += 2) {
            char16_t c = Read16(&b[p]);
            if (c == 0) break;
            value += c;
          }
          out->push_back({str.key, value});
          s = (s + str.length + 3) & ~size_t(3);
        }
      }
    }
    // Siblings start at the next 4-byte boundary after the previous node's wLength.
    pos = (pos + child.length + 3) & ~size_t(3);
  }
  return true;
}

bool ApplyInstallerIdentity(const InstallerIdentity& identity, std::vector<PeResource>* resources,
                            std::string* error) {
  if (!identity.icon.empty() && !ReplaceIcon(identity.icon, identity.iconName, resources, error)) return false;
  if (!identity.picture.empty() && !ReplacePicture(identity.picture, identity.pictureName, resources, error)) return false;
  if (!identity.pictureLarge.empty() &&
      !ReplacePicture(identity.pictureLarge, identity.pictureLargeName, resources, error, kModulePictureLarge))
    return false;
  if (!identity.version.empty()) {
    uint16_t language = 0;
    // The lambda keeps the language of the last version resource removed, or 0 when there was
    // none.
    resources->erase(std::remove_if(resources->begin(), resources->end(),
                                    [&](const PeResource& r) {
                                      bool v = r.type == PeResourceKey::Number(kPeResourceVersion);
                                      if (v) language = r.language;
                                      return v;
                                    }),
                     resources->end());
    PeResource r;
    r.type = PeResourceKey::Number(kPeResourceVersion);
    // The new block always gets name 1, whatever the removed ones were named.
    r.name = PeResourceKey::Number(1);
    r.language = language;
    r.data = BuildVersionResource(identity.version);
    resources->push_back(std::move(r));
  }
  if (identity.admin && !RequireAdministrator(resources, error)) return false;
  return true;
}
