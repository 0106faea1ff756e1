// Fuzz target: multi-volume archives (the switch from volume to volume in
// listing, testing and extraction) and the naming of the next volume.
// Byte 0 chooses:
//
//   bit 7 set: naming only.  The rest is a name, as a narrow string and
//              (byte pairs) as UTF-16; each is stepped three times under
//              both schemes and must stay a terminated name that changes
//              (unless it has no room left to grow).
//   otherwise: the rest holds volumes joined by kVolumeSeparator, written
//              as the files of a set; bits 0-1 choose their names
//              (v.zet v.z00 v.z01 ..., v.part1.zet v.part2.zet ...,
//              v.exe v.z00 ..., v.part1.exe v.part2.zet ...), bit 2 a
//              name with a character only UTF-16 holds, bit 3 sets the
//              header CRCs right.  A later volume that holds no archive is
//              left out (reaching one ends the process by design), so the
//              switch finds it absent instead.  The sandbox of
//              fuzz_sandbox.h holds the set and the extraction folder.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive_input.h"
#include "base/error_state.h"
#include "base/strings.h"
#include "extract/extractor.h"
#include "extract/list.h"
#include "fuzz_extract.h"
#include "fuzz_host.h"
#include "fuzz_sandbox.h"

namespace fs = std::filesystem;

namespace {

const int kMaxVolumes = 8;

FuzzSandbox& TheSandbox() {
  static FuzzSandbox sandbox("volumes");
  return sandbox;
}

template <typename C>
size_t Length(const C* s) {
  size_t n = 0;
  while (n < size_t(MaxNameSize) && s[n] != 0) n++;
  return n;
}

template <typename C>
void StepName(const C* name, void (*step)(C*, bool)) {
  for (bool extensionNumbering : {false, true}) {
    C current[MaxNameSize];
    memcpy(current, name, sizeof(current));
    for (int i = 0; i < 3; i++) {
      C next[MaxNameSize];
      memcpy(next, current, sizeof(next));
      step(next, extensionNumbering);
      size_t length = Length(next);
      if (length >= size_t(MaxNameSize)) {
        std::fprintf(stderr, "fuzz: the next volume name is not terminated\n");
        __builtin_trap();
      }
      // Only a name without room for ".zet" or another digit stays.
      if (memcmp(next, current, (length + 1) * sizeof(C)) == 0 && length + 5 < size_t(MaxNameSize)) {
        std::fprintf(stderr, "fuzz: the next volume name equals the current one\n");
        __builtin_trap();
      }
      memcpy(current, next, sizeof(current));
    }
  }
}

void StepNames(const uint8_t* data, size_t size) {
  char narrow[MaxNameSize] = {};
  size_t n = size < size_t(MaxNameSize - 1) ? size : size_t(MaxNameSize - 1);
  memcpy(narrow, data, n);
  StepName<char>(narrow, MakeNextVolumeName);
  WChar wide[MaxNameSize] = {};
  for (size_t i = 0; i < size / 2 && i < size_t(MaxNameSize - 1); i++)
    wide[i] = WChar(data[2 * i] | data[2 * i + 1] << 8);
  StepName<WChar>(wide, MakeNextVolumeNameW);
}

// The file names of a set: narrow (ANSI), wide (UTF-16, empty when the
// narrow one serves) and on disk (UTF-8).
struct VolumeName {
  std::string narrow;
  std::u16string wide;
  std::string disk;
};

VolumeName NameOf(int scheme, bool wideOnly, int index) {
  std::string suffix;
  switch (scheme) {
    case 0: suffix = index == 0 ? ".zet" : ".z0" + std::to_string(index - 1); break;
    case 1: suffix = ".part" + std::to_string(index + 1) + ".zet"; break;
    case 2: suffix = index == 0 ? ".exe" : ".z0" + std::to_string(index - 1); break;
    default: suffix = ".part" + std::to_string(index + 1) + (index == 0 ? ".exe" : ".zet"); break;
  }
  VolumeName name;
  if (wideOnly) {
    // CYRILLIC SMALL LETTER ZHE: not in the ANSI code page.
    name.narrow = "v?" + suffix;
    name.wide = u"v\u0436" + std::u16string(suffix.begin(), suffix.end());
    name.disk = "v\xD0\xB6" + suffix;
  } else {
    name.narrow = name.disk = "v" + suffix;
  }
  return name;
}

// The full names of a volume as the reader is given them.
struct VolumePath {
  std::string narrow;
  std::u16string wide;
  VolumePath(const FuzzSandbox& box, const VolumeName& name) : narrow(box.work + "/" + name.narrow) {
    if (!name.wide.empty()) wide = std::u16string(box.work.begin(), box.work.end()) + u"/" + name.wide;
  }
  const WChar* Wide() const { return wide.empty() ? nullptr : reinterpret_cast<const WChar*>(wide.c_str()); }
};

void Options(ExtractOptions* options, char command, const FuzzSandbox& box, const VolumePath& first) {
  options->command = command;
  options->fileMasks.Add("*", nullptr);
  options->archiveNames.Add(first.narrow.c_str(), first.Wide());
  strcpy(options->destination, box.out.c_str());
  strcpy(options->password, "pw");
}

void Visit(void*, const ListedEntry&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzHost host;
  if (data[0] & 0x80) {
    StepNames(data + 1, size - 1);
    return 0;
  }
  int scheme = data[0] & 3;
  bool wideOnly = (data[0] & 4) != 0;
  bool fixCrcs = (data[0] & 8) != 0;
  std::vector<std::vector<uint8_t>> volumes = fuzzarchive::SplitVolumes(data + 1, size - 1);
  if (volumes.size() > size_t(kMaxVolumes)) volumes.resize(kMaxVolumes);

  FuzzSandbox& box = TheSandbox();
  FuzzSandbox::Round round(box);
  box.Allow(box.out);
  for (size_t i = 0; i < volumes.size(); i++) {
    std::vector<uint8_t>& v = volumes[i];
    if (fixCrcs && !v.empty()) fuzzarchive::FixHeaderCrcs(v.data(), v.size());
    VolumeName name = NameOf(scheme, wideOnly, int(i));
    std::string disk = box.Put(name.disk, v.data(), v.size());
    if (i == 0) continue;
    ExtractOptions options;
    VolumePath path(box, name);
    Options(&options, 'L', box, path);
    Archive archive(&options);
    if (!archive.Open(path.narrow.c_str(), path.Wide()) || !archive.LocateArchive(true)) {
      archive.Close();
      fs::remove(disk);
      break;
    }
  }

  VolumePath first(box, NameOf(scheme, wideOnly, 0));
  {
    ResetErrorState();
    ExtractOptions options;
    Options(&options, 'L', box, first);
    ListArchive(&options, first.narrow.c_str(), first.Wide(), Visit, nullptr);
  }
  TestAndExtract(size, [&](ExtractOptions* options, char command) { Options(options, command, box, first); });
  return 0;
}
