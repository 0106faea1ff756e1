#!/usr/bin/env bash
# The main job: install what is missing, build both products, make the
# example installer, run it under Wine in a virtual X server, and show what
# it installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh

exe=build/win32/bin/zetsfx.exe
echo "== zetsfx.exe: $(file -b "$exe")"
echo "== zetsfx.exe: $(stat -c %s "$exe") bytes"
exec bash scripts/make-demo.sh
