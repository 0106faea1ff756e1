#!/usr/bin/env bash
# The main job: install what is missing, build both products, make the
# example installer, run it under Wine in a virtual X server, and show what
# it installed.  The i686 module is what runs: where the kernel runs no
# 32-bit code, inside the private namespace of scripts/i386-namespace.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh

exe=build/win32/bin/zetsfx.exe
echo "== zetsfx.exe: $(file -b "$exe")"
echo "== zetsfx.exe: $(stat -c %s "$exe") bytes"
echo "== Wine: $(bash scripts/wine-arch.sh --describe)"
if [ "$(bash scripts/wine-arch.sh --how)" = namespace ]; then
  exec bash scripts/i386-namespace.sh bash scripts/make-demo.sh
fi
exec bash scripts/make-demo.sh
