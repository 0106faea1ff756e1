#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian 12 machine, as root.
# Idempotent: when everything is present it only checks and returns.
# Both Wine loaders and both MinGW compilers are installed.  Where the kernel
# runs no 32-bit code, the 32-bit Wine loader runs under qemu-i386 in a
# private namespace (scripts/i386-namespace.sh): a static qemu-i386 of
# version 8 or newer is fetched into /opt/zet-qemu (scripts/qemu-i386.sh).
# Only when that cannot be had do the Wine tests fall back to 64-bit Wine and
# an x86_64 build of the module.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The 32-bit Wine loader on this kernel: nothing more where it runs by
# itself, else the emulator for the private namespace.
i386_support() {
  if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    return 0
  fi
  if ! bash "$root/scripts/qemu-i386.sh" >/dev/null; then
    if [ "$(id -u)" != 0 ]; then
      echo "setup: the kernel runs no 32-bit code and qemu-i386 8+ is missing; run as root to fetch it" >&2
      return 0
    fi
    bash "$root/scripts/qemu-i386.sh" --install >/dev/null || true
  fi
  if ! bash "$root/scripts/i386-namespace.sh" --check; then
    echo "setup: *** the 32-bit Wine loader cannot start here (no 32-bit kernel support; qemu-i386 8+" \
         "in a private user and mount namespace with its own binfmt_misc needs Linux 6.7+):" \
         "the Wine tests will run an x86_64 build instead of the i686 module ***" >&2
  fi
}

packages=(cmake ninja-build g++ make googletest libgtest-dev
          g++-mingw-w64-i686 binutils-mingw-w64-i686
          g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
          wine wine32 wine64 xvfb xauth x11-apps imagemagick file python3
          icoutils osslsigncode openssl clang libclang-rt-dev
          lintian zip unzip man-db)

need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "$need_i386" = 0 ] && [ "${#missing[@]}" = 0 ]; then
  i386_support
  exit 0
fi
if [ "$(id -u)" != 0 ]; then
  echo "setup: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi
if [ "$need_i386" = 1 ]; then
  dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]:-i386 architecture}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
i386_support
