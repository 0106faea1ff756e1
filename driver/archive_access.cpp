// The two times the installer opens its own archive: for the comment (the
// installer script) at dialog start, and for the extraction on Install.
#include "archive/archive.h"
#include "base/crc32.h"
#include "base/error_state.h"
#include "base/memory.h"
#include "base/strings.h"
#include "crypt/secure_zero.h"
#include "driver/archive_access.h"
#include "driver/installer.h"
#include "extract/extractor.h"
#include "script/installer_state.h"

namespace {

const WChar* WideModulePath() {
  return installerState.wideModulePath[0] != 0 ? installerState.wideModulePath : nullptr;
}

}  // namespace

void ReadArchiveComment(const char* modulePath) {
  BuildCrc32Table();
  ResetErrorState();
  // Own options, so that a password asked for encrypted headers can be
  // wiped when the archive is done with.
  ExtractOptions* options = MemNew<ExtractOptions>();
  if (options == nullptr) return;
  Archive* archive = MemNew<Archive>(options);
  if (archive == nullptr) {
    MemDelete(options);
    return;
  }
  if (archive->OpenModuleArchive(modulePath, WideModulePath())) {
    GrowableArray<uint8_t> text;
    if (GetArchiveComment(archive, &text)) {
      installerOptions.scriptLength = static_cast<int>(text.count);
      // The script is the comment's own buffer, terminated and handed over
      // (it is freed with MemFree at exit): no second copy of it is made.
      text.Push(0);
      installerOptions.scriptText = reinterpret_cast<char*>(text.items);
      text.items = nullptr;
      text.count = text.capacity = 0;
    }
    archive->Close();
  }
  MemDelete(archive);
  SecureZero(options->password, sizeof(options->password));
  MemDelete(options);
}

void ExtractModuleArchive(const char* modulePath, bool onlyFailed) {
  BuildCrc32Table();
  ResetErrorState();
  ExtractOptions* options = MemNew<ExtractOptions>();
  if (options == nullptr) OutOfMemory();
  options->command = 'X';
  if (onlyFailed) AddFailedEntryMasks(&options->fileMasks);
  else options->fileMasks.Add("*", nullptr);
  options->archiveNames.Add(modulePath, WideModulePath());
  options->restoreSecurity = true;
  Extractor* extractor = MemNew<Extractor>();
  if (extractor == nullptr) OutOfMemory();
  extractor->ExtractAll(options);
  SecureZero(extractor->password, sizeof(extractor->password));
  MemDelete(extractor);
  SecureZero(options->password, sizeof(options->password));
  MemDelete(options);
}
