#!/usr/bin/env bash
# Prints which Wine can run the module's tests on this machine:
#   win32  the 32-bit Wine loader runs: the i686 module itself is tested
#   win64  only 64-bit Wine runs (a kernel without 32-bit emulation cannot
#          start the 32-bit loader): an x86_64 build of the module is tested
#   none   no usable Wine
# ZET_WINE_ARCH=win32|win64 in the environment overrides the choice.
if [ -n "${ZET_WINE_ARCH:-}" ]; then
  echo "$ZET_WINE_ARCH"
elif [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo win32
elif [ -x /usr/lib/wine/wine64 ] && /usr/lib/wine/wine64 --version >/dev/null 2>&1; then
  echo win64
else
  echo none
fi
