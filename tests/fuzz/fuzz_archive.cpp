// Fuzz target: an archive file (with or without a module in front).  It is
// listed, its comment read, tested and extracted (fuzz_extract.h) into a
// sandbox folder (fuzz_sandbox.h): every change the code makes to the file system must
// stay inside the extraction folder, and afterwards the sandbox must hold
// nothing but the archive and that folder.  The password "pw" is preset
// (the seeds use it), so no prompt is needed.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "base/error_state.h"
#include "base/memory.h"
#include "extract/extractor.h"
#include "extract/list.h"
#include "fuzz_extract.h"
#include "fuzz_host.h"
#include "fuzz_sandbox.h"

namespace {

FuzzSandbox& TheSandbox() {
  static FuzzSandbox sandbox("archive");
  return sandbox;
}

void Visit(void* context, const ListedEntry& entry) { ++*static_cast<int*>(context); }

void Options(ExtractOptions* options, char command, const FuzzSandbox& box, const std::string& archive) {
  options->command = command;
  options->fileMasks.Add("*", nullptr);
  options->archiveNames.Add(archive.c_str(), nullptr);
  strcpy(options->destination, box.out.c_str());
  strcpy(options->password, "pw");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost host;
  FuzzSandbox& box = TheSandbox();
  FuzzSandbox::Round round(box);
  std::string archive = box.Put("fuzz.zet", data, size);
  box.Allow(box.out);
  {
    ResetErrorState();
    ExtractOptions options;
    Options(&options, 'L', box, archive);
    int count = 0;
    ListArchive(&options, archive.c_str(), nullptr, Visit, &count);
  }
  {
    ResetErrorState();
    ExtractOptions options;
    Options(&options, 'L', box, archive);
    Archive reader(&options);
    if (reader.OpenModuleArchive(archive.c_str(), nullptr)) {
      GrowableArray<uint8_t> text;
      GetArchiveComment(&reader, &text);
    }
  }
  TestAndExtract(size, [&](ExtractOptions* options, char command) { Options(options, command, box, archive); });
  // Nothing may have been made outside the extraction folder.
  struct Level {
    std::string dir;
    const char* a;
    const char* b;
  } levels[] = {{box.top, "a", "a"}, {box.top + "/a", "b", "b"}, {box.work, "fuzz.zet", "out"}};
  for (const Level& level : levels) {
    for (const std::string& name : FuzzListFolder(level.dir)) {
      if (name != level.a && name != level.b) {
        std::fprintf(stderr, "fuzz: extraction made %s/%s outside its folder\n", level.dir.c_str(), name.c_str());
        __builtin_trap();
      }
    }
  }
  return 0;
}
