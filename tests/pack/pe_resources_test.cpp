// The PE resource rewriter: a small hand-built module (code, resources,
// base relocations, an overlay) gets resources written and read back, its
// relocations moved intact; an independent reader (wrestool, when
// installed) lists what was written; damaged and foreign layouts are
// refused; the installer identity (icon, picture, version, elevation) lands
// where the loader looks for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pack/installer_identity.h"
#include "pack/pe_resources.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a 32-bit little-endian value. The top byte is cast before the shift by 24 so the shift is
// done on an unsigned value, not on a promoted int.
uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Set32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Set16(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Twelve bytes placed at the start of .reloc's raw data; they are compared byte for byte after the
// section has moved.
const uint8_t kRelocations[12] = {0x00, 0x10, 0, 0, 12, 0, 0, 0, 0x04, 0x30, 0, 0};
// sizeof includes the terminating zero, so the overlay appended to the module ends with a zero
// byte.
const char kOverlay[] = "OVERLAY: the archive follows";

// A module with three sections (.text at 0x1000, .rsrc at 0x2000 holding
// an empty tree, .reloc at 0x3000), file alignment 0x200, then an overlay.
Bytes TinyModule(bool is64) {
  // The optional header is 224 bytes for PE32 and 240 for PE32+. Each ends in 16 data directories
  // of 8 bytes, after 96 or 112 bytes of fixed fields.
  uint32_t optionalSize = is64 ? 240 : 224;
  // 0x800 bytes hold the headers below 0x200, then three 0x200 raw blocks at 0x200, 0x400 and
  // 0x600.
  Bytes b(0x800, 0);
  b[0] = 'M', b[1] = 'Z';
  // Offset 0x3C gives the position of the PE signature, here 0x40, so the file header starts at
  // 0x44.
  Set32(&b, 0x3C, 0x40);
  std::memcpy(&b[0x40], "PE\0\0", 4);
  Set16(&b, 0x44, is64 ? 0x8664 : 0x14C);
  // The section count of 3 is at 0x46, and the optional header size at 0x54 tells the parser where
  // the section table begins.
  Set16(&b, 0x46, 3);
  Set16(&b, 0x54, optionalSize);
  Set16(&b, 0x56, 0x0102);
  // The optional header starts after the 20-byte file header; its magic differs between the two
  // forms.
  size_t opt = 0x58;
  Set16(&b, opt, is64 ? 0x20B : 0x10B);
  Set32(&b, opt + 4, 0x200);   // SizeOfCode
  Set32(&b, opt + 8, 0x400);   // SizeOfInitializedData
  Set32(&b, opt + 16, 0x1000);  // entry point
  Set32(&b, opt + 32, 0x1000);  // SectionAlignment
  Set32(&b, opt + 36, 0x200);   // FileAlignment
  Set32(&b, opt + 56, 0x4000);  // SizeOfImage
  Set32(&b, opt + 60, 0x200);   // SizeOfHeaders
  Set16(&b, opt + 68, 2);
  // The 16 data directories begin 96 or 112 bytes into the optional header, and the count field
  // just before them is set to 16.
  size_t dirs = opt + (is64 ? 112 : 96);
  Set32(&b, dirs - 4, 16);
  // Entry 2 (resources) points at .rsrc with size 16, because the zero bytes at 0x400 form a
  // resource directory with no entries. Entry 5 (base relocations) points at .reloc's 12 bytes.
  Set32(&b, dirs + 16, 0x2000), Set32(&b, dirs + 20, 16);
  Set32(&b, dirs + 40, 0x3000), Set32(&b, dirs + 44, 12);
  // Section headers are 40 bytes each: virtual size at +8, address at +12, raw size at +16 and raw
  // offset at +20, which the checks below read through table + 40*i.
  size_t table = opt + optionalSize;
  const struct {
    const char* name;
    uint32_t vsize, va, raw;
  } sections[] = {{".text", 0x10, 0x1000, 0x200}, {".rsrc", 0x10, 0x2000, 0x400}, {".reloc", 12, 0x3000, 0x600}};
  for (int i = 0; i < 3; i++) {
    size_t h = table + 40 * i;
    std::memcpy(&b[h], sections[i].name, std::strlen(sections[i].name));
    Set32(&b, h + 8, sections[i].vsize);
    Set32(&b, h + 12, sections[i].va);
    // Every section gets one file-alignment block of 0x200 raw bytes, while its virtual size stays
    // small.
    Set32(&b, h + 16, 0x200);
    Set32(&b, h + 20, sections[i].raw);
  }
  b[0x200] = 0xC3;
  std::memcpy(&b[0x600], kRelocations, sizeof kRelocations);
  b.insert(b.end(), kOverlay, kOverlay + sizeof kOverlay);
  return b;
}

// The data is a counting pattern fill, fill+1, and so on, wrapping at 256, so shifted or truncated
// data fails to compare.
PeResource Resource(PeResourceKey type, PeResourceKey name, uint16_t language, size_t size, uint8_t fill) {
  PeResource r;
  r.type = type;
  r.name = name;
  r.language = language;
  r.data.assign(size, fill);
  for (size_t i = 0; i < size; i++) r.data[i] = static_cast<uint8_t>(fill + i);
  return r;
}

// The set mixes named and numbered types and names, puts two languages under one name, and
// includes a 5000-byte entry and an empty one. It is not in directory order.
std::vector<PeResource> SampleResources() {
  using K = PeResourceKey;
  return {Resource(K::Number(24), K::Number(1), 0, 300, 1),
          Resource(K::Number(5), K::Text("STARTDLG"), 0, 61, 2),
          Resource(K::Number(5), K::Text("ASKNEXTVOL"), 1033, 7, 3),
          Resource(K::Number(5), K::Text("ASKNEXTVOL"), 0, 9, 4),
          Resource(K::Number(3), K::Number(2), 0, 5000, 5),
          Resource(K::Number(3), K::Number(1), 0, 0, 6),
          Resource(K::Text("CUSTOM"), K::Number(7), 0, 3, 7)};
}

// The order the directory gives: named before numbered, then by value.
bool Less(const PeResource& a, const PeResource& b) {
  // Named keys sort as group 0 before numbered keys in group 1. Numbers then compare by value and
  // names by text, so type CUSTOM precedes type 3, and language 0 precedes 1033 under one name.
  auto key = [](const PeResourceKey& k) { return std::make_pair(k.IsName() ? 0 : 1, k.IsName() ? 0 : k.id); };
  if (a.type != b.type)
    return key(a.type) != key(b.type) ? key(a.type) < key(b.type) : a.type.name < b.type.name;
  if (a.name != b.name)
    return key(a.name) != key(b.name) ? key(a.name) < key(b.name) : a.name.name < b.name.name;
  return a.language < b.language;
}

// Collects everything the command writes to standard output, or returns an empty string when popen
// fails; the exit status is not checked.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// command -v prints something only when the tool is found, so empty output means the tool is
// absent.
bool HasTool(const char* name) { return RunCommand(std::string("command -v ") + name + " 2>/dev/null").size() > 0; }

TEST(PeResources, RoundTripMovesRelocationsAndKeepsTheOverlay) {
  for (bool is64 : {false, true}) {
    SCOPED_TRACE(is64 ? "PE32+" : "PE32");
    PeModule pe;
    ASSERT_TRUE(pe.Parse(TinyModule(is64))) << pe.Error();
    EXPECT_EQ(pe.Is64(), is64);
    std::vector<PeResource> none;
    // The empty directory at 0x400 reads as no resources at all.
    ASSERT_TRUE(pe.ReadResources(&none)) << pe.Error();
    EXPECT_TRUE(none.empty());
    std::vector<PeResource> wanted = SampleResources();
    ASSERT_TRUE(pe.WriteResources(wanted)) << pe.Error();
    Bytes out = pe.Bytes();

    // Read back by a fresh parse of the written bytes.
    PeModule again;
    ASSERT_TRUE(again.Parse(out)) << again.Error();
    std::vector<PeResource> got;
    ASSERT_TRUE(again.ReadResources(&got)) << again.Error();
    // The reread entries come back in directory order, so the expectation is sorted with Less; the
    // stable sort keeps entries with equal keys as they were given.
    std::stable_sort(wanted.begin(), wanted.end(), Less);
    ASSERT_EQ(got.size(), wanted.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_TRUE(got[i].type == wanted[i].type && got[i].name == wanted[i].name) << i;
      EXPECT_EQ(got[i].language, wanted[i].language) << i;
      EXPECT_EQ(got[i].data, wanted[i].data) << i;
    }
    // The relocations moved behind the grown resources, with their
    // directory; the image size covers them; the overlay is last.
    size_t opt = 0x58, dirs = opt + (is64 ? 112 : 96), table = opt + (is64 ? 240 : 224);
    // The third section header, .reloc, sits at table+80.
    uint32_t relocVa = Get32(out, table + 80 + 12), relocRaw = Get32(out, table + 80 + 20);
    // .reloc must start no earlier than the end of the grown .rsrc, which is 0x2000 plus .rsrc's
    // new virtual size.
    EXPECT_GT(relocVa, 0x2000u + Get32(out, table + 40 + 8) - 1);
    EXPECT_EQ(relocVa % 0x1000, 0u);
    EXPECT_EQ(Get32(out, dirs + 40), relocVa);
    EXPECT_EQ(Get32(out, dirs + 16), 0x2000u);
    // The image size is the relocation address plus one section alignment, since .reloc's 12 bytes
    // round up to 0x1000.
    EXPECT_EQ(Get32(out, opt + 56), relocVa + 0x1000);
    EXPECT_EQ(0, std::memcmp(&out[relocRaw], kRelocations, sizeof kRelocations));
    // Initialized data is .reloc's 0x200 raw bytes plus .rsrc's new raw size; before rewriting it
    // was 0x200 + 0x200 = 0x400.
    EXPECT_EQ(Get32(out, opt + 8), 0x200u + Get32(out, table + 40 + 16));
    ASSERT_GE(out.size(), sizeof kOverlay);
    EXPECT_EQ(0, std::memcmp(&out[out.size() - sizeof kOverlay], kOverlay, sizeof kOverlay));
    // The overlay follows .reloc's 0x200 raw bytes directly, with nothing in between.
    EXPECT_EQ(relocRaw + 0x200 + sizeof kOverlay, out.size());
    // The checksum field at opt+64 must equal what PeChecksum computes over the written bytes,
    // given that field's offset.
    EXPECT_EQ(Get32(out, opt + 64), PeChecksum(out.data(), out.size(), opt + 64));

    // Shrinking again restores the original layout.
    ASSERT_TRUE(again.WriteResources({}));
    Bytes small = again.Bytes();
    EXPECT_EQ(Get32(small, dirs + 40), 0x3000u);
    EXPECT_EQ(0, std::memcmp(&small[Get32(small, table + 80 + 20)], kRelocations, sizeof kRelocations));
    EXPECT_EQ(small.size(), TinyModule(is64).size());
  }
}

// wrestool reads the tree the way the system's tools do.
TEST(PeResources, IndependentReaderListsWhatWasWritten) {
  if (!HasTool("wrestool")) GTEST_SKIP() << "wrestool (icoutils) is not installed";
  PeModule pe;
  ASSERT_TRUE(pe.Parse(TinyModule(false)));
  ASSERT_TRUE(pe.WriteResources(SampleResources())) << pe.Error();
  std::string path = ::testing::TempDir() + "pe_resources_test.exe";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(pe.Bytes().data(), 1, pe.Bytes().size(), f);
  std::fclose(f);
  // Redirecting with 2>&1 keeps wrestool's error messages in the listing printed on failure.
  std::string listing = RunCommand("wrestool -l '" + path + "' 2>&1");
  // Each expected line is matched as a prefix, so the offsets and sizes that wrestool prints are
  // not pinned, except the 5000-byte size, which is checked on its own.
  for (const char* line : {"--type='CUSTOM' --name=7 --language=0 [offset=", "--type=3 --name=1 --language=0 [type=icon",
                           "--type=3 --name=2 --language=0 [type=icon", "--type=5 --name='ASKNEXTVOL' --language=0 [",
                           "--type=5 --name='ASKNEXTVOL' --language=1033 [", "--type=5 --name='STARTDLG' --language=0 [",
                           "--type=24 --name=1 --language=0 ["})
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  EXPECT_NE(listing.find("size=5000]"), std::string::npos) << listing;
  // The bytes wrestool extracts are those written.
  std::string icon = RunCommand("wrestool -x --raw --type=3 --name=2 '" + path + "'");
  PeResource want = SampleResources()[4];
  EXPECT_EQ(Bytes(icon.begin(), icon.end()), want.data);
  std::remove(path.c_str());
}

TEST(PeResources, RefusesWhatItCannotRewrite) {
  struct Case {
    const char* what;
    void (*damage)(Bytes*);
    bool parses;
    const char* error;
  };
  // parses says whether Parse itself should fail. When it succeeds, reading or writing must fail
  // instead, and in either case Error() must contain the given text.
  const Case cases[] = {
      {"no MZ", [](Bytes* b) { (*b)[0] = 'X'; }, false, "no MZ header"},
      {"no PE signature", [](Bytes* b) { (*b)[0x41] = 'X'; }, false, "no PE header"},
      {"header pointer past the end", [](Bytes* b) { Set32(b, 0x3C, 0x7FFFFFF0); }, false, "no PE header"},
      {"section outside the file", [](Bytes* b) { Set32(b, 0x58 + 224 + 80 + 20, 0x10000); }, false,
       "outside the file"},
      {"a data section after the resources",
       [](Bytes* b) { Set32(b, 0x58 + 96 + 40, 0); }, true, "other than the base relocations"},
      {"a directory that leads to itself (stops at the third level)",
       [](Bytes* b) {
         // The root gets one numbered entry (count at +14): id 3, whose offset has the top bit set
         // and points to a subdirectory at offset 0, which is the root itself. .rsrc's virtual
         // size of 0x20 covers the root and its entry.
         Set16(b, 0x400 + 14, 1);
         Set32(b, 0x400 + 16, 3);
         Set32(b, 0x400 + 20, 0x80000000u);
         Set32(b, 0x58 + 224 + 40 + 8, 0x20);
       },
       true, "not a number leading to data"},
      {"data outside the sections",
       [](Bytes* b) {
         // type 3 -> name 1 -> language 0 -> data at RVA 0x9000.
         Set16(b, 0x400 + 14, 1), Set32(b, 0x400 + 16, 3), Set32(b, 0x400 + 20, 0x80000018u);
         // Each level is a 16-byte header plus one 8-byte entry, so levels sit 0x18 apart at
         // 0x400, 0x418 and 0x430. The language entry points at the data entry 0x48 into .rsrc, at
         // file offset 0x448.
         Set16(b, 0x418 + 14, 1), Set32(b, 0x418 + 16, 1), Set32(b, 0x418 + 20, 0x80000030u);
         Set16(b, 0x430 + 14, 1), Set32(b, 0x430 + 16, 0), Set32(b, 0x430 + 20, 0x48);
         Set32(b, 0x448, 0x9000), Set32(b, 0x44C, 4);
         // A virtual size of 0x60 keeps the whole tree and its data entry inside .rsrc, so only
         // the data's RVA lies outside the sections.
         Set32(b, 0x58 + 224 + 40 + 8, 0x60);
       },
       true, "outside the sections"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = TinyModule(false);
    c.damage(&b);
    PeModule pe;
    bool parsed = pe.Parse(b);
    EXPECT_EQ(parsed, c.parses) << pe.Error();
    if (parsed) {
      std::vector<PeResource> got;
      bool read = pe.ReadResources(&got);
      // Writing is tried only when reading succeeded; the case passes if either step fails.
      bool written = read && pe.WriteResources(SampleResources());
      EXPECT_FALSE(written);
    }
    EXPECT_NE(std::string(pe.Error()).find(c.error), std::string::npos) << pe.Error();
  }
}

TEST(PeResources, SignatureIsDroppedWithTheCertificateBytes) {
  Bytes b = TinyModule(false);
  size_t certAt = b.size();
  b.resize(certAt + 64, 0xAB);
  // Directory entry 4, the certificate table, holds a file offset rather than an address; here it
  // points at the 64 bytes appended after the overlay.
  Set32(&b, 0x58 + 96 + 32, static_cast<uint32_t>(certAt));
  Set32(&b, 0x58 + 96 + 36, 64);
  PeModule pe;
  ASSERT_TRUE(pe.Parse(b));
  EXPECT_TRUE(pe.Signed());
  pe.DropSignature();
  EXPECT_FALSE(pe.Signed());
  // Dropping the signature cuts the file back to exactly where the certificate began.
  EXPECT_EQ(pe.Bytes().size(), certAt);
}

// ---- the installer's identity ----------------------------------------------

Bytes IcoFile(const std::vector<std::pair<int, Bytes>>& images) {
  // Writes an icon file: a 6-byte header with the image count, then 16-byte entries, then the
  // images in the same order. Offsets start right after the directory.
  Bytes out = {0, 0, 1, 0, static_cast<uint8_t>(images.size()), 0};
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (const auto& im : images) {
    Bytes e(16, 0);
    // Width and height are stored as size modulo 256, so 256 is written as 0.
    e[0] = e[1] = static_cast<uint8_t>(im.first % 256);
    Set16(&e, 4, 1), Set16(&e, 6, 32);
    Set32(&e, 8, static_cast<uint32_t>(im.second.size())), Set32(&e, 12, offset);
    offset += static_cast<uint32_t>(im.second.size());
    out.insert(out.end(), e.begin(), e.end());
  }
  for (const auto& im : images) out.insert(out.end(), im.second.begin(), im.second.end());
  return out;
}

// A 40 in the first field gives the header size; the rest, size*size*4 + size*4 bytes after the
// 40-byte header, holds only the fill byte.
Bytes BitmapImage(int size, uint8_t fill) {
  Bytes b(40 + size * size * 4 + size * 4, fill);
  Set32(&b, 0, 40);
  return b;
}

Bytes PngImage() {
  Bytes b(60, 0x55);
  std::memcpy(b.data(), "\x89PNG\r\n\x1a\n", 8);
  return b;
}

std::vector<PeResource> ModuleResources() {
  using K = PeResourceKey;
  std::vector<PeResource> r;
  // The group header has a count of 2, and each 14-byte entry carries its icon's id at +12.
  Bytes group = {0, 0, 1, 0, 2, 0};
  for (int id : {1, 2}) {
    r.push_back(Resource(K::Number(kPeResourceIcon), K::Number(id), 0, 100, static_cast<uint8_t>(id)));
    Bytes e(14, 0);
    Set16(&e, 12, id);
    group.insert(group.end(), e.begin(), e.end());
  }
  r.push_back(Resource(K::Number(kPeResourceIcon), K::Number(9), 0, 10, 9));  // not in the group: stays
  PeResource g;
  g.type = K::Number(kPeResourceGroupIcon);
  g.name = K::Number(kModuleIconGroup);
  g.data = group;
  r.push_back(g);
  // The picture is 50 bytes, a size one test checks to confirm it was left alone.
  r.push_back(Resource(K::Number(kPeResourceBitmap), K::Number(kModulePicture), 0, 50, 1));
  PeResource m;
  m.type = K::Number(kPeResourceManifest);
  m.name = K::Number(1);
  std::string text =
      "<assembly><assemblyIdentity name=\"Orvex.SFX.Module\"/><requestedExecutionLevel level=\"asInvoker\" "
      "uiAccess=\"false\"/></assembly>";
  m.data.assign(text.begin(), text.end());
  r.push_back(m);
  r.push_back(Resource(K::Number(kPeResourceDialog), K::Text("STARTDLG"), 0, 20, 1));
  r.push_back(Resource(K::Number(kPeResourceVersion), K::Number(1), 0, 20, 1));
  return r;
}

// Returns the first resource with this numeric type and name regardless of language, or nullptr
// when there is none.
const PeResource* Find(const std::vector<PeResource>& r, uint32_t type, uint32_t name) {
  for (const PeResource& x : r)
    if (x.type == PeResourceKey::Number(type) && x.name == PeResourceKey::Number(name)) return &x;
  return nullptr;
}

TEST(InstallerIdentity, IconPictureVersionAndElevationReplaceTheModules) {
  std::vector<PeResource> r = ModuleResources();
  EXPECT_TRUE(IsInstallerModule(r));
  InstallerIdentity id;
  Bytes small = BitmapImage(16, 0x11), big = PngImage();
  id.icon = IcoFile({{16, small}, {256, big}, {32, BitmapImage(32, 0x22)}});
  // A 14-byte file header followed by a 40-byte info header (width 2, height 4, 1 plane, 24 bits)
  // and 32 further bytes.
  Bytes bmp = {'B', 'M'};
  bmp.resize(14);
  Bytes info(40 + 8 * 4, 0);
  Set32(&info, 0, 40), Set32(&info, 4, 2), Set32(&info, 8, 4), Set16(&info, 12, 1), Set16(&info, 14, 24);
  bmp.insert(bmp.end(), info.begin(), info.end());
  id.picture = bmp;
  id.version = {{"ProductName", u"Pr\u00f6duct, \"quoted\""}, {"FileVersion", u"1.2.3.4"}, {"CompanyName", u"Me"}};
  id.admin = true;
  std::string error;
  ASSERT_TRUE(ApplyInstallerIdentity(id, &r, &error)) << error;

  const PeResource* group = Find(r, kPeResourceGroupIcon, kModuleIconGroup);
  ASSERT_NE(group, nullptr);
  // Three images replace two, so the group is a 6-byte header plus 3 entries of 14 bytes.
  ASSERT_EQ(group->data.size(), 6u + 3 * 14);
  EXPECT_EQ(group->data[4], 3);
  std::vector<Bytes> images = {small, big, BitmapImage(32, 0x22)};
  for (int k = 0; k < 3; k++) {
    // Each new icon id is read from its group entry rather than assumed.
    uint32_t iconId = group->data[6 + 14 * k + 12] | group->data[6 + 14 * k + 13] << 8;
    EXPECT_EQ(Get32(group->data, 6 + 14 * k + 8), images[k].size());
    const PeResource* icon = Find(r, kPeResourceIcon, iconId);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->data, images[k]);
  }
  int icons = 0;
  for (const PeResource& x : r) icons += x.type == PeResourceKey::Number(kPeResourceIcon) ? 1 : 0;
  EXPECT_EQ(icons, 4) << "the two old images go, the one outside the group stays";
  // The bitmap resource holds the picture file without its 14-byte file header.
  EXPECT_EQ(Find(r, kPeResourceBitmap, kModulePicture)->data, Bytes(bmp.begin() + 14, bmp.end()));

  std::vector<std::pair<std::u16string, std::u16string>> strings;
  const PeResource* version = Find(r, kPeResourceVersion, 1);
  ASSERT_NE(version, nullptr);
  ASSERT_TRUE(ReadVersionStrings(version->data, &strings));
  ASSERT_EQ(strings.size(), 3u);
  EXPECT_TRUE(strings[0].first == u"ProductName" && strings[0].second == u"Pr\u00f6duct, \"quoted\"");
  EXPECT_TRUE(strings[1].first == u"FileVersion" && strings[1].second == u"1.2.3.4");
  EXPECT_TRUE(strings[2].first == u"CompanyName" && strings[2].second == u"Me");
  // The fixed part: signature, then file and product version 1.2.3.4.
  size_t fixed = 40;  // header (6) + "VS_VERSION_INFO" (32) + padding (2)
  EXPECT_EQ(Get32(version->data, fixed), 0xFEEF04BDu);
  EXPECT_EQ(Get32(version->data, fixed + 8), 0x00010002u);
  EXPECT_EQ(Get32(version->data, fixed + 12), 0x00030004u);
  EXPECT_EQ(Get32(version->data, fixed + 16), 0x00010002u);
  // The low 16 bits of the first word give the block's total length.
  EXPECT_EQ(Get32(version->data, 0) & 0xFFFF, version->data.size());

  const PeResource* manifest = Find(r, kPeResourceManifest, 1);
  std::string text(manifest->data.begin(), manifest->data.end());
  EXPECT_NE(text.find("level=\"requireAdministrator\" uiAccess=\"false\""), std::string::npos) << text;
  EXPECT_TRUE(IsInstallerModule(r));
}

// A second picture (for high DPI) is added as bitmap 102 beside the first,
// in its language; given again, it replaces the one added before.
TEST(InstallerIdentity, LargePictureIsAddedBesideTheFirst) {
  std::vector<PeResource> r = ModuleResources();
  // Giving the existing picture language 0x407 lets the test see the added picture copy it.
  for (PeResource& x : r)
    if (x.type == PeResourceKey::Number(kPeResourceBitmap)) x.language = 0x407;
  auto bitmap = [](int width, uint8_t fill) {
    Bytes bmp = {'B', 'M'};
    bmp.resize(14);
    Bytes info(40 + 8 * 4, fill);
    Set32(&info, 0, 40), Set32(&info, 4, width), Set32(&info, 8, 4), Set16(&info, 12, 1), Set16(&info, 14, 24);
    bmp.insert(bmp.end(), info.begin(), info.end());
    return bmp;
  };
  InstallerIdentity id;
  id.pictureLarge = bitmap(3, 0x33);
  std::string error;
  ASSERT_TRUE(ApplyInstallerIdentity(id, &r, &error)) << error;
  const PeResource* large = Find(r, kPeResourceBitmap, kModulePictureLarge);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->data, Bytes(id.pictureLarge.begin() + 14, id.pictureLarge.end()));
  EXPECT_EQ(large->language, 0x407);
  EXPECT_EQ(Find(r, kPeResourceBitmap, kModulePicture)->data.size(), 50u) << "the first picture stays";
  id.pictureLarge = bitmap(5, 0x55);
  ASSERT_TRUE(ApplyInstallerIdentity(id, &r, &error)) << error;
  int bitmaps = 0;
  // The second application replaces bitmap 102, so the bitmap count stays at two.
  for (const PeResource& x : r) bitmaps += x.type == PeResourceKey::Number(kPeResourceBitmap) ? 1 : 0;
  EXPECT_EQ(bitmaps, 2);
  EXPECT_EQ(Find(r, kPeResourceBitmap, kModulePictureLarge)->data, Bytes(id.pictureLarge.begin() + 14, id.pictureLarge.end()));
  // A bad large picture is refused by its own name.
  id.pictureLarge = Bytes(80, 'x');
  id.pictureLargeName = "big.bmp";
  EXPECT_FALSE(ApplyInstallerIdentity(id, &r, &error));
  EXPECT_NE(error.find("big.bmp is not a bitmap file"), std::string::npos) << error;
}

TEST(InstallerIdentity, BadInputsAreRefusedNamingTheFile) {
  struct Case {
    const char* what;
    Bytes icon, picture;
    const char* error;
  };
  Bytes png = PngImage();
  Bytes notImage(64, 7);
  const Case cases[] = {
      {"icon is text", Bytes{'h', 'e', 'l', 'l', 'o', '\n', 'x'}, {}, "a.ico is not an icon file (.ico)"},
      {"icon with no images", Bytes{0, 0, 1, 0, 0, 0}, {}, "a.ico is not an icon file (its directory"},
      {"icon image past the end", IcoFile({{16, png}}), {}, "a.ico is not an icon file (an image lies outside"},
      {"icon image of unknown kind", IcoFile({{16, notImage}}), {}, "neither a bitmap nor a PNG"},
      {"picture is text", {}, Bytes(80, 'x'), "b.bmp is not a bitmap file"},
      {"picture of 3 bits", {}, [] {
         Bytes b(14 + 40, 0);
         b[0] = 'B', b[1] = 'M';
         // An info header with width and height 10 and a bit count of 3 at offset 28.
         Set32(&b, 14, 40), Set32(&b, 18, 10), Set32(&b, 22, 10), Set16(&b, 28, 3);
         return b;
       }(), "b.bmp is not a bitmap the module can show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PeResource> r = ModuleResources();
    InstallerIdentity id;
    id.icon = c.icon;
    id.picture = c.picture;
    id.iconName = "a.ico";
    id.pictureName = "b.bmp";
    // IcoFile writes a true length, so this case patches the first entry's length (header 6 + 8)
    // to 100000.
    if (std::string(c.what) == "icon image past the end") {
      Set32(&id.icon, 6 + 8, 100000);  // the image's length
    }
    std::string error;
    EXPECT_FALSE(ApplyInstallerIdentity(id, &r, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // A module without a manifest cannot be made to ask for elevation, and
  // a program without our start dialog is not our module.
  std::vector<PeResource> r = ModuleResources();
  // Index 5 is the manifest, in the order icon 1, icon 2, icon 9, group, bitmap, manifest.
  r.erase(r.begin() + 5);
  EXPECT_FALSE(IsInstallerModule(r));
  InstallerIdentity id;
  id.admin = true;
  std::string error;
  EXPECT_FALSE(ApplyInstallerIdentity(id, &r, &error));
  EXPECT_NE(error.find("no manifest"), std::string::npos) << error;
}

TEST(InstallerIdentity, VersionNumbersAndKeys) {
  // Up to four dot-separated numbers, each at most 65535, are accepted. high holds the first two
  // and low the last two, with missing parts as zero, so 1.2 gives 0x10002 and 0. Empty parts, a
  // trailing dot, extra text and a fifth part are refused.
  const struct {
    const char16_t* text;
    bool ok;
    uint32_t high, low;
  } cases[] = {{u"1", true, 0x10000, 0},         {u"1.2", true, 0x10002, 0},      {u"1.2.3.4", true, 0x10002, 0x30004},
               {u"65535.0.0.65535", true, 0xFFFF0000u, 0xFFFF}, {u"65536", false, 0, 0},
               {u"1.2.3.4.5", false, 0, 0},      {u"1..2", false, 0, 0},           {u"", false, 0, 0},
               {u"1.2 beta", false, 0, 0},       {u"v1", false, 0, 0},             {u"1.", false, 0, 0}};
  for (const auto& c : cases) {
    uint32_t high = 0, low = 0;
    std::u16string text(c.text);
    EXPECT_EQ(ParseVersionNumber(text, &high, &low), c.ok) << std::string(text.begin(), text.end());
    if (c.ok) {
      EXPECT_EQ(high, c.high);
      EXPECT_EQ(low, c.low);
    }
  }
  // The lower-case key maps to its canonical spelling, while an unknown or shortened key gives
  // nullptr.
  EXPECT_STREQ(CanonicalVersionKey("productname"), "ProductName");
  EXPECT_STREQ(CanonicalVersionKey("LegalCopyright"), "LegalCopyright");
  EXPECT_EQ(CanonicalVersionKey("Copyright"), nullptr);
  EXPECT_EQ(CanonicalVersionKey("ProductNam"), nullptr);
}

}  // namespace
