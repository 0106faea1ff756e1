#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian 12 machine, as root.
# Idempotent: when everything is present it only checks and returns.
# Both Wine loaders and both MinGW compilers are installed: where the kernel
# runs no 32-bit code, the Wine tests use 64-bit Wine and an x86_64 build.
set -euo pipefail

packages=(cmake ninja-build g++ make googletest libgtest-dev
          g++-mingw-w64-i686 binutils-mingw-w64-i686
          g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
          wine wine32 wine64 xvfb xauth x11-apps imagemagick file python3
          clang libclang-rt-dev)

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
