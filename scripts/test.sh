#!/usr/bin/env bash
# Every test: the layering check (scripts/check-layers.sh), the native unit
# tests, the same tests under ASan and UBSan, and the module's tests under
# Wine (CTest label "wine").  Each test part prints CTest's summary; the exit
# status is non-zero when any part failed (the layering check included).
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
echo "== Wine tests ($wine_arch; the fixture makes the prefix in build/native)"
ctest --test-dir build/native --output-on-failure -j "$jobs" -L wine || status=1
exit "$status"
