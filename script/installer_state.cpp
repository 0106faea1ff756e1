#include "script/installer_state.h"

#include <cstring>

InstallerOptions installerOptions = {0, false, "", nullptr, 0, nullptr, nullptr,
                                     false, false, "ZetSFX", false, "", false, false};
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
