// Fuzz target: an archive file (with or without a module in front).  It is
// listed, its comment read, tested, and extracted into a sandbox folder;
// afterwards the sandbox must hold nothing but the archive and the
// extraction folder.  The password "pw" is preset (the seeds use it), so no
// prompt is needed.
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "base/error_state.h"
#include "base/memory.h"
#include "extract/extractor.h"
#include "extract/list.h"
#include "fuzz_host.h"

namespace fs = std::filesystem;

namespace {

// The archive and the extraction folder lie two levels below the sandbox's
// top, so that names climbing out by one, two or three levels are all seen.
struct Sandbox {
  fs::path top;
  fs::path root;
  std::string archive;
  std::string out;
  Sandbox() {
    top = fs::temp_directory_path() / ("zet_fuzz_archive_" + std::to_string(getpid()));
    root = top / "a" / "b";
    fs::remove_all(top);
    fs::create_directories(root);
    archive = (root / "fuzz.zet").string();
    out = (root / "out").string() + "/";
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(top, ignored);
  }
};

Sandbox& TheSandbox() {
  static Sandbox sandbox;
  return sandbox;
}

void Visit(void* context, const ListedEntry& entry) { ++*static_cast<int*>(context); }

void Options(ExtractOptions* options, char command, const Sandbox& box) {
  options->command = command;
  options->fileMasks.Add("*", nullptr);
  options->archiveNames.Add(box.archive.c_str(), nullptr);
  strcpy(options->destination, box.out.c_str());
  strcpy(options->password, "pw");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost host;
  Sandbox& box = TheSandbox();
  std::error_code ec;
  fs::remove_all(box.out, ec);
  fs::create_directories(box.out);
  FILE* f = fopen(box.archive.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, f);
  fclose(f);

  {
    ResetErrorState();
    ExtractOptions options;
    Options(&options, 'L', box);
    int count = 0;
    ListArchive(&options, box.archive.c_str(), nullptr, Visit, &count);
  }
  {
    ResetErrorState();
    ExtractOptions options;
    Options(&options, 'L', box);
    Archive archive(&options);
    if (archive.OpenModuleArchive(box.archive.c_str(), nullptr)) {
      GrowableArray<uint8_t> text;
      GetArchiveComment(&archive, &text);
    }
  }
  for (char command : {'T', 'X'}) {
    ResetErrorState();
    ExtractOptions options;
    Options(&options, command, box);
    Extractor extractor;
    extractor.ExtractAll(&options);
  }
  // Nothing may have been made outside the extraction folder.
  struct Level {
    fs::path dir;
    const char* a;
    const char* b;
  } levels[] = {{box.top, "a", "a"}, {box.top / "a", "b", "b"}, {box.root, "fuzz.zet", "out"}};
  for (const Level& level : levels) {
    for (const auto& entry : fs::directory_iterator(level.dir)) {
      std::string name = entry.path().filename().string();
      if (name != level.a && name != level.b) {
        std::fprintf(stderr, "fuzz: extraction made %s outside its folder\n", entry.path().c_str());
        __builtin_trap();
      }
    }
  }
  return 0;
}
