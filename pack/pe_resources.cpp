/*
 * Reads a PE module's headers, section table and resource tree, and rebuilds the resource section
 * from a new list of resources. Parse must succeed first: it stores the module bytes and the
 * header offsets, alignments and sections that every other method reads through Get32 and Put32,
 * which do no bounds checks of their own. ReadResources walks the three-level tree recursively
 * through ReadDirectory and uses Locate to turn data addresses into file offsets. WriteResources
 * checks that the sections after the resources can move, lays out and fills a new section, splices
 * it into the bytes, shifts the later sections and patches the header and checksum.
 */
#include "pack/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace {

// Data directory slots.
constexpr uint32_t kDirectoryResource = 2;
constexpr uint32_t kDirectorySecurity = 4;
// Parse rejects headers with five or fewer data directories, so slots 2, 4 and 5 can always be
// read afterwards.
constexpr uint32_t kDirectoryRelocation = 5;
// The resource tree has three levels (type, name, language); the budget
// bounds the entries a damaged or hostile directory can make us visit.
constexpr int kEntryBudget = 1 << 16;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Write16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Write32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// a must be nonzero; for example AlignUp(0x1234, 0x200) is 0x1400.
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Named entries sort before numbered ones; names compare by their UTF-16
// units, numbers by value (the loader searches the directory in this order).
bool KeyLess(const PeResourceKey& a, const PeResourceKey& b) {
  // When exactly one key is a name, that one sorts first.
  if (a.IsName() != b.IsName()) return a.IsName();
  if (a.IsName()) return a.name < b.name;
  return a.id < b.id;
}

}  // namespace

// Keeps the message for the caller and returns false, so each check can end with return Fail(...).
bool PeModule::Fail(const char* text) {
  error_ = text;
  return false;
}

// No bounds check: at + 4 must lie within bytes_.
uint32_t PeModule::Get32(size_t at) const { return Read32(bytes_.data() + at); }
void PeModule::Put32(size_t at, uint32_t value) { Write32(bytes_.data() + at, value); }

// Returns 0 when the bytes are not a PE module. The 24 + 68 bytes after the header offset cover
// the signature, the file header and the optional header up to the end of the checksum field at
// its offset 64.
size_t PeChecksumOffset(const uint8_t* bytes, size_t size) {
  if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
  uint32_t pe = Read32(bytes + 0x3C);
  if (pe > size || size - pe < 24 + 68 || std::memcmp(bytes + pe, "PE\0\0", 4) != 0) return 0;
  return pe + 24 + 64;  // the same place in PE32 and PE32+
}

uint32_t PeChecksum(const uint8_t* bytes, size_t size, size_t checksumOffset) {
  // The sum of the little-endian 16-bit words with the carries folded back
  // in, plus the file's length; an odd last byte counts as a word.
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 2) {
    uint32_t word = bytes[i] | (i + 1 < size ? bytes[i + 1] << 8 : 0);
    // The checksum field's two words count as zero, so the sum does not depend on the value being
    // replaced.
    if (i >= checksumOffset && i < checksumOffset + 4) word = 0;
    sum += word;
    // Folding whenever the sum passes 32 bits keeps it far from overflowing the 64-bit
    // accumulator.
    if (sum > 0xFFFFFFFFu) sum = (sum & 0xFFFF) + (sum >> 16);
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // Example: the 3 bytes 01 02 03 give words 0x0201 and 0x0003, summing to 0x0204, plus the length
  // 3: 0x0207.
  return static_cast<uint32_t>(sum + size);
}

// Takes the bytes by value. On failure sections_ may still hold the sections read before the
// failing check.
bool PeModule::Parse(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  sections_.clear();
  size_t size = bytes_.size();
  if (size < 0x40 || bytes_[0] != 'M' || bytes_[1] != 'Z') return Fail("not a PE module (no MZ header)");
  uint32_t pe = Get32(0x3C);
  // Checking pe > size first keeps size - pe from wrapping; the 24 bytes are the signature and the
  // 20-byte file header, which holds the section count at 6 and the optional header size at 20.
  if (pe > size || size - pe < 24 || std::memcmp(&bytes_[pe], "PE\0\0", 4) != 0)
    return Fail("not a PE module (no PE header)");
  uint32_t sectionCount = Read16(&bytes_[pe + 6]);
  uint32_t optionalSize = Read16(&bytes_[pe + 20]);
  optional_ = pe + 24;
  if (size - optional_ < optionalSize || optionalSize < 96) return Fail("the PE optional header is cut short");
  uint16_t magic = Read16(&bytes_[optional_]);
  if (magic != 0x10B && magic != 0x20B) return Fail("unknown PE optional header");
  // 0x20B marks PE32+, whose wider image base and stack and heap fields push the directory count
  // and the directories 16 bytes further.
  is64_ = magic == 0x20B;
  directories_ = optional_ + (is64_ ? 112 : 96);
  directoryCount_ = Get32(optional_ + (is64_ ? 108 : 92));
  if (directoryCount_ > 16 || directories_ + 8 * directoryCount_ > optional_ + optionalSize)
    return Fail("the PE data directories do not fit their header");
  if (directoryCount_ <= kDirectoryRelocation) return Fail("the PE header has too few data directories");
  sectionAlignment_ = Get32(optional_ + 32);
  fileAlignment_ = Get32(optional_ + 36);
  // x & (x - 1) is zero only for powers of two.
  if (fileAlignment_ == 0 || sectionAlignment_ == 0 || (fileAlignment_ & (fileAlignment_ - 1)) != 0 ||
      (sectionAlignment_ & (sectionAlignment_ - 1)) != 0 || sectionAlignment_ < fileAlignment_)
    return Fail("the PE alignments are not powers of two");
  uint32_t table = optional_ + optionalSize;
  // Each section header is 40 bytes: virtual size at 8, address at 12, raw size at 16, raw offset
  // at 20.
  if (sectionCount == 0 || sectionCount > 96 || table + 40 * sectionCount > size)
    return Fail("the PE section table is damaged");
  for (uint32_t i = 0; i < sectionCount; i++) {
    Section s;
    s.header = table + 40 * i;
    s.virtualSize = Get32(s.header + 8);
    s.virtualAddress = Get32(s.header + 12);
    s.rawSize = Get32(s.header + 16);
    s.rawOffset = Get32(s.header + 20);
    // Sections with no raw data are not checked against the file.
    if (s.rawSize > 0 && (s.rawOffset > size || size - s.rawOffset < s.rawSize))
      return Fail("a PE section lies outside the file");
    sections_.push_back(s);
  }
  return true;
}

// A section's extent is the part of it backed by file bytes. Example: address 0x3000, virtual size
// 0x500, raw size 0x600 gives extent 0x500; rva 0x3400 with length 0x100 fits exactly and maps to
// rawOffset + 0x400. The first section that holds the range wins.
bool PeModule::Locate(uint32_t rva, uint32_t length, size_t* offset) const {
  for (const Section& s : sections_) {
    uint32_t extent = std::min(s.virtualSize == 0 ? s.rawSize : s.virtualSize, s.rawSize);
    if (rva >= s.virtualAddress && rva - s.virtualAddress <= extent && extent - (rva - s.virtualAddress) >= length) {
      *offset = s.rawOffset + (rva - s.virtualAddress);
      return true;
    }
  }
  return false;
}

// base is the file offset of the tree's start, and every tree offset is relative to it;
// sectionSize bounds them all. Level 0 holds types, 1 names, 2 languages; path carries the type
// and name down, and budget is shared across the whole recursion.
bool PeModule::ReadDirectory(size_t base, uint32_t sectionSize, uint32_t offset, int level, PeResource* path,
                             std::vector<PeResource>* out, int* budget) {
  if (offset > sectionSize || sectionSize - offset < 16) return Fail("a resource directory lies outside its section");
  const uint8_t* dir = &bytes_[base + offset];
  // A directory is a 16-byte header (named entry count at 12, numbered count at 14) followed by
  // 8-byte entries; dividing instead of multiplying keeps the check free of overflow.
  uint32_t count = static_cast<uint32_t>(Read16(dir + 12)) + Read16(dir + 14);
  if ((sectionSize - offset - 16) / 8 < count) return Fail("a resource directory runs past its section");
  for (uint32_t i = 0; i < count; i++) {
    if (--*budget < 0) return Fail("the resource directory has too many entries (or a loop)");
    const uint8_t* entry = dir + 16 + 8 * i;
    uint32_t nameField = Read32(entry), target = Read32(entry + 4);
    PeResourceKey key;
    // A set high bit marks a name: its tree offset points to a UTF-16 unit count and the units.
    // Empty names are rejected.
    if (nameField & 0x80000000u) {
      uint32_t at = nameField & 0x7FFFFFFFu;
      if (at > sectionSize || sectionSize - at < 2) return Fail("a resource name lies outside its section");
      uint32_t length = Read16(&bytes_[base + at]);
      if ((sectionSize - at - 2) / 2 < length || length == 0) return Fail("a resource name runs past its section");
      for (uint32_t k = 0; k < length; k++) key.name += static_cast<char16_t>(Read16(&bytes_[base + at + 2 + 2 * k]));
    } else {
      key.id = nameField;
    }
    bool isDirectory = (target & 0x80000000u) != 0;
    // Type and name entries must lead to a subdirectory, marked by the target's high bit.
    if (level < 2) {
      if (!isDirectory) return Fail("a resource type or name leads to data, not to a directory");
      if (level == 0) path->type = key;
      else path->name = key;
      if (!ReadDirectory(base, sectionSize, target & 0x7FFFFFFFu, level + 1, path, out, budget)) return false;
      continue;
    }
    // A language entry leads to a 16-byte data entry: data address, size, code page. The address
    // is an image address, not a tree offset, so Locate maps it.
    if (isDirectory || key.IsName() || key.id > 0xFFFF) return Fail("a resource language is not a number leading to data");
    if (target > sectionSize || sectionSize - target < 16) return Fail("a resource data entry lies outside its section");
    const uint8_t* data = &bytes_[base + target];
    uint32_t rva = Read32(data), length = Read32(data + 4);
    size_t at = 0;
    if (!Locate(rva, length, &at)) return Fail("a resource's data lies outside the sections");
    PeResource r;
    r.type = path->type;
    r.name = path->name;
    r.language = static_cast<uint16_t>(key.id);
    r.codePage = Read32(data + 8);
    r.data.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(at + length));
    out->push_back(std::move(r));
  }
  return true;
}

// A module without a resource directory yields an empty list and true.
bool PeModule::ReadResources(std::vector<PeResource>* resources) {
  resources->clear();
  uint32_t rva = Get32(directories_ + 8 * kDirectoryResource);
  if (rva == 0) return true;
  // The directory's own size field is not trusted: the tree may use the
  // whole section it starts.
  for (const Section& s : sections_) {
    uint32_t extent = std::min(s.virtualSize == 0 ? s.rawSize : s.virtualSize, s.rawSize);
    // The first section holding the directory's address supplies the tree's bounds.
    if (rva < s.virtualAddress || rva - s.virtualAddress >= extent) continue;
    uint32_t start = rva - s.virtualAddress;
    PeResource path;
    int budget = kEntryBudget;
    return ReadDirectory(s.rawOffset + start, extent - start, 0, 0, &path, resources, &budget);
  }
  return Fail("the resource directory lies outside the sections");
}

// The security directory's first field is a file offset, not an address; a module counts as signed
// when either field is nonzero.
bool PeModule::Signed() const {
  return Get32(directories_ + 8 * kDirectorySecurity) != 0 || Get32(directories_ + 8 * kDirectorySecurity + 4) != 0;
}

void PeModule::DropSignature() {
  uint32_t at = Get32(directories_ + 8 * kDirectorySecurity);
  uint32_t length = Get32(directories_ + 8 * kDirectorySecurity + 4);
  Put32(directories_ + 8 * kDirectorySecurity, 0);
  Put32(directories_ + 8 * kDirectorySecurity + 4, 0);
  // The certificate table is the file's last part; cut it (and the
  // padding to 8 bytes in front of it cannot be told from data: it stays).
  if (length != 0 && at < bytes_.size() && bytes_.size() - at <= length) {
    uint32_t end = 0;
    for (const Section& s : sections_) end = std::max(end, s.rawOffset + s.rawSize);
    if (at >= end) bytes_.resize(at);
  }
}

void PeModule::UpdateChecksum() {
  size_t at = optional_ + 64;
  Put32(at, PeChecksum(bytes_.data(), bytes_.size(), at));
}

// Only the relocation directory's address and the resource section's layout are shifted, so the
// checks below refuse any module where something else would point past the resources.
bool PeModule::WriteResources(const std::vector<PeResource>& resources) {
  // A certificate read along would end up in the wrong place and no
  // longer match.
  if (Signed()) DropSignature();
  uint32_t rva = Get32(directories_ + 8 * kDirectoryResource);
  // The resource section is one whose address equals the directory's address exactly; when several
  // match, the last wins.
  size_t index = sections_.size();
  for (size_t i = 0; i < sections_.size(); i++)
    if (sections_[i].virtualAddress == rva && rva != 0) index = i;
  if (index == sections_.size()) return Fail("the module has no section of its own for resources");
  Section& rsrc = sections_[index];
  // Only the base relocations may follow: they are found through their
  // directory alone, so they can move.  Any other section after the
  // resources could be reached by addresses in the code.
  uint32_t relocRva = Get32(directories_ + 8 * kDirectoryRelocation);
  uint32_t relocSize = Get32(directories_ + 8 * kDirectoryRelocation + 4);
  // Sections at or below the resource address must come no later in the table or the file; every
  // section at a higher address must contain the relocation directory's address.
  for (size_t i = 0; i < sections_.size(); i++) {
    const Section& s = sections_[i];
    bool after = s.virtualAddress > rsrc.virtualAddress;
    if (!after) {
      if (i > index || (s.rawSize > 0 && s.rawOffset > rsrc.rawOffset))
        return Fail("the sections are not in address order");
      continue;
    }
    if (relocRva < s.virtualAddress || relocRva - s.virtualAddress >= std::max(s.virtualSize, s.rawSize))
      return Fail("a section other than the base relocations follows the resources");
  }
  for (uint32_t d = 0; d < directoryCount_; d++) {
    if (d == kDirectoryResource || d == kDirectoryRelocation || d == kDirectorySecurity) continue;
    uint32_t at = Get32(directories_ + 8 * d);
    if (at >= rsrc.virtualAddress && Get32(directories_ + 8 * d + 4) != 0)
      return Fail("a data directory points into the resources or behind them");
  }
  // The file header's symbol table pointer (file header offset 8) is a file offset that the move
  // would invalidate.
  if (Get32(optional_ - 24 + 12) != 0) return Fail("the module keeps a symbol table (strip it)");
  // The relocation blocks must not patch anything in the moving sections.
  if (relocRva != 0) {
    size_t at = 0;
    if (!Locate(relocRva, relocSize, &at)) return Fail("the base relocations lie outside the sections");
    for (uint32_t pos = 0; pos + 8 <= relocSize;) {
      uint32_t page = Get32(at + pos), blockSize = Get32(at + pos + 4);
      if (blockSize < 8 || blockSize > relocSize - pos) break;
      // Each block covers a 4 KB page; with the resources at 0x5000, page 0x4000 passes and page
      // 0x5000 fails.
      if (page + 0x1000 > rsrc.virtualAddress) return Fail("base relocations patch the resources");
      pos += blockSize;
    }
  }

  // The new tree: type -> name -> language, sorted as the loader expects.
  std::vector<const PeResource*> sorted;
  for (const PeResource& r : resources) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(), [](const PeResource* a, const PeResource* b) {
    if (a->type != b->type) return KeyLess(a->type, b->type);
    if (a->name != b->name) return KeyLess(a->name, b->name);
    return a->language < b->language;
  });
  // After sorting, equal keys are neighbours, so comparing adjacent entries finds every duplicate.
  for (size_t i = 1; i < sorted.size(); i++)
    if (sorted[i]->type == sorted[i - 1]->type && sorted[i]->name == sorted[i - 1]->name &&
        sorted[i]->language == sorted[i - 1]->language)
      return Fail("two resources share type, name and language");
  // Directory sizes first: root, one per type, one per (type, name).
  struct Dir {
    std::vector<std::pair<PeResourceKey, size_t>> entries;  // key, child dir index or data index
  };
  // Directory 0 is the root. A type directory starts when the type changes, a name directory when
  // type or name changes. Example: (ICON, 1), (ICON, 2), (VERSION, 1) give root, ICON, 1, 2,
  // VERSION, 1 as directories 0 to 5; language entries keep the resource's sorted index.
  std::vector<Dir> dirs(1);
  std::vector<size_t> dataOf;  // resource index in sorted order per data entry
  {
    size_t typeDir = 0, nameDir = 0;
    for (size_t i = 0; i < sorted.size(); i++) {
      const PeResource& r = *sorted[i];
      if (i == 0 || r.type != sorted[i - 1]->type) {
        dirs.emplace_back();
        typeDir = dirs.size() - 1;
        dirs[0].entries.push_back({r.type, typeDir});
      }
      if (i == 0 || r.type != sorted[i - 1]->type || r.name != sorted[i - 1]->name) {
        dirs.emplace_back();
        nameDir = dirs.size() - 1;
        dirs[typeDir].entries.push_back({r.name, nameDir});
      }
      dirs[nameDir].entries.push_back({PeResourceKey::Number(r.language), i});
    }
  }
  // Which directories hold languages (their entries lead to data).
  std::vector<bool> leaf(dirs.size(), false);
  for (size_t d = 1; d < dirs.size(); d++) {
    bool isType = false;
    for (const auto& e : dirs[0].entries) isType = isType || e.second == d;
    leaf[d] = !isType;
  }
  // Layout: all directories back to back, then the 16-byte data entries, then each distinct name
  // once, then each resource's data at an 8-byte boundary.
  std::vector<uint32_t> dirOffset(dirs.size());
  uint32_t pos = 0;
  for (size_t d = 0; d < dirs.size(); d++) {
    dirOffset[d] = pos;
    pos += 16 + 8 * static_cast<uint32_t>(dirs[d].entries.size());
  }
  uint32_t dataEntries = pos;
  pos += 16 * static_cast<uint32_t>(sorted.size());
  // Names, each stored once.
  std::map<std::u16string, uint32_t> nameOffset;
  for (const Dir& d : dirs)
    for (const auto& e : d.entries)
      if (e.first.IsName() && nameOffset.count(e.first.name) == 0) {
        nameOffset[e.first.name] = pos;
        pos += 2 + 2 * static_cast<uint32_t>(e.first.name.size());
      }
  std::vector<uint32_t> dataOffset(sorted.size());
  for (size_t i = 0; i < sorted.size(); i++) {
    pos = AlignUp(pos, 8);
    dataOffset[i] = pos;
    // Each resource is limited to 0x10000000 bytes.
    if (sorted[i]->data.size() > 0x10000000u) return Fail("a resource is too large");
    pos += static_cast<uint32_t>(sorted[i]->data.size());
  }
  uint32_t newSize = pos;
  // newSize is the virtual size; the raw section is zero-padded to the file alignment.
  std::vector<uint8_t> section(AlignUp(newSize, fileAlignment_), 0);
  for (size_t d = 0; d < dirs.size(); d++) {
    uint8_t* p = &section[dirOffset[d]];
    uint32_t named = 0;
    for (const auto& e : dirs[d].entries) named += e.first.IsName() ? 1 : 0;
    // Named entries come first in each list because KeyLess sorts them first, which matches the
    // named count at 12 and the numbered count at 14.
    Write16(p + 12, named);
    Write16(p + 14, static_cast<uint32_t>(dirs[d].entries.size()) - named);
    for (size_t k = 0; k < dirs[d].entries.size(); k++) {
      const auto& e = dirs[d].entries[k];
      uint8_t* entry = p + 16 + 8 * k;
      Write32(entry, e.first.IsName() ? (0x80000000u | nameOffset[e.first.name]) : e.first.id);
      // Leaf entries point to data entries without the high bit; the others set it to mark a
      // subdirectory.
      Write32(entry + 4, leaf[d] ? dataEntries + 16 * static_cast<uint32_t>(e.second)
                                 : (0x80000000u | dirOffset[e.second]));
    }
  }
  for (const auto& n : nameOffset) {
    Write16(&section[n.second], static_cast<uint32_t>(n.first.size()));
    for (size_t k = 0; k < n.first.size(); k++) Write16(&section[n.second + 2 + 2 * k], n.first[k]);
  }
  for (size_t i = 0; i < sorted.size(); i++) {
    uint8_t* entry = &section[dataEntries + 16 * i];
    // The data entry holds an address, so the section's address is added to the offset; its last
    // four bytes stay zero.
    Write32(entry, rsrc.virtualAddress + dataOffset[i]);
    Write32(entry + 4, static_cast<uint32_t>(sorted[i]->data.size()));
    Write32(entry + 8, sorted[i]->codePage);
    if (!sorted[i]->data.empty()) std::memcpy(&section[dataOffset[i]], sorted[i]->data.data(), sorted[i]->data.size());
  }

  // The new file: everything up to the resources, the new section, the
  // moved sections after it, then the overlay.
  uint32_t imageEnd = 0;
  // Bytes behind the last section's raw data are overlay and go after the moved sections.
  for (const Section& s : sections_) imageEnd = std::max(imageEnd, s.rawOffset + s.rawSize);
  std::vector<uint8_t> out(bytes_.begin(), bytes_.begin() + rsrc.rawOffset);
  uint32_t oldRawSize = rsrc.rawSize;
  out.insert(out.end(), section.begin(), section.end());
  // The shift is the change in the resource section's aligned end; max with 1 makes an empty
  // section take one unit. Example: address 0x5000, old size 0x1800, new 0x2100, alignment 0x1000:
  // 0x8000 - 0x7000 = +0x1000. It can be negative.
  uint32_t nextVirtual = AlignUp(rsrc.virtualAddress + newSize, sectionAlignment_);
  int64_t virtualShift = static_cast<int64_t>(nextVirtual) -
                         AlignUp(rsrc.virtualAddress + std::max(rsrc.virtualSize, 1u), sectionAlignment_);
  std::vector<std::pair<size_t, uint32_t>> moved;  // section index, new raw offset
  for (size_t i = index + 1; i < sections_.size(); i++) {
    const Section& s = sections_[i];
    uint32_t at = static_cast<uint32_t>(out.size());
    if (s.rawSize > 0) out.insert(out.end(), bytes_.begin() + s.rawOffset, bytes_.begin() + s.rawOffset + s.rawSize);
    // Sections without raw data keep raw offset 0.
    moved.push_back({i, s.rawSize > 0 ? at : 0});
  }
  out.insert(out.end(), bytes_.begin() + imageEnd, bytes_.end());
  bytes_.swap(out);

  Put32(rsrc.header + 8, newSize);
  Put32(rsrc.header + 16, static_cast<uint32_t>(section.size()));
  rsrc.virtualSize = newSize;
  rsrc.rawSize = static_cast<uint32_t>(section.size());
  for (const auto& m : moved) {
    Section& s = sections_[m.first];
    s.virtualAddress = static_cast<uint32_t>(s.virtualAddress + virtualShift);
    s.rawOffset = m.second;
    Put32(s.header + 12, s.virtualAddress);
    Put32(s.header + 20, s.rawOffset);
  }
  // Only a relocation directory behind the resources moves with the shifted sections.
  if (relocRva != 0 && relocRva > rsrc.virtualAddress)
    Put32(directories_ + 8 * kDirectoryRelocation, static_cast<uint32_t>(relocRva + virtualShift));
  Put32(directories_ + 8 * kDirectoryResource, rsrc.virtualAddress);
  Put32(directories_ + 8 * kDirectoryResource + 4, newSize);
  uint32_t imageSize = 0;
  for (const Section& s : sections_)
    imageSize = std::max(imageSize, AlignUp(s.virtualAddress + std::max(s.virtualSize, s.rawSize), sectionAlignment_));
  // The image size (optional header offset 56) is the highest aligned section end.
  Put32(optional_ + 56, imageSize);
  // Offset 8 holds the size of initialized data; unsigned wraparound keeps the result right when
  // the section shrinks.
  Put32(optional_ + 8, static_cast<uint32_t>(Get32(optional_ + 8) + rsrc.rawSize - oldRawSize));
  // The checksum covers every byte, so it is written after all other changes.
  UpdateChecksum();
  return true;
}
