#!/usr/bin/env bash
# Every test: the layering check (scripts/check-layers.sh), the native unit
# tests, the same tests under ASan and UBSan, the packages
# (scripts/package-test.sh), a short fuzz run of every
# target (scripts/fuzz.sh, ZET_FUZZ_SECONDS each, default 60; 0 skips it)
# and the module's tests under Wine (CTest label "wine").  Each test part
# prints its summary; the exit status is non-zero when any part failed (the
# layering check included).
#
# The Wine tests run the i686 module build/win32/bin/zetsfx.exe.  Where the
# kernel runs no 32-bit code, the whole Wine part (its Xvfb, wineserver and
# every Wine program) runs in one private namespace in which qemu-i386 runs
# the 32-bit Wine loader (scripts/i386-namespace.sh).  ZET_WINE_ARCH=win64
# runs them on the x86_64 build instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
status=0
echo "== layering check"
bash scripts/check-layers.sh || status=1
bash scripts/build.sh --asan
jobs=$(nproc)

echo "== native tests"
ctest --test-dir build/native --output-on-failure -j "$jobs" -LE wine || status=1
echo "== sanitizer tests (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -L unit || status=1
echo "== packages (.deb and zip: built twice and compared, lintian, the unpacked .deb at work)"
start=$(date +%s)
bash scripts/package-test.sh || status=1
echo "== packages took $(( $(date +%s) - start )) s"
fuzz_seconds=${ZET_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" != 0 ]; then
  echo "== fuzz ($fuzz_seconds s per target; any finding fails)"
  start=$(date +%s)
  bash scripts/fuzz.sh "$fuzz_seconds" || status=1
  echo "== fuzz took $(( $(date +%s) - start )) s"
fi

how=$(bash scripts/wine-arch.sh --how)
wrap=()
module=build/win32/bin/zetsfx.exe
case "$how" in
  namespace) wrap=(bash scripts/i386-namespace.sh) ;;
  win64) module=build/win64/bin/zetsfx.exe ;;
esac
echo "== Wine tests: $(bash scripts/wine-arch.sh --describe)"
echo "== Wine tests: module $module ($(file -b "$module" 2>/dev/null || echo missing))"
start=$(date +%s)
"${wrap[@]}" ctest --test-dir build/native --output-on-failure -j "$jobs" -L wine || status=1
echo "== Wine tests took $(( $(date +%s) - start )) s"
exit "$status"
