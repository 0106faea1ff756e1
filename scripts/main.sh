#!/usr/bin/env bash
# The main job: build both products, make the example installer, run it
# under Wine in a virtual X server, and show what it installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh
source scripts/wine-env.sh

exe=build/win32/bin/zetsfx.exe
echo "== $(file -b "$exe")"
echo "== size: $(stat -c %s "$exe") bytes"
set +e
xvfb-run -a wine "$exe" /s
status=$?
set -e
echo "== zetsfx.exe exit status: $status"
exit "$status"
