#!/usr/bin/env bash
# Builds the native tree (build/native), the win32 tree (build/win32) and,
# with --asan, the sanitizer tree (build/asan).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
asan=0
for a in "$@"; do [ "$a" = --asan ] && asan=1; done

cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw32-toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build build/win32 -j "$jobs"

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZET_WIN32_BIN="$root/build/win32/bin" >/dev/null
cmake --build build/native -j "$jobs"

if [ "$asan" = 1 ]; then
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZET_SANITIZE=ON >/dev/null
  cmake --build build/asan -j "$jobs"
fi
