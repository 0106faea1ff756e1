#!/usr/bin/env bash
# Packs the demo installer (examples/demo with the script examples/demo.txt)
# into build/demo/setup.exe, runs it silently under Wine and lists what it
# installed.  Needs build/native/bin/zetpack and build/win32/bin/zetsfx.exe
# (scripts/build.sh makes both).  Exit status: the installer's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
zetpack=${ZETPACK:-build/native/bin/zetpack}
module=${ZETSFX:-build/win32/bin/zetsfx.exe}
for f in "$zetpack" "$module"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "make-demo: $f is missing; run scripts/build.sh" >&2; exit 2; }
done

mkdir -p build/demo
rm -f build/demo/setup.exe
"$zetpack" a -z examples/demo.txt --sfx "$module" build/demo/setup.exe examples/demo/
echo "== build/demo/setup.exe: $(stat -c %s build/demo/setup.exe) bytes"

source scripts/wine-env.sh
# The script's Path is relative, so the files go under Program Files.
target="$WINEPREFIX/drive_c/Program Files/OrvexDemo"
rm -rf "$target"
set +e
xvfb-run -a wine build/demo/setup.exe /s
status=$?
set -e
echo "== setup.exe /s exit status: $status"
if [ -d "$target" ]; then
  echo "== installed into C:\\Program Files\\OrvexDemo:"
  (cd "$target" && find . -type f | sort | while read -r f; do printf '   %8s  %s\n' "$(stat -c %s "$f")" "${f#./}"; done)
  if diff -r examples/demo "$target" >/dev/null; then
    echo "== the installed files match examples/demo"
  else
    echo "== the installed files differ from examples/demo" >&2
    [ "$status" = 0 ] && status=1
  fi
else
  echo "== nothing was installed" >&2
  [ "$status" = 0 ] && status=1
fi
exit "$status"
