// Fuzz target: service data.  Byte 0, bit 0 sets the header CRCs right
// (archive_input.h); the rest is an archive.  Its comment is read, then
// every service subheader is unpacked the way its kind is: a stream
// ("STM") into a file in the sandbox, anything else ("CMT", "ACL", "AV",
// any other name) into memory.  The password "pw" is preset.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive_input.h"
#include "base/disk_file.h"
#include "base/error_state.h"
#include "base/memory.h"
#include "base/strings.h"
#include "fuzz_host.h"
#include "fuzz_sandbox.h"

namespace {

FuzzSandbox& TheSandbox() {
  static FuzzSandbox sandbox("service");
  return sandbox;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzHost host;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 1) != 0 && !bytes.empty()) fuzzarchive::FixHeaderCrcs(bytes.data(), bytes.size());
  FuzzSandbox& box = TheSandbox();
  FuzzSandbox::Round round(box);
  std::string name = box.Put("fuzz.zet", bytes.data(), bytes.size());
  box.Allow(box.out);
  std::string target = box.out + "data";

  ResetErrorState();
  ExtractOptions options;
  strcpy(options.password, "pw");
  {
    Archive archive(&options);
    if (archive.OpenModuleArchive(name.c_str(), nullptr)) {
      GrowableArray<uint8_t> text;
      GetArchiveComment(&archive, &text);
    }
  }
  Archive archive(&options);
  if (!archive.Open(name.c_str(), nullptr) || !archive.LocateArchive(true)) return 0;
  for (int blocks = 0; blocks < 1000 && archive.IsOpen() && archive.ReadBlock() > 0; blocks++) {
    if (archive.currentType == kEndArchiveType) break;
    if (archive.currentType == kServiceHeaderType) {
      if (StrEqual(archive.serviceRecord.name, "STM") == 0) {
        DiskFile file;
        if (file.Create(target.c_str(), nullptr)) {
          ReadServiceData(&archive, nullptr, &file);
          file.Close();
        }
      } else {
        GrowableArray<uint8_t> buffer;
        ReadServiceData(&archive, &buffer, nullptr);
      }
      if (!archive.IsOpen()) break;
    }
    archive.SkipToNextBlock();
  }
  return 0;
}
