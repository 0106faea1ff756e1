#!/usr/bin/env bash
# Builds the win32 tree (build/win32: the module, zetpack.exe, the Wine test
# driver), the native tree (build/native: core, zetpack, unit tests,
# benchmarks; it registers the Wine tests) and, with --asan, the unit tests
# under ASan and UBSan (build/asan).  The Wine tests run the win32 build;
# only where the 32-bit Wine loader cannot start at all (not even under
# qemu-i386, see scripts/wine-arch.sh), or with ZET_WINE_ARCH=win64, the
# module, zetpack.exe and the test driver are also built for x86_64
# (build/win64) for the Wine tests to run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
asan=0
for a in "$@"; do [ "$a" = --asan ] && asan=1; done

# ccache, where installed, serves repeated builds of the same sources (other
# checkouts of this tree included: paths under the root are hashed relative).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure() {  # folder, cmake arguments...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >"$root/build/.configure.log" 2>&1 || {
    cat "$root/build/.configure.log"; exit 1; }
}
mkdir -p build

echo "== build: win32 (i686)"
configure build/win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw32-toolchain.cmake" \
          -DCMAKE_BUILD_TYPE=MinSizeRel
cmake --build build/win32 -j "$jobs"

if [ "$(bash scripts/wine-arch.sh)" = win64 ]; then
  echo "== build: win64 (x86_64, for the Wine tests)"
  configure build/win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw64-toolchain.cmake" \
            -DCMAKE_BUILD_TYPE=MinSizeRel
  cmake --build build/win64 -j "$jobs" --target zetsfx zetdrive zetpack
fi

echo "== build: native"
configure build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZET_WIN32_BIN="$root/build/win32/bin"
cmake --build build/native -j "$jobs"

if [ "$asan" = 1 ]; then
  echo "== build: asan (unit tests and corpus replays only)"
  configure build/asan -DCMAKE_BUILD_TYPE=Debug -DZET_SANITIZE=ON
  mapfile -t tests < <(cmake --build build/asan --target help | sed -n 's/^\(\(test\|fuzz\)_[A-Za-z0-9_]*\): .*/\1/p')
  if [ "${#tests[@]}" -gt 0 ]; then
    cmake --build build/asan -j "$jobs" --target "${tests[@]}"
  fi
fi
