#!/usr/bin/env bash
# The main job: install what is missing, build both products, make the
# example installers, run them under Wine in a virtual X server, show what
# they installed and save pictures of their dialogs.  The output stays
# short: the setup and the build write to build/main.log, which is shown
# only when they fail (and the compiler's warnings, should there be any).
# The i686 module is what runs: where the kernel runs no 32-bit code,
# inside the private namespace of scripts/i386-namespace.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p build
log=build/main.log
echo "== setup and build (details: $log)"
if ! { bash scripts/setup.sh && bash scripts/build.sh; } >"$log" 2>&1; then
  echo "== setup or build failed; the end of $log:" >&2
  tail -n 60 "$log" >&2
  exit 1
fi
if grep -q 'warning:' "$log"; then
  echo "== the build printed warnings:"
  grep -A3 'warning:' "$log"
fi

exe=build/win32/bin/zetsfx.exe
echo "== zetsfx.exe: $(file -b "$exe")"
echo "== zetsfx.exe: $(stat -c %s "$exe") bytes"
echo "== Wine: $(bash scripts/wine-arch.sh --describe)"
if [ "$(bash scripts/wine-arch.sh --how)" = namespace ]; then
  exec bash scripts/i386-namespace.sh bash scripts/make-demo.sh
fi
exec bash scripts/make-demo.sh
