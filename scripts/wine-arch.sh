#!/usr/bin/env bash
# Prints which Wine runs the module's tests on this machine:
#   win32  the 32-bit Wine loader runs: the i686 product itself is tested
#   win64  no way to start the 32-bit loader: an x86_64 build of the module
#          is tested under 64-bit Wine instead (said loudly on stderr)
#   none   no usable Wine
# ZET_WINE_ARCH=win32|win64 in the environment overrides the choice.
#
#   wine-arch.sh --how       how the 32-bit loader starts: "native" (the
#                            kernel runs it, or we are inside the namespace
#                            already), "namespace" (only through
#                            scripts/i386-namespace.sh: qemu-i386 in a
#                            private namespace), or the arch for win64/none
#   wine-arch.sh --describe  one line for logs: which Wine, and how
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
loader=/usr/lib/wine/wine

loader_runs() { [ -x "$loader" ] && "$loader" --version >/dev/null 2>&1; }
wine64_runs() { [ -x /usr/lib/wine/wine64 ] && /usr/lib/wine/wine64 --version >/dev/null 2>&1; }

how=
if [ "${ZET_WINE_ARCH:-}" = win64 ]; then
  how=win64
elif loader_runs; then
  how=native
elif [ -z "${ZET_I386_NAMESPACE:-}" ] && bash "$here/i386-namespace.sh" --check; then
  how=namespace
elif [ "${ZET_WINE_ARCH:-}" = win32 ]; then
  how=native  # asked for: let the loader's own error show
elif wine64_runs; then
  how=win64
  if [ "${1:-}" != --describe ]; then
    echo "wine-arch: *** the 32-bit Wine loader cannot start here (no 32-bit kernel support and no" \
         "qemu-i386 8+ in a private namespace): the Wine tests run an x86_64 build, NOT the i686 product ***" >&2
  fi
else
  how=none
fi

case "$how" in
  native|namespace) arch=win32 ;;
  *) arch=$how ;;
esac

case "${1:-}" in
  --how) echo "$how" ;;
  --describe)
    case "$how" in
      native)
        if [ -n "${ZET_I386_NAMESPACE:-}" ]; then
          q=$("$ZET_I386_NAMESPACE" --version 2>/dev/null | sed -n '1s/^qemu-i386 version \([^ ]*\).*/\1/p')
          echo "32-bit $("$loader" --version) under qemu-i386 $q ($ZET_I386_NAMESPACE) in a private namespace"
        else
          echo "32-bit $("$loader" --version 2>&1)"
        fi ;;
      namespace)
        q=$(bash "$here/qemu-i386.sh")
        echo "32-bit Wine under qemu-i386 $("$q" --version | sed -n '1s/^qemu-i386 version \([^ ]*\).*/\1/p') ($q) in a private namespace" ;;
      win64) echo "64-bit $(/usr/lib/wine/wine64 --version 2>&1) running the x86_64 build (the 32-bit loader cannot start here)" ;;
      *) echo "no usable Wine" ;;
    esac ;;
  *) echo "$arch" ;;
esac
