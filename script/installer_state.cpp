#include "script/installer_state.h"

#include <cstring>

// Zero at start, so that its buffers take no room in the module file; a null
// tempFolderPrefix stands for "ZetSFX".
InstallerOptions installerOptions;
InstallerState installerState;

void ResetInstallerRecords() {
  std::memset(&installerOptions, 0, sizeof(installerOptions));
  installerOptions.tempFolderPrefix = "ZetSFX";
  WipeBytes(installerState.password, sizeof(installerState.password));
  std::memset(&installerState, 0, sizeof(installerState));
}

void WipeBytes(void* data, unsigned size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size-- > 0) *p++ = 0;
}
