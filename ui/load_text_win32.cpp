/*
 * Reads string-table texts from the executable's own resources, giving "" when absent.
 */
#include <windows.h>

#include "ui/load_text.h"

void LoadStringTableText(int id, char* out, int outSize) {
  out[0] = 0;
  if (LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), out, outSize) <= 0) out[0] = 0;
}
