// Writes the generated seed corpora of the fuzz targets: archives from our
// own writer, LZ and PPM streams from our encoders, filter programs from
// the test assembler and the standard programs with their records, and
// small texts for the script, catalog and HTML targets.  Usage:
//   fuzz_make_seeds FOLDER     (makes FOLDER/<target>/seed_NN files)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_input.h"
#include "filter_input.h"
#include "pack/archive_writer.h"
#include "pack/filter_encoder.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "support/vm_assembler.h"
#include "ui/catalog.h"
#include "unpack_input.h"

namespace fs = std::filesystem;
typedef std::vector<uint8_t> Bytes;

namespace {

// Output folder set by main before any seed is written; each target writes into its own subfolder
// below it.
fs::path root;
// Set by any seed that could not be made or written; generation still goes on, and main then exits
// with 1.
bool failed = false;

// The counter is shared by all targets, so file numbers run across the whole run rather than per
// target: the first lz seed is seed_000, and the filters folder starts at whatever number the lz
// and ppm seeds left. An empty seed still makes an empty file; a file that cannot be opened only
// sets failed.
void Put(const char* target, const Bytes& bytes) {
  static int counter = 0;
  fs::path dir = root / target;
  fs::create_directories(dir);
  char name[32];
  std::snprintf(name, sizeof name, "seed_%03d", counter++);
  FILE* f = std::fopen((dir / name).string().c_str(), "wb");
  if (f == nullptr) {
    failed = true;
    return;
  }
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The characters are copied as bytes with no terminating NUL, so embedded NULs count only if the
// string was built with an explicit length.
void Put(const char* target, const std::string& text) { Put(target, Bytes(text.begin(), text.end())); }

// Fixed pseudo-random text made from ten words, so the same size and seed always give the same
// bytes and the corpus repeats from run to run. The string is cut to exactly size, which can split
// the last word or a CR LF pair.
Bytes Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ", "installer ", "archive ", "window ", "filter ", "\r\n", "data, ",
                                       "block ", "of ", "zet "};
  std::string s;
  while (s.size() < size) {
    // Linear congruential step; the multiplication wraps modulo 2^32.
    seed = seed * 1103515245u + 12345u;
    s += kWords[(seed >> 16) % 10];
  }
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

// Something like machine code: calls and jumps to a few repeated targets.
Bytes Code(size_t size) {
  // A fixed start seed makes Code(n) the same on every call.
  Bytes b(size);
  uint32_t seed = 7;
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    b[i] = uint8_t(seed >> 16);
    // Every ninth position gets an E8 byte and a 4-byte operand, in the host's byte order, if the
    // whole operand fits. The operand is 0x1000 + k*0x40 minus the position, k from 0 to 7, so
    // position plus operand is one of eight addresses: for i = 9 and k = 2 it is 0x1080 - 9 =
    // 0x1077.
    if (i % 9 == 0 && i + 5 < size) {
      b[i] = 0xE8;
      uint32_t target = 0x1000 + (seed >> 20) % 8 * 0x40 - uint32_t(i);
      memcpy(&b[i + 1], &target, 4);
      // Together with the loop's own increment this skips the four operand bytes, so the next E8
      // falls at i + 9.
      i += 4;
    }
  }
  return b;
}

// Records of a fixed width with slowly changing fields (delta friendly).
Bytes Table(size_t size) {
  Bytes b(size);
  // Four-byte records whose field j is 50*j plus the record number modulo 7: bytes 4..7 are 1, 51,
  // 101, 151. A delta over distance 4 turns them into small steps.
  for (size_t i = 0; i < size; i++) b[i] = uint8_t((i % 4) * 50 + i / 4 % 7);
  return b;
}

// a is taken by value, so callers can nest Cat calls without touching their inputs.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- LZ and PPM ----

Bytes Lz(const Bytes& data, bool solid, LzEncoder* encoder) {
  // Begin is called for every stream, so the same encoder can go on to make a second, solid stream
  // as LzSeeds does.
  encoder->Begin(solid);
  Bytes out;
  encoder->Encode(data.data(), data.size(), true, &out);
  return out;
}

void LzSeeds() {
  Bytes text = Text(6000, 1);
  for (int level : {1, 3}) {
    LzEncoder e(level);
    // Head(false, 0, ...): version 29, the whole input read at once, one entry.
    Put("lz", Cat(fuzzunpack::Head(false, 0, uint32_t(text.size()), false, 0), Lz(text, false, &e)));
  }
  {
    // Two entries, the second solid; read in small pieces; version 36.
    LzEncoder e(2);
    Bytes first = Lz(text, false, &e);
    // The same encoder makes the solid second stream, so it can refer to the first entry's data.
    // Piece kind 2 makes DecodeInput read 13 bytes at a time.
    Bytes second = Lz(Text(3000, 2), true, &e);
    // Only the low 16 bits of first.size() reach the head, so the first stream must stay below
    // 65536 bytes.
    Put("lz", Cat(Cat(fuzzunpack::Head(true, 2, 6000, true, uint32_t(first.size())), first), second));
  }
  {
    // Repeats far back and a byte run: long matches, old distances.
    Bytes data = Cat(Cat(text, Bytes(3000, 'a')), text);
    LzEncoder e(3);
    Put("lz", Cat(fuzzunpack::Head(false, 1, uint32_t(data.size()), false, 0), Lz(data, false, &e)));
  }
  {
    // Filter records: an E8 block, a delta block and a reuse of the first.
    Bytes code = Code(4000);
    Bytes table = Table(2000);
    Bytes data = Cat(code, table);
    // The filters run on the data before it is encoded, and the records below let the decoder undo
    // them after decoding.
    PackX86Encode(data.data(), 4000, 0, false);
    Bytes delta(2000);
    // The delta result goes to a separate buffer and is then copied over bytes 4000..5999, so data
    // ends up with both filtered blocks side by side.
    PackDeltaEncode(table.data(), 2000, 4, delta.data());
    memcpy(data.data() + 4000, delta.data(), 2000);
    LzEncoder e(2);
    // Begin comes before the filter records so they belong to this stream.
    e.Begin(false);
    PackFilterRecord r1;
    r1.hasLength = true;
    r1.length = 4000;
    r1.program = &PackStandardProgram(kPackFilterE8);
    Bytes body;
    uint8_t flags = PackFilterRecordBody(r1, &body);
    // Each record's start (0, then 4000) matches the block its filter was applied to.
    e.AddFilterRecord(0, flags, body.data(), uint32_t(body.size()));
    PackFilterRecord r2;
    r2.hasLength = true;
    r2.length = 2000;
    r2.registerMask = 1;
    // Register 0 carries 4, the same distance PackDeltaEncode used above.
    r2.registers[0] = 4;
    r2.program = &PackStandardProgram(kPackFilterDelta);
    body.clear();
    flags = PackFilterRecordBody(r2, &body);
    e.AddFilterRecord(4000, flags, body.data(), uint32_t(body.size()));
    Bytes out;
    e.Encode(data.data(), data.size(), true, &out);
    // Piece kind 3 makes DecodeInput read 4096 bytes at a time.
    Put("lz", Cat(fuzzunpack::Head(false, 3, uint32_t(data.size()), false, 0), out));
  }
}

void PpmSeeds() {
  Bytes text = Text(5000, 3);
  // Order 6 gets version 36 and order 20 gets piece kind 2, so h[0] is 1 for order 6 and 2 << 1 =
  // 4 for order 20. The order 6 seed also goes to the lz target, which reads the same head layout.
  for (int order : {2, 6, 20}) {
    PpmOptions o;
    o.order = order;
    o.memoryMegabytes = 1;
    PpmEncoder e(o);
    Bytes out;
    // A failed compression is flagged, but the seed is still written with whatever out holds.
    if (!e.Compress(text.data(), text.size(), &out)) failed = true;
    Bytes h = fuzzunpack::Head(order == 6, order == 20 ? 2 : 0, uint32_t(text.size()), false, 0);
    Put("ppm", Cat(h, out));
    if (order == 6) Put("lz", Cat(h, out));
  }
  {
    // Two solid entries; the data holds the escape character.
    PpmOptions o;
    o.order = 4;
    o.memoryMegabytes = 1;
    PpmEncoder e(o);
    Bytes a = Cat(Text(2000, 4), Bytes(300, 2));
    Bytes first, second;
    // A second Compress call on the same encoder makes the second, solid entry.
    e.Compress(a.data(), a.size(), &first);
    Bytes b = Cat(Bytes(500, 0), Text(1000, 5));
    e.Compress(b.data(), b.size(), &second);
    Put("ppm", Cat(Cat(fuzzunpack::Head(false, 0, uint32_t(a.size()), true, uint32_t(first.size())), first), second));
  }
}

// ---- Filters ----

void FilterSeeds() {
  // An assembly error is printed and flagged, and the loop goes on with the next program.
  const char* const kPrograms[] = {
      "mov r0, 1\nret",
      "; copy the block behind itself\n"
      "      mov r2, [0x3C01C]\n"
      "      mov r1, 0\n"
      "loop: mov.b r3, [r1]\n"
      "      mov.b [r1+0x10000], r3\n"
      "      inc r1\n"
      "      cmp r1, r2\n"
      "      jb loop\n"
      "      mov [0x3C020], 0x10000\n"
      "      mov [0x3C01C], r2\n"
      "      ret",
      ".data 1, 2, 3\npush r1\ncall 4\npop r1\nret\nxor r0, r0\nmul r1, 3\ndiv r1, r0\nret",
      "loop: jmp loop",
  };
  // Register 4 holds 100, the length of the block each program receives.
  uint32_t regs[7] = {0, 0, 0, 0, 100, 0, 0};
  Bytes block = Text(100, 6);
  for (const char* source : kPrograms) {
    Bytes code;
    std::string error;
    if (!AssembleVm(source, &code, &error)) {
      std::fprintf(stderr, "seed program: %s\n", error.c_str());
      failed = true;
      continue;
    }
    Put("filters", fuzzfilter::ProgramInput(regs, 0, code, block));
  }
  // The standard programs over a small block each.
  const PackFilterType types[] = {kPackFilterE8,  kPackFilterE8E9,  kPackFilterIa64,     kPackFilterRgb,
                                  kPackFilterAudio, kPackFilterDelta, kPackFilterUpperCase};
  for (PackFilterType t : types) {
    // r[0] is 12 for the RGB filter and 3 for the others; r[4] is 96, the length of Code(96).
    uint32_t r[7] = {t == kPackFilterRgb ? 12u : 3u, 1, 0, 0, 96, 0, 0};
    Put("filters", fuzzfilter::ProgramInput(r, 4096, PackStandardProgram(t), Code(96)));
  }
  // Records: define E8 and delta, reuse E8, then a program of the
  // assembler; flushes in between.
  Bytes in;
  PackFilterRecord a;
  a.hasLength = true;
  a.length = 5000;
  // a gives no number, so going by the comments on b and c it is filter 0; a number field is the
  // filter index plus one.
  a.program = &PackStandardProgram(kPackFilterE8);
  Bytes body;
  fuzzfilter::AddRecord(&in, PackFilterRecordBody(a, &body), body, 6000, true);
  PackFilterRecord b;
  b.hasNumber = true;
  b.number = 2;  // filter 1, defined now
  b.start = 100;
  b.hasLength = true;
  b.length = 3000;
  b.registerMask = 1;
  b.registers[0] = 3;
  b.program = &PackStandardProgram(kPackFilterDelta);
  // 20 bytes of the value 7 as the record's global data.
  b.globalData = Bytes(20, 7);
  body.clear();
  fuzzfilter::AddRecord(&in, PackFilterRecordBody(b, &body), body, 4000, false);
  PackFilterRecord c;
  c.hasNumber = true;
  c.number = 1;  // reuse filter 0
  body.clear();
  fuzzfilter::AddRecord(&in, PackFilterRecordBody(c, &body), body, 70000, true);
  // d.program points at this local, so own must live until d's body has been written below.
  Bytes own = AssembleVmOrDie("mov r0, 1\nret");
  PackFilterRecord d;
  d.hasNumber = true;
  d.number = 3;
  d.hasLength = true;
  d.length = 64;
  d.program = &own;
  body.clear();
  // d's number 3 defines filter 2 with the assembled program.
  fuzzfilter::AddRecord(&in, PackFilterRecordBody(d, &body), body, 4100000, true);
  Put("filters", in);
}

// ---- Archives ----

struct Item {
  // UTF-16 name, passed to the writer as WChar.
  const char16_t* name;
  Bytes data;
  // A folder is added with AddFolder, so its data is never read.
  bool folder;
};

// A service subheader written after the item of the same index (-1: before
// the first item, after the comment).
struct Service {
  // Index of the item this subheader follows, or -1 for before the first item.
  int after;
  const char* name;
  Bytes serviceData;
  Bytes data;
  uint32_t attributes;
};

// Writes one archive into a memory store and returns each volume's bytes in store order. Order:
// comment, services with after -1, then each item followed by its own services. A service whose
// index matches no item is never written. On any failure it prints the writer's error, sets failed
// and returns one empty element, so callers that take [0] still get a value.
std::vector<Bytes> Volumes(const PackOptions& options, const std::vector<Item>& items, const char* comment,
                           const Bytes& module = Bytes(), const std::vector<Service>& services = {}) {
  PackOptions o = options;
  if (!module.empty()) {
    // The module points into the caller's bytes, which outlive the writer because module is a
    // parameter of this call.
    o.module = module.data();
    o.moduleSize = int64_t(module.size());
  }
  PackMemoryStore store;
  ArchiveWriter w(o, &store);
  bool ok = w.Create("seed.zet", nullptr);
  if (ok && comment != nullptr)
    ok = w.AddComment(reinterpret_cast<const uint8_t*>(comment), uint32_t(strlen(comment)), false);
  // Once ok is false no further service is added; empty vectors are passed as null with size 0.
  auto addServices = [&](int after) {
    for (const Service& sv : services) {
      if (!ok || sv.after != after) continue;
      PackService p;
      p.name = sv.name;
      p.serviceData = sv.serviceData.empty() ? nullptr : sv.serviceData.data();
      p.serviceDataSize = int(sv.serviceData.size());
      p.data = sv.data.empty() ? nullptr : sv.data.data();
      p.size = int64_t(sv.data.size());
      p.attributes = sv.attributes;
      ok = w.AddService(p);
    }
  };
  addServices(-1);
  for (size_t i = 0; i < items.size(); i++) {
    const Item& it = items[i];
    // The first failure stops the item loop; Finish is then skipped as well.
    if (!ok) break;
    PackEntry e;
    e.name = reinterpret_cast<const WChar*>(it.name);
    e.folder = it.folder;
    e.size = int64_t(it.data.size());
    // 0x10 and 0x20 are the DOS directory and archive attribute bits.
    e.attributes = it.folder ? 0x10 : 0x20;
    // A fixed modification time keeps the headers from picking up the time of the run.
    e.times.modified.year = 2024;
    e.times.modified.month = 5;
    e.times.modified.day = 17;
    e.times.modified.hour = 12;
    if (it.folder) {
      ok = w.AddFolder(e);
    } else {
      PackMemoryInput input(it.data.data(), e.size);
      ok = w.AddFile(e, &input);
    }
    addServices(int(i));
  }
  if (ok) ok = w.Finish();
  if (!ok) {
    std::fprintf(stderr, "seed archive: %s\n", w.Error());
    failed = true;
    return {Bytes()};
  }
  std::vector<Bytes> volumes;
  for (int i = 0; i < store.Count(); i++) {
    PackMemoryOutput* v = store.Volume(i);
    volumes.emplace_back(v->bytes, v->bytes + v->size);
  }
  return volumes;
}

Bytes Archive(const PackOptions& options, const std::vector<Item>& items, const char* comment,
              const Bytes& module = Bytes()) {
  // Only the first volume is kept, so the 600-byte volume seed in ArchiveSeeds holds just the
  // start of the archive.
  return Volumes(options, items, comment, module)[0];
}

// The items cover a folder, a file inside it, an empty file and a name outside ASCII.
void ArchiveSeeds() {
  std::vector<Item> items = {
      {u"docs", Bytes(), true},
      {u"docs/readme.txt", Text(700, 8), false},
      {u"empty.bin", Bytes(), false},
      {u"b\u00e4r/\u0436.txt", Text(300, 9), false},
  };
  const char* script = ";script\r\nTitle=Seed\r\nPath=ProgramFilesDir\\Seed\r\nText\r\n{\r\nhello\r\n}\r\n";
  PackOptions store;
  Put("archive", Archive(store, items, script));
  PackOptions lz;
  lz.method = kPackMethodKindLz;
  lz.solid = true;
  Put("archive", Archive(lz, items, nullptr));
  PackOptions ppm;
  ppm.method = kPackMethodKindPpm;
  // PPM gets only the readme entry.
  Put("archive", Archive(ppm, {items[1]}, nullptr));
  PackOptions encrypted = lz;
  strcpy(encrypted.password, "pw");
  encrypted.unpackVersion = 36;
  Put("archive", Archive(encrypted, items, nullptr));
  PackOptions headers = store;
  strcpy(headers.password, "pw");
  headers.encryptHeaders = true;
  Put("archive", Archive(headers, items, script));
  PackOptions odd = store;
  odd.forceLargeSizes = true;
  odd.endDataCrc = true;
  odd.nameEncoding = kPackNamesUtf8;
  // A 200-byte module goes in front of the archive.
  Put("archive", Archive(odd, items, nullptr, Text(200, 10)));
  PackOptions volumes = store;
  volumes.volumeSize = 600;
  Put("archive", Archive(volumes, items, nullptr));
}

// The head byte of the volumes and service targets, then the volumes
// joined by the separator.
Bytes Joined(uint8_t head, const std::vector<Bytes>& volumes) {
  // The head byte, then the volumes with a separator between each pair and none at either end:
  // three volumes give head, v0, sep, v1, sep, v2.
  Bytes out(1, head);
  for (size_t i = 0; i < volumes.size(); i++) {
    if (i > 0) out.insert(out.end(), fuzzarchive::kVolumeSeparator,
                          fuzzarchive::kVolumeSeparator + fuzzarchive::kVolumeSeparatorSize);
    out.insert(out.end(), volumes[i].begin(), volumes[i].end());
  }
  return out;
}

void VolumeSeeds() {
  std::vector<Item> items = {
      {u"docs", Bytes(), true},
      {u"docs/readme.txt", Text(900, 11), false},
      {u"big.bin", Code(1500), false},
  };
  PackOptions store;
  store.volumeSize = 700;
  Put("volumes", Joined(0x08, Volumes(store, items, nullptr)));
  // Numbered parts, entries split across volumes, a module in front of
  // the first (named .exe), names only UTF-16 holds.
  PackOptions numbered = store;
  numbered.numberedVolumes = true;
  numbered.method = kPackMethodKindLz;
  // 0x08 | 0x04 | 3 is 0x0F.
  Put("volumes", Joined(0x08 | 0x04 | 3, Volumes(numbered, items, nullptr, Text(300, 12))));
  PackOptions solid = store;
  solid.method = kPackMethodKindLz;
  solid.solid = true;
  solid.volumeSize = 900;
  strcpy(solid.password, "pw");
  // 0x08 | 2 is 0x0A.
  Put("volumes", Joined(0x08 | 2, Volumes(solid, items, ";script\r\nTitle=Volumes\r\n", Text(200, 13))));
  PackOptions headers = store;
  headers.numberedVolumes = true;
  strcpy(headers.password, "pw");
  headers.encryptHeaders = true;
  headers.unpackVersion = 36;
  Put("volumes", Joined(1, Volumes(headers, items, nullptr)));
  // Names to step: a module, numbered parts with a carry, a bare name.
  Put("volumes", std::string("\x80setup.exe"));
  // The literal is split because \x takes every following hex digit and C would be read into the
  // escape; the same holds for the a of "archive".
  Put("volumes", std::string("\x80" "C:\\dir.v2\\setup.part99.zet"));
  Put("volumes", std::string("\x80" "archive.z99"));
  Put("volumes", std::string("\x80" "name."));
}

void ServiceSeeds() {
  std::vector<Item> items = {
      {u"docs", Bytes(), true},
      {u"docs/readme.txt", Text(600, 14), false},
  };
  Bytes text = Text(1500, 15);
  Bytes wideText;
  // Each text byte is followed by a zero, so the 200-byte text becomes 400 bytes of UTF-16LE.
  for (uint8_t c : Text(200, 16)) {
    wideText.push_back(c);
    wideText.push_back(0);
  }
  // ":zone" in UTF-16LE, 10 bytes, passed as the STM service data.
  Bytes streamName = {':', 0, 'z', 0, 'o', 0, 'n', 0, 'e', 0};
  // CMT comes before the first item, ACL after the folder (index 0) and three subheaders after the
  // readme (index 1); XYZ has service data but no data.
  std::vector<Service> services = {
      {-1, "CMT", Bytes(), text, 0},
      {0, "ACL", Bytes(), Code(120), 0},
      {1, "STM", streamName, Text(300, 17), 0},
      {1, "AV", Bytes(), Bytes(40, 1), 0},
      {1, "XYZ", Bytes(5, 9), Bytes(), 0},
  };
  PackOptions store;
  Put("service", Joined(1, Volumes(store, items, nullptr, Bytes(), services)));
  PackOptions lz;
  lz.method = kPackMethodKindLz;
  Put("service", Joined(1, Volumes(lz, items, nullptr, Bytes(), services)));
  PackOptions ppm;
  ppm.method = kPackMethodKindPpm;
  Put("service", Joined(1, Volumes(ppm, items, nullptr, Bytes(), services)));
  std::vector<Service> wide = {{-1, "CMT", Bytes(), wideText, 1}};
  Put("service", Joined(0, Volumes(store, items, nullptr, Bytes(), wide)));
  PackOptions encrypted = lz;
  strcpy(encrypted.password, "pw");
  encrypted.unpackVersion = 36;
  Put("service", Joined(1, Volumes(encrypted, items, nullptr, Bytes(), services)));
  // The same options with header encryption added, so the last two seeds differ only in that.
  encrypted.encryptHeaders = true;
  Put("service", Joined(1, Volumes(encrypted, items, nullptr, Bytes(), services)));
}

void KeyCacheSeeds() {
  // Five salts in turn over a cache of four, repeats, every password and
  // variant, a skip, a wipe, no salt.
  Bytes in;
  // Fifteen records of nine bytes (135 in all): a control byte, then eight bytes whose value is i
  // % 5 * 16 + k. Record 0 gets 00..07 and record 1 gets 10..17, and record 5 repeats record 0's
  // eight bytes.
  const uint8_t controls[] = {0, 0, 1, 2, 3, 4, 0, 0x10, 8, 0x0C, 0x20, 0x41, 0x46, 3, 0};
  for (size_t i = 0; i < sizeof(controls); i++) {
    in.push_back(controls[i]);
    for (int k = 0; k < 8; k++) in.push_back(uint8_t(i % 5 * 16 + k));
  }
  Put("keycache", in);
}

// ---- Texts ----

void TextSeeds() {
  Put("script",
      ";The installer script\r\nTitle=Demo setup\r\nPath=ProgramFilesDir\\Demo\r\nSavePath\r\n"
      "Overwrite=1\r\nSilent=2\r\nText\r\n{\r\n<b>Demo</b> installs here.\r\n}\r\n"
      "License=Licence\r\n{\r\nTerms \\n and more\r\n}\r\n"
      "Presetup=\"pre.exe\" /q\r\nSetup=setup.exe /x\r\nDelete=*.tmp\r\n"
      "Shortcut=D, \"demo.exe\", , \"The demo\", Demo, icon.ico\r\n"
      "TempMode=Run it from a temporary folder?,Question\r\n");
  // The last line ends in a bare LF, not CR LF.
  Put("script", "Path=.\\local\r\nPath=C:\\abs\r\nSilent=1\r\nTitle=%PATH%\r\nSetup=\"a \"\"b\"\" c\" d\n");

  char key[9];
  // Yields "***messages***\r\n".
  std::string block = std::string("**") + "*messages***\r\n";
  const char* texts[][3] = {
      {"s", nullptr, "Install"}, {"$", "STARTDLG", "Cancel"}, {"$", "STARTDLG", ""}, {"$", "LTR", "LTR"}};
  const char* values[] = {"\"Installieren\"", "\"Abbrechen \\\"x\\\"\\n\"", "\"120*90\"", "\"RTL\""};
  for (int i = 0; i < 4; i++) {
    // The first character of the first string goes in as a char; the second string may be null.
    CatalogKey(texts[i][0][0], texts[i][1], texts[i][2], key);
    block += std::string(key) + "=" + values[i] + "\r\n";
  }
  Put("catalog", std::string(300, 'M') + block);
  // After the NUL come six bytes equal to the first six of the seven marker bytes in walk::Walk,
  // written with an explicit length so the NUL before them is kept.
  Put("catalog", block + std::string(1, '\0') + std::string("Zet!\x1a\x07", 6));

  Put("html", "<html><body><p>One &amp; two</p><br>three&nbsp;four <b>bold</b></body></html>");
  Put("html", "plain text\r\n\r\n\r\n  with   spaces\tand tabs\r\nand </b> a closing tag");
  Put("html", "<a href=\"x\">link</a><br/><BR><P>para</P><!-- comment --><script>x<y</script>");
}

}  // namespace

// Exit codes: 2 for wrong usage, 1 if any seed failed, otherwise 0.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  root = argv[1];
  // Everything under FOLDER is removed first, so no seed from an earlier run stays in the corpus.
  fs::remove_all(root);
  // The call order fixes the seed file numbers, since Put's counter is shared.
  LzSeeds();
  PpmSeeds();
  FilterSeeds();
  ArchiveSeeds();
  VolumeSeeds();
  ServiceSeeds();
  KeyCacheSeeds();
  TextSeeds();
  return failed ? 1 : 0;
}
