#!/usr/bin/env bash
# Every test: the layering check (scripts/check-layers.sh), the native unit
# tests, the same tests under ASan and UBSan, a short fuzz run of every
# target (scripts/fuzz.sh, ZET_FUZZ_SECONDS each, default 60; 0 skips it)
# and the module's tests under Wine (CTest label "wine").  Each test part
# prints its summary; the exit status is non-zero when any part failed (the
# layering check included).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
status=0
echo "== layering check"
bash scripts/check-layers.sh || status=1
bash scripts/build.sh --asan
wine_arch=$(bash scripts/wine-arch.sh)
jobs=$(nproc)

echo "== native tests"
ctest --test-dir build/native --output-on-failure -j "$jobs" -LE wine || status=1
echo "== sanitizer tests (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -L unit || status=1
fuzz_seconds=${ZET_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" != 0 ]; then
  echo "== fuzz ($fuzz_seconds s per target; any finding fails)"
  bash scripts/fuzz.sh "$fuzz_seconds" || status=1
fi
echo "== Wine tests ($wine_arch; the fixture makes the prefix in build/native)"
ctest --test-dir build/native --output-on-failure -j "$jobs" -L wine || status=1
exit "$status"
