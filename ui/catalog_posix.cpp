// Natively there is no module: names are taken as they are, and no dialog
// resource exists.
#include "base/strings.h"
#include "ui/catalog.h"

bool CatalogFilePath(const char* fileName, char* out, size_t outSize) {
  StrCopyBounded(out, fileName, outSize);
  return true;
}

bool ModuleHasRtlDialog() { return false; }
